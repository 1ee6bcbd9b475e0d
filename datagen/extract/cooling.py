"""Copies the ion columns this project needs out of the published ion-by-ion cooling tables.

Usage: python datagen/extract/cooling.py SOURCE_DIR [OUT_DIR]

SOURCE_DIR holds the machine-readable tables of Gnat & Ferland (2012, ApJS 199, 20) as published
(Hydrogen.txt, Carbon.txt, ...); OUT_DIR defaults to datagen/inputs/cooling. The values are copied
as the published decimal strings, one file per element; the build reads only those files.
"""
import pathlib
import re
import sys

REFERENCE = 'Gnat, O. & Ferland, G. J. 2012, ApJS 199, 20, "Ion-by-ion cooling efficiencies"'
# element file, published table, and the stages this project's ion modules need.
ELEMENTS = {
    "hydrogen": ("Hydrogen.txt", "1A", ("h_i", "h_ii")),
    "carbon": ("Carbon.txt", "1F", ("c_i", "c_ii", "c_iii")),
    "nitrogen": ("Nitrogen.txt", "1G", ("n_i", "n_ii")),
    "oxygen": ("Oxygen.txt", "1H", ("o_i", "o_ii")),
    "magnesium": ("Magnesium.txt", "1L", ("mg_i", "mg_ii", "mg_iii")),
    "iron": ("Iron.txt", "1Z", ("fe_i", "fe_ii", "fe_iii")),
}
ROW = re.compile(r"^\d\.\d\de[+-]\d\d( \d\.\d\de[+-]\d\d)+$")


def read_table(path):
    """Rows of the published table: temperature first, then one column per ion stage."""
    rows = [line.split() for line in path.read_text().splitlines() if ROW.match(line.strip())]
    if len(rows) != 189:
        raise ValueError(f"{path}: expected 189 temperature rows, found {len(rows)}")
    return rows


def render(element, table, stages, rows):
    lines = [
        f"# {element.capitalize()}: ion-by-ion cooling efficiencies in erg s-1 cm3 against temperature in K,",
        f"# from {REFERENCE},",
        f"# machine-readable table {table}: the columns of the stages below, copied unchanged by",
        "# datagen/extract/cooling.py. The temperatures are the shared 189-point grid.",
        "",
        "[reference]",
        "Gnat & Ferland (2012, ApJS 199, 20)",
        "",
        "[columns]",
        "T " + " ".join(stages),
        "",
        "[values]",
    ]
    lines += [" ".join(row[:1 + len(stages)]) for row in rows]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    source = pathlib.Path(argv[1])
    out = pathlib.Path(argv[2]) if len(argv) == 3 else pathlib.Path(__file__).resolve().parents[1] / "inputs" / "cooling"
    out.mkdir(parents=True, exist_ok=True)
    for element, (name, table, stages) in ELEMENTS.items():
        text = render(element, table, stages, read_table(source / name))
        (out / f"{element}.txt").write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
