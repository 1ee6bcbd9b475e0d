"""The guide's table of the built-in spectra, computed from the installed module.

    python scripts/spectrum_table.py           prints the table
    python scripts/spectrum_table.py --write   puts it into docs/guide.md between its markers
    python scripts/spectrum_table.py --check   exits 1 if docs/guide.md holds another table

The test suite runs the check, so the guide cannot drift from the module.
"""
import pathlib
import sys

import numpy as np

import quoral

GUIDE = pathlib.Path(__file__).resolve().parent.parent / "docs" / "guide.md"
BEGIN = "<!-- spectrum table: written by scripts/spectrum_table.py, do not edit -->"
END = "<!-- end of spectrum table -->"
LYMAN_ALPHA_A = 1215.67


def irregularities(name, module):
    lam, q = module.E_q_lambda_vs_lambda()
    notes = []
    steps = np.diff(lam)
    if np.any(steps == 0.0):
        repeated = int(np.sum(steps == 0.0))
        notes.append(f"{repeated} repeated wavelength{'s' if repeated > 1 else ''}")
    if np.any(steps < 0.0):
        back = ", ".join(f"{a:g} to {b:g} A" for a, b in zip(lam[:-1][steps < 0.0], lam[1:][steps < 0.0]))
        notes.append(f"steps back ({back})")
    if np.any(q == 0.0):
        notes.append(", ".join(f"0 at {w:g} A" for w in lam[q == 0.0]))
    if "dlambda" in module.__doc__:
        notes.append("photons per tabulated line or interval, not per A")
    if "should be divided" in module.__doc__:
        notes.append("the rescaling its notes mention is not applied")
    return "; ".join(notes) or "none"


def table():
    rows = ["| spectrum | title | points | wavelengths (A) | reaches Ly-alpha | irregularities |",
            "|---|---|---|---|---|---|"]
    for name in sorted(n for n in dir(quoral.spectrum) if not n.startswith("_")):
        module = getattr(quoral.spectrum, name)
        lam = module.E_q_lambda_vs_lambda()[0]
        title = module.__doc__.split(" by ")[0]
        reaches = "yes" if lam.max() >= LYMAN_ALPHA_A else "no"
        rows.append(f"| `{name}` | {title} | {lam.size} | {lam.min():g} .. {lam.max():g} | {reaches} "
                    f"| {irregularities(name, module)} |")
    return "\n".join(rows) + "\n"


def with_table(text):
    head, rest = text.split(BEGIN + "\n", 1)
    _, tail = rest.split(END, 1)
    return head + BEGIN + "\n" + table() + END + tail


def main(argv):
    if argv == ["--write"]:
        GUIDE.write_text(with_table(GUIDE.read_text()))
    elif argv == ["--check"]:
        text = GUIDE.read_text()
        if with_table(text) != text:
            print(f"{GUIDE} holds another spectrum table: run python scripts/spectrum_table.py --write",
                  file=sys.stderr)
            return 1
    elif not argv:
        sys.stdout.write(table())
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
