"""The README's example runs and reaches a settled, physical state."""
import pathlib
import re
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parent.parent / "examples" / "hydrogen_atmosphere.py"


def test_hydrogen_atmosphere_example_settles():
    result = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    steps = int(re.search(r"(\d+) implicit steps", result.stdout).group(1))
    assert steps < 200, "populations did not settle"
    drift = float(re.search(r"populations sum to 1 within (\S+)", result.stdout).group(1))
    assert drift < 1e-6
    rows = [line.split() for line in result.stdout.splitlines() if re.match(r"^\s+\d+\.\d\d\s+\d+\s", line)]
    fractions = [float(row[3]) for row in rows]
    # Shielded deep layers stay mostly neutral; the top, above the Lyman-continuum front, is ionized.
    assert fractions[0] < 0.1 and fractions[-1] > 0.5
    assert fractions == sorted(fractions)
