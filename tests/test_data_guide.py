"""The data guide (docs/data.md) is what scripts/data_guide.py writes from the generator's tables."""
import math
import pathlib
import re
import subprocess
import sys
import types

import numpy as np
import pytest

import quoral
from test_c_i import arrays
from test_guide import agrees

ROOT = pathlib.Path(__file__).resolve().parent.parent


def test_data_guide_is_what_its_script_writes():
    # Counts stated in the guide come from the generator's tables; a change of either shows here.
    out = subprocess.run([sys.executable, str(ROOT / "scripts" / "data_guide.py"), "-"],
                         capture_output=True, text=True, check=True).stdout
    assert (ROOT / "docs" / "data.md").read_text() == out, "run: python scripts/data_guide.py"


def test_table_of_what_each_ion_serves_counts_what_the_module_returns():
    # The generator's counts against the built module: terms, lines, collision tables, cross
    # sections, and terms without a line down.
    text = (ROOT / "docs" / "data.md").read_text()
    rows = re.findall(r"^\| ([A-Z][a-z]? [IV]+) \| (\d+) \| (\d+) \| (\d+) \| (\d+) \| (\d+) \| ", text, re.MULTILINE)
    assert len(rows) == len([name for name in dir(quoral.element) if not name.startswith("_")]) == 15
    for label, *counts in rows:
        ion = getattr(quoral.element, label.lower().replace(" ", "_"))
        K = len(ion.g_K())
        if hasattr(ion, "oscillator_strengths_doppler"):
            doppler, stark = ion.oscillator_strengths_doppler.f_KK(), ion.oscillator_strengths_stark.f_KK()
            f = np.where(doppler != 0.0, doppler, stark)
        else:
            f = ion.f_KK()
        f = f[:K, :K] if f.size else np.zeros((K, K))
        collisions = ion.f_vs_T_KK()
        filled = sum(1 for i in range(K) for j in range(K) if K > 1 and collisions[i][j].shape[1] > 0)
        tables = sum(1 for t in getattr(ion, "sigma_vs_nu_K", list)() if t.shape[1] > 0)
        silent = sum(1 for k in range(1, K) if not np.any(f[:k, k] > 0.0))
        assert list(map(int, counts)) == [K, np.count_nonzero(f > 0.0), filled, tables, silent], label


def table_after(text, opening):
    """The rows (lists of cells) of the first table after the line that starts with `opening`."""
    after = text[text.index(opening):].split("\n\n", 2)[1]
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in after.splitlines()[2:]]


