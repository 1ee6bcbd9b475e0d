"""The data guide (docs/data.md) is what scripts/data_guide.py writes from the generator's tables."""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def test_data_guide_is_what_its_script_writes():
    # Counts stated in the guide come from the generator's tables; a change of either shows here.
    out = subprocess.run([sys.executable, str(ROOT / "scripts" / "data_guide.py"), "-"],
                         capture_output=True, text=True, check=True).stdout
    assert (ROOT / "docs" / "data.md").read_text() == out, "run: python scripts/data_guide.py"
