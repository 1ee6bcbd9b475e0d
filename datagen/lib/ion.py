"""One pipeline for every ion: its stated facts, its tables, the checks and the generated header.

An ion's stated facts live in one file, inputs/<module>.txt, in '[section]' blocks:
- [ion]: `label` (the words that open its docstrings), `element` (the file of inputs/cooling/
  that holds its published cooling column) and `suffix`, what a number after a member name's
  term means (J, weight or index; see lib/terms.py).
- [scalars]: i, Z, M, I, A_H_sun as stated.
- [terms]: `k name [g=value] [n=value]`, in term order; g and n where the name cannot tell or
  where the ion's data say otherwise.
- [E_K] (all K energies) or [E_K_stated] (`k value` records); [g_K] and [n_K] likewise, full
  lists, where the ion states them in full.
- [Lambda_vs_T]: the stated cooling efficiencies and their course, checked against the published
  column: `at column[-last] value`, `rise a b` (never falls over columns a..b), `fall a b`,
  `maximum a b` (the largest value holds exactly over a..b), `minimum a b`,
  `within a b lo hi` (every value over a..b lies in [lo, hi]).
- Sections of the ion's own generation steps, read by its unit as keyed records.

`IonTables` holds what one ion's data functions return; `write` turns it into the one generated
layout every ion shares, and `check` runs the generic checks driven by the facts. The tests run
the same checks on what the built module returns.
"""
import pathlib

from lib import cpp, physics
from lib.check import ConstraintError, require, require_equal
from lib.grid import temperature_grid
from lib.inputs import INPUTS, flat, index_ranges, sections
from lib.keyed import Keyed
from lib.terms import Term

SCALARS = ("i", "Z", "M", "I", "A_H_sun")


class Facts:
    """The stated facts of one ion (inputs/<module>.txt)."""

    def __init__(self, module, root=INPUTS):
        self.module = module
        self.path = pathlib.Path(root) / f"{module}.txt"
        self.sec = sections(self.path)
        ion = {line[0]: " ".join(line[1:]) for line in self.sec["ion"]}
        self.label = ion["label"]
        self.element = ion["element"]
        self.suffix = ion.get("suffix", "J")
        self.scalars = {line[0]: float(line[1]) for line in self.sec["scalars"]}
        require_equal(sorted(self.scalars), sorted(SCALARS), f"{module}: scalars")
        self.names, self.stated_g, self.stated_n = [], {}, {}
        for line in self.sec["terms"]:
            k, name = int(line[0]), line[1]
            require_equal(k, len(self.names), f"{module}: term numbering")
            self.names.append(name)
            for token in line[2:]:
                key, value = token.split("=")
                {"g": self.stated_g, "n": self.stated_n}[key][k] = float(value)
        self.K = len(self.names)
        try:
            self.terms = [Term(name, self.suffix) for name in self.names]
        except ValueError as error:
            raise ConstraintError(f"{module}: {error}") from None

    def has(self, section):
        return section in self.sec

    def lines(self, section):
        return self.sec[section]

    def keyed(self, section):
        """A section of `key values...` records."""
        return Keyed.of(f"{self.module}[{section}]", [(line[0], line[1:]) for line in self.sec[section]])

    def per_term(self, name):
        """{k: stated value} of a per-term quantity: a full list or `k value` records."""
        if name in self.sec:
            values = [float(v) for v in flat(self.sec[name])]
            require_equal(len(values), self.K, f"{self.module}: {name} entries")
            return dict(enumerate(values))
        if name + "_stated" in self.sec:
            return {int(k): float(v) for k, v in self.sec[name + "_stated"]}
        return {}

    def weights(self):
        """g_K: stated values first, then what the names imply."""
        stated = {**self.per_term("g_K"), **self.stated_g}
        g = []
        for k, t in enumerate(self.terms):
            implied = t.weight()
            if k in stated:
                g.append(stated[k])
            else:
                require(implied is not None, "%s: the weight of %s is neither stated nor in its name",
                        self.module, self.names[k])
                g.append(float(implied))
        return g

    def principal(self):
        """n_K: stated values first, then the outermost subshell of each name."""
        stated = {**self.per_term("n_K"), **self.stated_n}
        n = []
        for k, t in enumerate(self.terms):
            if k in stated:
                n.append(stated[k])
            else:
                implied = t.principal()
                require(implied is not None, "%s: n of %s is neither stated nor in its name",
                        self.module, self.names[k])
                n.append(float(implied))
        return n

    def cooling_facts(self):
        """Course records of [Lambda_vs_T]; a row stated in full ([Lambda_vs_T_full]) becomes one
        `at` record per column."""
        full = [float(v) for v in flat(self.sec.get("Lambda_vs_T_full", []))]
        require(len(full) in (0, 189), "%s: a full cooling row has 189 values", self.module)
        return [["at", str(c), repr(v)] for c, v in enumerate(full)] + self.sec.get("Lambda_vs_T", [])


