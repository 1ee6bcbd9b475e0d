"""The data guide (docs/data.md) is what scripts/data_guide.py writes from the generator's tables."""
import pathlib
import re
import subprocess
import sys

import numpy as np

import quoral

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
