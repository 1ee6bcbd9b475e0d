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


def sections(name):
    """The '[section]' blocks of an input file (a name under inputs/ or a path):
    {section: [tokens of each non-empty line]}.

    '#' starts a comment; values stay the decimal strings the file states.
    """
    out = {}
    current = None
    path = name if isinstance(name, pathlib.Path) else INPUTS / name
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].strip()
            if current in out:
                raise ValueError(f"{name}:{number}: section [{current}] given twice")
            out[current] = []
        elif current is None:
            raise ValueError(f"{name}:{number}: value outside a section")
        else:
            out[current].append(line.split())
    return out


def flat(lines):
    """All tokens of a section, in order."""
    return [token for line in lines for token in line]


def index_ranges(tokens):
    """Integers and inclusive ranges 'a-b' as one ascending-as-written list."""
    out = []
    for token in tokens:
        if "-" in token:
            first, last = (int(t) for t in token.split("-"))
            out.extend(range(first, last + 1))
        else:
            out.append(int(token))
    return out
