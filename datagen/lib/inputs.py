"""Readers for the reviewed input files in datagen/inputs/."""
import pathlib

INPUTS = pathlib.Path(__file__).resolve().parent.parent / "inputs"


def numbers(name):
    """Whitespace-separated numbers of an input file, '#' starting a comment, as stated strings."""
    out = []
    for line in (INPUTS / name).read_text().splitlines():
        line = line.split("#", 1)[0]
        out.extend(line.split())
    return out


def sig_round(x, digits):
    """x rounded to `digits` significant digits, as the decimal string a table would state."""
    return f"{x:.{digits - 1}e}"