def test_ionization_energies_against_nist():
    # Pins the guide saying every `I` counts from the lowest level as NIST's does, naming only
    # Mg III, where four more lie 32-64 meV below NIST's. Against the modules and NIST's values as
    # the installed pyneb holds them.
    from pyneb.utils.physics import IP
    text = (ROOT / "docs" / "data.md").read_text()
    count, listed_above, within = re.search(
        r"^- Ionization energies: (\d+) more stated `I` lie below NIST's \(as pyneb bundles them\) by more than (\d+) "
        r"meV; the other ions' agree with NIST's within (\S+) meV", text, re.MULTILINE).groups()
    rows = table_after(text, "- Ionization energies:")
    assert len(rows) == int(count)
    k_eV = 8.617333262e-5

    def nist(ion):
        symbol, stage = ion.split("_")
        return IP[symbol.capitalize()][{"i": 0, "ii": 1, "iii": 2}[stage]]

    ions = [name for name in dir(quoral.element) if not name.startswith("_") and name not in ("h_ii", "mg_iii")]
    listed = {}
    for label, stated_I, nist_I, shift, _, saha in rows:
        ion = label.lower().replace(" ", "_")
        I = getattr(quoral.element, ion).I()
        listed[ion] = I - nist(ion)
        assert agrees(stated_I, I) and agrees(nist_I, nist(ion)) and agrees(shift, 1000 * (I - nist(ion))), label
        assert agrees(saha, math.exp((nist(ion) - I) / (k_eV * 1e4))), label
        assert 1000 * (I - nist(ion)) < -float(listed_above)
    rest = [abs(getattr(quoral.element, ion).I() - nist(ion)) for ion in ions if ion not in listed]
    assert agrees(within, 1000 * max(rest)) and 1000 * max(rest) <= float(listed_above)
    assert set(listed) == {"fe_i", "fe_ii", "fe_iii", "n_ii"}

    # A threshold I - E_K[k] is off by both shifts; the sentence after the table says which way.
    rows = table_after(text, "- Energies count from the ground term's centroid")
    for label, _, energy_shift, I_shift, threshold, _ in rows:
        ion = label.lower().replace(" ", "_")
        assert agrees(I_shift, 1000 * (getattr(quoral.element, ion).I() - nist(ion))), label
        assert abs(float(threshold) - float(I_shift) - float(energy_shift)) <= 0.1 + 1e-9, label
    (summary,) = re.findall(r"^So `I - E_K\(\)\[k\]` (.*)$", text, re.MULTILINE)
    for label, _, _, _, threshold, _ in rows:
        way = "cancel" if abs(float(threshold)) < 1 else "overstates" if float(threshold) > 0 else "understates"
        clause = next(part for part in summary.split(";") if re.search(rf"{label}(?![IV])", part))
        assert way in clause, (label, clause)


def test_read_only_results_and_their_exception():
    # Pins "The returned arrays are read-only" said of every ion data function, where
    # Lambda_vs_T() returns a writable array.
    text = " ".join((ROOT / "docs" / "data.md").read_text().split())
    (exception,) = re.findall(r"The arrays an ion module returns are read-only, but for `(\w+)\(\)`, which is a new "
                              r"writable array at each call", text)
    modules = [getattr(quoral.element, name) for name in dir(quoral.element) if not name.startswith("_")]
    modules += [getattr(m, name) for m in modules for name in dir(m) if isinstance(getattr(m, name), types.ModuleType)]
    writable, read_only = set(), set()
    for module in modules:
        for name in dir(module):
            function = getattr(module, name)
            if name.startswith("_") or isinstance(function, (type, types.ModuleType)) or not callable(function):
                continue
            for a in arrays(function()):
                (writable if a.flags.writeable else read_only).add(name)
    assert writable == {exception} and {"E_K", "g_K", "f_KK", "f_vs_T_KK", "sigma_vs_nu_K"} <= read_only


def test_readme_says_which_forbidden_line_diagnostics_the_data_allow():
    readme = " ".join((ROOT / "README.md").read_text().split())
    assert ("Of the nebular forbidden-line diagnostics only O I's ([O I] 5577 against 6300) can be computed from the "
            "built-in data: N II and O II are one term each, and the [N I] and [Fe II] lines carry f = 0") in readme
    e = quoral.element
    assert len(e.n_ii.g_K()) == len(e.o_ii.g_K()) == 1
    # O I's 1D and 1S decay by their forbidden lines, at 5577 A and the 6300 A doublet's blend.
    f, E = e.o_i.f_KK(), e.o_i.E_K()
    assert f[0, 1] > 0 and f[1, 2] > 0 and f[0, 2] > 0
    h_c = 12398.419843320026  # eV A
    assert h_c / (E[2] - E[1]) == pytest.approx(5578.9, rel=1e-3) and 6300 < h_c / E[1] < 6364 * 1.001
    # Every line of equal parity of N I and Fe II carries f = 0, as the data guide counts them.
    data = (ROOT / "docs" / "data.md").read_text()
    for label in ("N I", "Fe II"):
        zero, pairs = re.search(rf"- {label}: (\d+) of the (\d+) pairs of terms of equal parity \(every forbidden "
                                rf"line, \[{label}\] included\) have f = 0", data).groups()
        assert zero == pairs and int(pairs) > 0
