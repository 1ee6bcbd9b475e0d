"""The text format of the extracted real-data inputs (datagen/inputs/real/).

A file is UTF-8 text, one record a line, fields separated by one tab:

    # free comment
    @key<TAB>value              metadata; a key may repeat (@reference, @correction, ...)
    [table]                     starts a table
    col1<TAB>col2<TAB>...       the table's column names (the line after "[table]")
    v1<TAB>v2<TAB>...           one row a line, exactly as many fields as columns

A field never holds a tab or a line break; an absent value is written "-". Values are the source's
own strings (quotes removed) or, for derived columns, Python's shortest round-trip repr of a float,
so that the same artefact always gives the same bytes. datagen/extract/README.md describes the files.
"""
ABSENT = "-"


class TabFile:
    """Metadata {key: [values]} and tables {name: (columns, rows)} of one file."""

    def __init__(self, meta=None, tables=None):
        self.meta = meta if meta is not None else {}
        self.tables = tables if tables is not None else {}

    def add_meta(self, key, value):
        self.meta.setdefault(key, []).append(str(value))

    def add_table(self, name, columns, rows):
        if name in self.tables:
            raise ValueError(f"table [{name}] given twice")
        self.tables[name] = (list(columns), [list(r) for r in rows])

    def first(self, key):
        values = self.meta.get(key)
        return values[0] if values else None

    def records(self, name):
        """Rows of a table as dicts keyed by column name (absent values as None)."""
        columns, rows = self.tables[name]
        return [{c: (None if v == ABSENT else v) for c, v in zip(columns, row)} for row in rows]


def field(value):
    """The text of one field: None and empty strings become '-'; floats their repr."""
    if value is None:
        return ABSENT
    if isinstance(value, float):
        return repr(value)
    text = str(value).strip()
    if "\t" in text or "\n" in text or "\r" in text:
        raise ValueError(f"field {text!r} holds a tab or a line break")
    return text if text else ABSENT


def dumps(tab, comments=()):
    lines = [f"# {c}" if c else "#" for c in comments]
    for key, values in tab.meta.items():
        for value in values:
            lines.append(f"@{key}\t{field(value)}")
    for name, (columns, rows) in tab.tables.items():
        lines.append(f"[{name}]")
        lines.append("\t".join(columns))
        for row in rows:
            if len(row) != len(columns):
                raise ValueError(f"[{name}]: row {row!r} has {len(row)} fields, {len(columns)} columns")
            lines.append("\t".join(field(v) for v in row))
    return "\n".join(lines) + "\n"


def loads(text, name="<text>"):
    tab = TabFile()
    current = None
    columns = None
    for number, line in enumerate(text.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        where = f"{name}:{number}"
        if line.startswith("@"):
            key, sep, value = line[1:].partition("\t")
            if not sep:
                raise ValueError(f"{where}: metadata line without a tab")
            tab.meta.setdefault(key, []).append(value)
        elif line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            if current in tab.tables:
                raise ValueError(f"{where}: table [{current}] given twice")
            columns = None
        elif current is None:
            raise ValueError(f"{where}: row outside a table")
        elif columns is None:
            columns = line.split("\t")
            tab.tables[current] = (columns, [])
        else:
            row = line.split("\t")
            if len(row) != len(columns):
                raise ValueError(f"{where}: {len(row)} fields where [{current}] has {len(columns)} columns")
            tab.tables[current][1].append(row)
    return tab


def load(path):
    from pathlib import Path
    path = Path(path)
    return loads(path.read_text(encoding="utf-8"), str(path))
