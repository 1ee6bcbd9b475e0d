"""Writes the C++ headers of every built-in table into OUTDIR.

Usage: python generate.py OUTDIR

Each module in units/ has a `generate(out)` function that computes its tables from the stated
reference values in inputs/ and from the physics models in lib/, checks every stated constraint
(raising `lib.check.ConstraintError` on the first one that fails) and hands its headers to
`out.header(path, text)`. Standard library only and fully deterministic: the same inputs always
give the same bytes.
"""
import importlib
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from lib.cpp import HeaderSink  # noqa: E402


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sink = HeaderSink(pathlib.Path(argv[1]))
    for path in sorted((HERE / "units").glob("*.py")):
        if path.name.startswith("_"):
            continue
        module = importlib.import_module(f"units.{path.stem}")
        module.generate(sink)
    sink.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