# ----------------------------------------------------------------------------------------------
# Published cooling efficiencies

def published_cooling(element, module, root=INPUTS):
    """The ion's column of the published ion-by-ion cooling table (inputs/cooling/<element>.txt),
    with the table's reference; its temperatures must be the shared grid."""
    path = pathlib.Path(root) / "cooling" / f"{element}.txt"
    sec = sections(path)
    columns = sec["columns"][0]
    require_equal(columns[0], "T", f"{path.name}: first column")
    require(module in columns, "%s: no column %s", path.name, module)
    c = columns.index(module)
    rows = sec["values"]
    T = [float(row[0]) for row in rows]
    require_equal(T, temperature_grid(), f"{path.name}: temperatures")
    return [float(row[c]) for row in rows], " ".join(sec["reference"][0])


def check_cooling(values, facts, what):
    """Every stated entry and the stated course of a cooling-efficiency row."""
    require_equal(len(values), 189, f"{what}: cooling efficiencies")
    require(all(v > 0 for v in values), "%s: a cooling efficiency is not positive", what)
    require(all(float(f"{v:.2e}") == v for v in values), "%s: more than three significant digits", what)
    for line in facts:
        key, args = line[0], line[1:]
        if key == "at":
            cols = index_ranges([args[0]])
            for c in cols:
                require_equal(values[c], float(args[1]), f"{what}: cooling efficiency at column {c}")
            continue
        a, b = int(args[0]), int(args[1])
        run = values[a:b + 1]
        if key == "within":
            lo, hi = float(args[2]), float(args[3])
            require(all(lo <= v <= hi for v in run), "%s: cooling leaves [%g, %g] within %d..%d", what, lo, hi, a, b)
        elif key == "rise":
            require(all(x <= y for x, y in zip(run, run[1:])), "%s: cooling falls within %d..%d", what, a, b)
        elif key == "fall":
            require(all(x >= y for x, y in zip(run, run[1:])), "%s: cooling rises within %d..%d", what, a, b)
        elif key in ("maximum", "minimum"):
            extreme = max(values) if key == "maximum" else min(values)
            require_equal([c for c, v in enumerate(values) if v == extreme], list(range(a, b + 1)),
                          f"{what}: columns of the {key}")
        else:
            raise ValueError(f"{what}: unknown cooling fact {key!r}")


# ----------------------------------------------------------------------------------------------
# The tables of one ion

class IonTables:
    """What an ion's data functions return, as the generator stores it.

    f: {table name: [(i, j, value)]} in stored order (a pair stored twice: the later stands);
    collisions: {(i, j): (grid name, values)} with grids {name: temperatures};
    sigma: (table of each term, -1 for none; [(frequencies, cross sections)]) or None where the
    ion offers a single empty table;
    origin: {key: "stated" | "real" | "model"} of the values the generator placed, keys ("E", k),
    (f table name, i, j), ("collision", i, j) and ("sigma", k) (see lib/physics.py).
    """

    def __init__(self, facts, E, g, n, Lambda, f=None, collisions=None, grids=None, sigma=None, origin=None):
        self.facts = facts
        self.E, self.g, self.n, self.Lambda = E, g, n, Lambda
        self.f = f or {}
        self.collisions = collisions or {}
        self.grids = grids or {}
        self.sigma = sigma
        self.origin = origin or {}


def one_term(facts):
    """A one-term ion: everything from its facts and its published cooling column."""
    require_equal(facts.K, 1, f"{facts.module}: terms")
    return IonTables(facts, levels(facts), facts.weights(), _maybe_n(facts), cooling(facts))


def levels(facts):
    stated = facts.per_term("E_K")
    require_equal(sorted(stated), list(range(facts.K)), f"{facts.module}: stated energies")
    return [stated[k] for k in range(facts.K)]


def _maybe_n(facts):
    return facts.principal() if facts.has("n_K") or facts.stated_n or facts.has("n_K_stated") else None


def cooling(facts):
    values, _ = published_cooling(facts.element, facts.module)
    check_cooling(values, facts.cooling_facts(), f"{facts.module} ({facts.element} table)")
    return values


