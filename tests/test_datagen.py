"""The table generator: same inputs, same bytes; an input that breaks a stated constraint fails
the build instead of shipping a wrong table."""
import pathlib
import shutil
import subprocess
import sys

import pytest

DATAGEN = pathlib.Path(__file__).resolve().parent.parent / "datagen"
if not (DATAGEN / "generate.py").exists():
    pytest.skip("generator sources not next to the tests", allow_module_level=True)


def run(datagen, out):
    return subprocess.run([sys.executable, str(datagen / "generate.py"), str(out)], capture_output=True, text=True)


def run_unit(datagen, unit, out):
    """Only the generator unit that reads the edited input, so the case stays fast as units grow."""
    code = (f"import sys; sys.path.insert(0, {str(datagen)!r}); import units.{unit} as u; "
            f"from lib.cpp import HeaderSink; u.generate(HeaderSink({str(out)!r}))")
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)


def tree(root):
    return {p.relative_to(root): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


def test_generation_is_reproducible(tmp_path):
    first, second = tmp_path / "a", tmp_path / "b"
    assert run(DATAGEN, first).returncode == 0
    assert run(DATAGEN, second).returncode == 0
    assert tree(first) == tree(second)
    assert (first / "quoral/element/data/h_i.hpp").exists()


# Each case edits one input file (old text -> new text) so that a stated constraint breaks.
UNIT = {"h_i.txt": "hydrogen", "h_ii.txt": "hydrogen", "temperature_grid.txt": "temperature_grid",
        "temperature_grid_upper.txt": "temperature_grid",
        "c_i.txt": "c_i", "o_ii.txt": "one_term_ions", "fe_iii.txt": "one_term_ions",
        "cooling/oxygen.txt": "one_term_ions", "cooling/carbon.txt": "c_i"}
BROKEN = [
    ("h_i.txt", "1 2 0.641\n", "1 2 0.0641\n", "Stark row 1 does not fall"),
    ("h_i.txt", "5 6-18\n", "5 6-17\n", "Doppler entries"),
    ("h_i.txt", "2 10-18\n", "2 9-17\n", "cover every pair"),
    ("h_i.txt", "0 1 0.64 0.698", "0 1 0.64 0.598", "collision row decreases"),
    ("h_i.txt", "0.0297 29000.0", "0.0297 30000.0", "largest collision strength"),
    ("h_i.txt", "at 46 3.12e-19", "at 46 3.12e-18", "cooling efficiency at column 46"),
    ("h_i.txt", "13.560766816068242", "13.660766816068242", "below I"),
    ("h_ii.txt", "at 91 2.39e-24", "at 91 2.39e-25", "cooling efficiency at column 91"),
    ("temperature_grid.txt", "1.05e4", "1.051e4", "three significant digits"),
    ("temperature_grid_upper.txt", "6.03e6", "6.02e6", "grid points above 5.00e6 K"),
    ("c_i.txt", "g_sum 1145", "g_sum 1146", "sum of the statistical weights"),
    ("c_i.txt", "top_gap 0.128", "top_gap 0.129", "gap of the highest term below I"),
    ("c_i.txt", "count 1073", "count 1074", "oscillator strengths stored"),
    ("c_i.txt", "count_B 323", "count_B 322", "grid B cells"),
    ("c_i.txt", "strict 45", "strict 46", "strictly descending tables"),
    ("c_i.txt", "max_at 97 108", "max_at 97 109", "position of the largest oscillator strength"),
    ("c_i.txt", "rise 28 103", "rise 27 103", "cooling falls within 27..103"),
    ("o_ii.txt", "maximum 115 121", "maximum 116 121", "columns of the maximum"),
    ("o_ii.txt", "LS_He_2s2_2p3_4S", "LS_He_2s2_2p3_4X", "bad token"),
    ("fe_iii.txt", "2.57e-18 2.54e-18", "2.57e-18 2.55e-18", "cooling efficiency at column 185"),
    # A published value that breaks a stated fact fails the build too.
    ("cooling/oxygen.txt", "3.49e+06 2.98e-18 2.92e-18", "3.49e+06 2.98e-18 2.91e-18", "cooling efficiency at column 115"),
    ("cooling/carbon.txt", "1.00e+04 6.60e-21", "1.00e+04 6.61e-21", "cooling efficiency at column 0"),
]


@pytest.mark.parametrize("name, old, new, message", BROKEN, ids=[case[3] for case in BROKEN])
def test_broken_input_fails_the_build(tmp_path, name, old, new, message):
    copy = tmp_path / "datagen"
    shutil.copytree(DATAGEN, copy, ignore=shutil.ignore_patterns("__pycache__"))
    path = copy / "inputs" / name
    text = path.read_text()
    assert text.count(old) == 1
    path.write_text(text.replace(old, new))
    result = run_unit(copy, UNIT[name], tmp_path / "out")
    assert result.returncode != 0
    assert "ConstraintError" in result.stderr and message in result.stderr
