"""bench/README.md: each figure its prose reads from a table is that table's cell.

The prose marks such a figure with an HTML comment after it, `<!-- cell "A" "B" N -->`: field N
(whitespace-separated, from 1, or from -1 at the end) of the first table line that matches the
regular expression B after the first one that matches A (one pattern or more). Tables are the
document's code blocks, taken line by line in order. A figure agrees with its cell to its last
written digit; a range "a-b" with the lowest and the highest of its cells (a cell that is itself a
range gives both ends). A table without a marker pointing into it is read by no figure, so new
tables change nothing here, and a table measured again fails until its prose is read again.
The top README's benchmark figures are marked the same way and read from bench/README.md's tables.
The table of bench_workloads.py stands in bench/README.md with a row for every row the script
prints, in its order.
"""
import pathlib
import re
import subprocess
import sys

import pytest

from test_guide import FENCE, agrees

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "bench" / "README.md"
MARKER = re.compile(r'<!-- cell ((?:"[^"]*"\s+)+)(-?\d+) -->')
# A figure written before its markers: a number or a range of two, perhaps followed by x or %.
FIGURE = re.compile(r"(\d[\d.]*(?:e-?\d+)?)(?:-(\d[\d.]*(?:e-?\d+)?))?\s*[x%]?\s*$")
VALUE = re.compile(r"\(?(\d[\d.]*(?:e-?\d+)?)(?:-(\d[\d.]*(?:e-?\d+)?))?\)?,?")


def table_lines(text):
    return [line for _, body in FENCE.findall(text) for line in body.splitlines()]


def cell(lines, patterns, field):
    """The field of the line the patterns lead to, in turn."""
    start = 0
    for pattern in patterns:
        found = next((i for i in range(start, len(lines)) if re.search(pattern, lines[i])), None)
        assert found is not None, f"no table line after line {start} matches {pattern!r}"
        start = found + 1
    fields = lines[start - 1].split()
    return fields[field - 1 if field > 0 else field]


def marked_figures(text, tables):
    """(figure, [cells]) for every marked figure of the prose, its cells in the tables' text."""
    prose = FENCE.sub(" ", text)
    lines, out = table_lines(tables), []
    # Consecutive markers after one figure all name its cells.
    for group in re.finditer(r"((?:" + MARKER.pattern + r")+)", prose):
        before = FIGURE.search(prose[:group.start()])
        assert before, f"no figure before {group.group(1)[:80]}"
        cells = [cell(lines, re.findall(r'"([^"]*)"', m.group(1)), int(m.group(2)))
                 for m in MARKER.finditer(group.group(1))]
        out.append((before.groups(), cells))
    return out


def test_the_prose_reads_its_figures_from_the_tables():
    tables = README.read_text()
    benchmarks = (ROOT / "README.md").read_text().split("## Benchmarks\n")[1].split("\n## ")[0]
    figures = marked_figures(tables, tables)
    assert figures and marked_figures(benchmarks, tables)
    check_figures(figures + marked_figures(benchmarks, tables))


def check_figures(figures):
    for (low, high), cells in figures:
        values = []
        for text in cells:
            found = VALUE.fullmatch(text)
            assert found, f"cell {text!r} holds no figure"
            values += [float(v) for v in found.groups() if v]
        if high is None:
            assert all(agrees(low, v) for v in values), (low, cells)
        else:
            assert agrees(low, min(values)) and agrees(high, max(values)), (low, high, cells)


@pytest.mark.parametrize("text, fault", [
    # A figure that disagrees with its cell, a pattern that leads nowhere, a range whose end moved.
    ('1.1<!-- cell "^a" -1 -->\n```\na 0.69\n```\n', r"\('1.1', \['0.69'\]\)"),
    ('1.1<!-- cell "^b" -1 -->\n```\na 1.1\n```\n', "no table line after line 0 matches '\\^b'"),
    ('0.5-0.65<!-- cell "^a" -1 --><!-- cell "^b" -1 -->\n```\na 0.49\nb 0.64\n```\n', "0.65"),
])
def test_a_stale_figure_fails(text, fault):
    # Pins prose figures ("1.1x slower") that stood against a table showing 0.69.
    with pytest.raises(AssertionError, match=fault):
        check_figures(marked_figures(text, text))


def test_the_workloads_table_has_the_rows_the_benchmark_prints():
    # Pins a README table of bench_workloads.py that no longer has the rows the script prints (a
    # workload added, renamed or dropped without the table measured again).
    labels = subprocess.run([sys.executable, str(ROOT / "bench" / "bench_workloads.py"), "--labels"],
                            capture_output=True, text=True, check=True).stdout.splitlines()
    block = next((body for _, body in FENCE.findall(README.read_text()) if body.startswith("== bench_workloads\n")),
                 None)
    assert block is not None, "no '== bench_workloads' table in bench/README.md"
    rows = [line for line in block.splitlines()[1:] if line and not line[0].isspace()]
    at = [next((i for i, row in enumerate(rows) if row.startswith(label)), None) for label in labels]
    assert None not in at, [label for label, i in zip(labels, at) if i is None]
    assert at == sorted(at), "the rows stand in another order than the script prints them"