def check(t):
    """Generic checks of one ion's tables against its facts."""
    fx = t.facts
    m, K = fx.module, fx.K
    require_equal(len(set(fx.names)), K, f"{m}: distinct member names")
    require(all(name.isidentifier() for name in fx.names), "%s: member names must be identifiers", m)
    for name, values in (("E_K", t.E), ("g_K", t.g)) + ((("n_K", t.n),) if t.n is not None else ()):
        require_equal(len(values), K, f"{m}: {name} entries")
    for k, v in fx.per_term("E_K").items():
        require_equal(t.E[k], v, f"{m}: E_K[{k}]")
    require_equal(t.E[0], 0.0, f"{m}: E_K[0]")
    require(all(e < fx.scalars["I"] for e in t.E) or K == 1, "%s: every energy must lie below I", m)
    for k, v in {**fx.per_term("g_K"), **fx.stated_g}.items():
        require_equal(t.g[k], v, f"{m}: g_K[{k}]")
    require(all(v >= 1 and v == int(v) for v in t.g), "%s: weights must be positive integers", m)
    if t.n is not None:
        for k, v in {**fx.per_term("n_K"), **fx.stated_n}.items():
            require_equal(t.n[k], v, f"{m}: n_K[{k}]")
    for name, triplets in t.f.items():
        require(all(0 <= i < j < K for i, j, _ in triplets), "%s: %s off the upper triangle", m, name)
    for (i, j), (grid, values) in t.collisions.items():
        require(0 <= i < j < K, "%s: collision cell [%d][%d] off the upper triangle", m, i, j)
        require_equal(len(values), len(t.grids[grid]), f"{m}: points of collision cell [{i}][{j}]")
    if t.sigma is not None:
        table_of, tables = t.sigma
        require_equal(len(table_of), K, f"{m}: cross-section entries")
        require(all(-1 <= s < len(tables) for s in table_of), "%s: a cross-section entry out of range", m)
        require(all(len(nu) == len(s) for nu, s in tables), "%s: cross-section rows of unequal length", m)
    check_cooling(t.Lambda, fx.cooling_facts(), m)


# ----------------------------------------------------------------------------------------------
# The one generated layout

def _pair_values(name, triplets):
    body = "\n".join(f"    {{{i}, {j}, {cpp.literal(v)}}}," for i, j, v in triplets)
    return f"inline constexpr ::quoral::element::detail::PairValue {name}[] = {{\n{body}\n}};\n"


def _pair_tables(name, cells):
    body = "\n".join(f"    {{{i}, {j}, {g}, {o}}}," for i, j, g, o in cells)
    return f"inline constexpr ::quoral::element::detail::PairTable {name}[] = {{\n{body}\n}};\n"


BUILT = {}


def write(out, t, physics_checks=True):
    """The generated header of one ion: quoral/element/data/<module>.hpp, namespace
    quoral::element::<module>::data, every table at namespace scope and shared rows once. The
    generic and the physics checks (lib/physics.py) run first; the tables stay in BUILT."""
    check(t)
    if physics_checks:
        physics.run(t)
    BUILT[t.facts.module] = t
    fx = t.facts
    parts = [
        cpp.int_constant("K", fx.K),
        "".join(f"inline constexpr double {name} = {cpp.literal(fx.scalars[name])};\n" for name in SCALARS),
        cpp.string_array("structure_names", fx.names),
        cpp.double_array("E_K", t.E),
        cpp.double_array("g_K", t.g),
    ]
    if t.n is not None:
        parts.append(cpp.double_array("n_K", t.n))
    for name, triplets in t.f.items():
        parts.append(_pair_values(name, triplets))
    if t.collisions:
        names = sorted(t.grids)
        offset, grid_values = [0], []
        for name in names:
            grid_values += t.grids[name]
            offset.append(len(grid_values))
        cells, values = [], []
        for (i, j), (grid, row) in sorted(t.collisions.items()):
            cells.append((i, j, names.index(grid), len(values)))
            values += row
        parts += [cpp.int_array("collision_grid_offset", offset), cpp.double_array("collision_grid", grid_values),
                  _pair_tables("collision_cells", cells), cpp.double_array("collision_values", values)]
    if t.sigma is not None:
        table_of, tables = t.sigma
        offset, nu_all, sigma_all = [0], [], []
        for nu, s in tables:
            nu_all += nu
            sigma_all += s
            offset.append(len(nu_all))
        parts += [cpp.int_array("sigma_table_of_term", table_of), cpp.int_array("sigma_table_offset", offset),
                  cpp.double_array("sigma_nu", nu_all), cpp.double_array("sigma_value", sigma_all)]
    parts.append(cpp.double_array("Lambda", t.Lambda))
    text = cpp.header(f"inputs/{fx.module}.txt", f"quoral::element::{fx.module}::data", parts,
                      includes=('"quoral/element/detail/tables.hpp"',))
    out.header(f"quoral/element/data/{fx.module}.hpp", text)
