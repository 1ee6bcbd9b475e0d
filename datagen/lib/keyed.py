"""Reader for keyed input files: one record per line, a key followed by its values, '#' comments."""
from lib.inputs import INPUTS


def records(name):
    """[(key, [value strings])] in file order."""
    out = []
    for line in (INPUTS / name).read_text().splitlines():
        line = line.split("#", 1)[0].split()
        if line:
            out.append((line[0], line[1:]))
    return out


class Keyed:
    """Records of one input file, looked up by key."""

    def __init__(self, name, items=None):
        self.name = name
        self.items = records(name) if items is None else items

    @classmethod
    def of(cls, name, items):
        """Records given directly, such as the lines of one section of an ion's facts."""
        return cls(name, items)

    def all(self, key):
        return [values for k, values in self.items if k == key]

    def one(self, key):
        found = self.all(key)
        if len(found) != 1:
            raise KeyError(f"{self.name}: expected one '{key}' record, found {len(found)}")
        return found[0]

    def float(self, key):
        return float(self.one(key)[0])

    def int(self, key):
        return int(self.one(key)[0])

    def ints(self, key):
        return [int(v) for v in self.one(key)]
