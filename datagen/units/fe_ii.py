"""Fe II (singly ionized iron): 89 terms, level data, oscillator strengths, effective collision
strengths and cooling efficiency; no photoionization cross sections (a list of one empty table).

The term data are stated in full (inputs/fe_ii.txt) and kept as they stand. Oscillator strengths
and collision strengths are stated where the facts give them, published (lib/real.py) where a
bundled source covers a pair, and modelled for the rest. Every stated constraint is checked here
after rounding, and a failed check fails the build.
"""
import math

from lib import ion, real
from lib.check import require, require_equal
from lib.collision import K_B, on_grid, van_regemorter
from lib.inputs import index_ranges
from lib.levels import rydberg_constant
from lib.oscillator import forbidden_factor, into_bands, one_electron_share
from lib.photoionization import sig
from lib.physics import WEAK_F


# ----------------------------------------------------------------------------------------------
# Terms, energies, weights, principal quantum numbers

def term_data(facts):
    """E_K, g_K, n_K as stated, checked against what the member names and the facts say."""
    lv = facts.keyed("levels")
    terms, K = facts.terms, facts.K
    E, g, n = ion.levels(facts), facts.weights(), facts.principal()
    require(all(a < b for a, b in zip(E, E[1:])), "E_K must ascend strictly with the term number")
    require_equal(E[-1], lv.float("E_top"), "highest energy")
    a, b, gap = lv.one("closest")
    steps = [E[k + 1] - E[k] for k in range(K - 1)]
    require_equal(steps.index(min(steps)), int(a), "closest pair of terms")
    require_equal(int(b), int(a) + 1, "closest pair of terms")
    require_equal(round(min(steps), 6), float(gap), "gap of the closest pair")
    # Every weight is the whole LS term's (2S + 1)(2L + 1).
    require_equal(g, [float(t.term_weight()) for t in terms], "g_K against the member names")
    require_equal(sum(g), lv.float("g_sum"), "sum of the weights")
    lo, hi = lv.ints("g_range")
    require(all(v % 2 == 0 and lo <= v <= hi for v in g), "weights must be even, %d to %d", lo, hi)
    require_equal((min(g), max(g)), (float(lo), float(hi)), "range of the weights")
    # n is the outermost subshell's, but where the facts state otherwise.
    differ = [k for k, t in enumerate(terms) if n[k] != t.principal()]
    require_equal(differ, [84], "terms whose n is not their outermost subshell's")
    require_equal([n.count(v) for v in (3.0, 4.0, 5.0)], lv.ints("n_counts"), "terms per n")
    # Parity: the odd terms are the names ending in "o", which are the configurations with a 4p.
    odd = set(index_ranges(lv.one("odd")))
    even = set(index_ranges(lv.one("even")))
    require_equal(odd | even, set(range(K)), "parity of every term")
    require_equal({k for k, t in enumerate(terms) if t.odd}, odd, "odd terms by configuration")
    require_equal({k for k, name in enumerate(facts.names) if name.endswith("o")}, odd, "odd terms by name")
    return E, g, n


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def stated_f(fs):
    """{(i, j): value} of every stated entry."""
    out = {(int(i), int(j)): float(v) for i, j, v in fs.all("value")}
    v, i, j = fs.one("min")
    out[(int(i), int(j))] = float(v)
    v, i, j = fs.one("max")
    require_equal(out.get((int(i), int(j))), float(v), "the largest entry among the stated ones")
    return out


def f_positions(fs):
    return [(int(v[0]), j) for v in fs.all("row") for j in index_ranges(v[1:])]


def bands(fs):
    return [(float(lo), float(hi), int(n)) for lo, hi, n in fs.all("band")]


def band_of(value, bands_):
    return next(b for b, (lo, hi, _) in enumerate(bands_) if lo <= value < hi)


def line_class(lower, upper):
    """What kind of line joins two Fe II terms: (the two configurations outside the parent,
    whether the parent term is the same, whether the spin is, whether LS allows the L change)."""
    def outer(t):
        # The configuration without the 3d shell's parent: 3d6 4s, 3d6 4p, 3d7, 3d5 4s2 ...
        return "_".join(f"{n}{'spdf'[l]}{occ if occ > 1 else ''}" for n, l, occ in t.subshells)
    same_parent = bool(lower.parents) and [p.token for p in lower.parents] == [p.token for p in upper.parents]
    dL_ok = abs(lower.L - upper.L) <= 1 and not lower.L == upper.L == 0
    return outer(lower), outer(upper), same_parent, lower.S2 == upper.S2, dL_ok


def ls_share(lower, upper):
    """LS share of a one-electron jump outside a common parent term; None for other lines."""
    kind = line_class(lower, upper)
    if not (kind[2] and kind[3] and kind[4]):
        return None
    a, b = lower.subshells, upper.subshells
    if a[:-1] != b[:-1] or a[-1][2] != 1 or b[-1][2] != 1:
        return None
    return one_electron_share(lower.L, upper.L, a[-1][1], b[-1][1], lower.parents[-1].L)


def model_f(terms, E, pairs, anchors):
    """Model strength of every pair: the amplitude of its kind of line, calibrated on the
    published and stated values of that kind, times the excitation energy and the LS share (an
    LS-allowed one-electron jump) or the upper term's share of the two weights (any other line).
    A kind without anchors takes the geometric mean of its configurations' anchored kinds, or of
    all anchored lines of its spin class, weakened by (alpha Z)^2 per missing rule."""
    def shape(i, j):
        share = ls_share(terms[i], terms[j])
        if share is None:
            share = terms[j].term_weight() / (terms[i].term_weight() + terms[j].term_weight())
        return (E[j] - E[i]) * share

    def gmean(xs):
        return math.exp(sum(math.log(x) for x in xs) / len(xs))

    by_kind = {}
    for (i, j), f in anchors.items():
        if shape(i, j) > 0:
            by_kind.setdefault(line_class(terms[i], terms[j]), []).append(f / shape(i, j))
    weak = forbidden_factor(26.0)
    out = {}
    for i, j in pairs:
        kind = line_class(terms[i], terms[j])
        if kind in by_kind:
            amp = gmean(by_kind[kind])
        else:
            near = [a for k, v in by_kind.items() for a in v if k[:2] == kind[:2] and k[3] == kind[3]]
            if not near:
                near = [a for k, v in by_kind.items() for a in v if k[3] == kind[3]]
            amp = gmean(near) * weak ** (0 if kind[4] else 1)
        out[(i, j)] = amp * shape(i, j)
    return out


def oscillator_strengths(facts, E):
    """Stated entries as stated; NIST's multiplet value (four digits) wherever NIST lists every
    line of a stated position's two terms; the model of the rest placed by rank into the stated
    bands of value, spin-changing lines below WEAK_F (lib/physics.py)."""
    fs = facts.keyed("oscillator_strengths")
    terms = facts.terms
    digits = fs.int("digits")
    stated = stated_f(fs)
    positions = f_positions(fs)
    f, origin = dict(stated), {p: "stated" for p in stated}
    floor = sig(float(fs.one("min")[0]) * 1.001, digits)     # the stated smallest stays alone
    cap = sig(float(stated[tuple(int(x) for x in fs.ints("largest")[4:6])]) * 0.999, digits)
    for i, j in positions:
        if (i, j) in stated:
            continue
        found = real.oscillator_strength("fe_ii", terms[i], terms[j])
        if found is not None:
            value = sig(found[0], digits)
            require(floor <= value <= cap, "NIST's f(%d, %d) = %r outside the stated range", i, j, value)
            f[(i, j)], origin[(i, j)] = value, "real"
    open_pairs = [p for p in positions if p not in f]
    strength = model_f(terms, E, open_pairs, {p: v for p, v in f.items()})
    bands_ = bands(fs)
    taken = [sum(1 for v in f.values() if band_of(v, bands_) == b) for b in range(len(bands_))]
    # Band edges tightened so that rounding keeps each value inside, the stated smallest and the
    # stated third largest alone at their places.
    edges = [(max(sig(lo * 1.0005, digits), floor), min(sig(hi * 0.9995, digits), cap), n) for lo, hi, n in bands_]

    def eligible(p, band):
        return terms[p[0]].S2 == terms[p[1]].S2 or edges[band][1] <= WEAK_F

    for p, v in into_bands(strength, edges, taken, eligible).items():
        f[p], origin[p] = sig(v, digits), "model"
    return f, origin


def check_f(f, facts, E):
    fs = facts.keyed("oscillator_strengths")
    terms = facts.terms
    positions = f_positions(fs)
    require_equal(sorted(f), sorted(positions), "positions of the oscillator strengths")
    require_equal(len(f), fs.int("count"), "number of oscillator strengths")
    empty = set(index_ranges(fs.one("empty_rows")))
    require_equal(sorted({i for i, _ in f} | empty), list(range(facts.K)), "rows with and without entries")
    require(not {i for i, _ in f} & empty, "an entry in a row stated empty")
    for (i, j), v in f.items():
        require(i < j and E[i] < E[j], "f(%d, %d) does not lead upwards", i, j)
        require(terms[i].odd != terms[j].odd, "f(%d, %d) keeps the parity", i, j)
        require(v > 0 and float(f"{v:.{fs.int('digits') - 1}e}") == v, "f(%d, %d) = %r", i, j, v)
        require(v >= fs.float("floor"), "f(%d, %d) below the stated floor", i, j)
    for p, v in stated_f(fs).items():
        require_equal(f[p], v, f"f_KK{p}")
    for v in fs.all("zero"):
        require((int(v[0]), int(v[1])) not in f, "f(%s, %s) must be 0", v[0], v[1])
    ranked = sorted(f, key=lambda p: -f[p])
    largest = fs.ints("largest")
    require_equal(ranked[:3], [tuple(largest[k:k + 2]) for k in (0, 2, 4)], "the three largest entries")
    require(f[ranked[2]] > f[ranked[3]], "the third largest entry is not alone")
    v, i, j = fs.one("min")
    require_equal(min(f, key=lambda p: (f[p], p)), (int(i), int(j)), "place of the smallest entry")
    require(sorted(f.values())[1] > float(v), "the smallest entry is not alone")
    require_equal([sum(1 for x in f.values() if band_of(x, bands(fs)) == b) for b in range(len(bands(fs)))],
                  [n for _, _, n in bands(fs)], "entries per band of value")
    same = sum(1 for i, j in f if terms[i].S2 == terms[j].S2)
    require_equal((same, len(f) - same), (fs.int("equal_multiplicity"), fs.int("different_multiplicity")),
                  "entries of equal and different multiplicity")
    up = sum(1 for i, j in f if not terms[i].odd)
    require_equal((up, len(f) - up), (fs.int("even_to_odd"), fs.int("odd_to_even")), "entries by parity of the lower term")
    require_equal(sorted({j for i, j in f if terms[i].odd}), index_ranges(fs.one("odd_to_even_columns")),
                  "columns of the entries from odd terms")


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def stated_cells(cs):
    return {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("cell")}


def grid_of(cs, j):
    """The temperature grid of a cell, chosen by its final term."""
    if j <= cs.int("first_last"):
        return "first"
    require(j >= cs.int("second_first"), "no grid serves final term %d", j)
    return "second"


def collision_cells(cs):
    """The filled cells: every pair of the first set but sextet-doublet pairs, and every pair
    whose final term is one of the listed quartets and whose initial term is another of them or
    one of the listed initial terms."""
    first = index_ranges(cs.one("first_terms"))
    v = cs.one("first_except")
    bar = v.index("|")
    sextets, doublets = set(index_ranges(v[:bar])), set(index_ranges(v[bar + 1:]))
    cells = {(i, j) for i in first for j in first if i < j
             and not ({i, j} & sextets and {i, j} & doublets)}
    finals = index_ranges(cs.one("second_finals"))
    initials = finals + index_ranges(cs.one("second_initials"))
    cells |= {(i, j) for j in finals for i in initials if i < j}
    return sorted(cells)


T_REF = 1e4


def collision_strengths(facts, E, g, f):
    """Stated cells as stated; Tayal & Zatsarinny's R-matrix values summed over the levels of
    both terms and moved onto the cell's grid wherever the bundled data hold every level pair;
    a model for the rest: a power law in T with the threshold factor kT / (kT + dE), its amplitude
    per g_i g_j / (g_i + g_j) and its slope fitted to the published and stated rows of pairs of one
    parity, plus Van Regemorter's dipole term, its scale fitted to the stated dipole cells, for the
    pairs that have an oscillator strength. Model values saturate below the stated largest and
    stay above the stated smallest."""
    cs = facts.keyed("collision_strengths")
    terms = facts.terms
    digits = cs.int("digits")
    grids = {v[0]: [float(x) for x in v[1:]] for v in cs.all("grid")}
    stated = stated_cells(cs)
    rows, origin = dict(stated), {p: "stated" for p in stated}
    for i, j in collision_cells(cs):
        if (i, j) in rows:
            continue
        found = real.collision_strength("fe_ii", terms[i], terms[j])
        if found is not None:
            rows[(i, j)] = [sig(v, digits) for v in on_grid(*found, grids[grid_of(cs, j)])]
            origin[(i, j)] = "real"
    # The stated smallest value stands at its place whatever the published row says there.
    y_min, i, j, c = cs.one("min")
    rows[(int(i), int(j))][int(c)] = float(y_min)
    y_max = float(cs.one("max")[0])

    def threshold(i, j, T):
        return K_B * T / (K_B * T + E[j] - E[i])

    def weight(i, j):
        return g[i] * g[j] / (g[i] + g[j])

    same = [(p, row) for p, row in rows.items() if terms[p[0]].odd == terms[p[1]].odd]
    points = [(math.log(T / T_REF), math.log(v / (weight(*p) * threshold(*p, T))))
              for p, row in same for T, v in zip(grids[grid_of(cs, p[1])], row) if p != (int(i), int(j))]
    mx = sum(x for x, _ in points) / len(points)
    my = sum(y for _, y in points) / len(points)
    alpha = sum((x - mx) * (y - my) for x, y in points) / sum((x - mx) ** 2 for x, _ in points)
    amplitude = math.exp(my - alpha * mx)
    rydberg = rydberg_constant(facts.scalars["M"])

    def slow(i, j, temps):
        return [amplitude * weight(i, j) * (T / T_REF) ** alpha * threshold(i, j, T) for T in temps]

    def dipole(i, j, temps):
        return van_regemorter(E[j] - E[i], g[i], f[(i, j)], temps, rydberg) if (i, j) in f else [0.0] * len(temps)

    calibration = []
    for (i, j), row in stated.items():
        temps = grids[grid_of(cs, j)]
        at = temps.index(T_REF)
        rest = row[at] - slow(i, j, [T_REF])[0]
        if (i, j) in f and rest > 0:
            calibration.append(math.log(rest / dipole(i, j, [T_REF])[0]))
    scale = math.exp(sum(calibration) / len(calibration))
    cap = y_max * 0.95
    floor = sig(float(y_min) * 1.01, digits)
    for i, j in collision_cells(cs):
        if (i, j) in rows:
            continue
        temps = grids[grid_of(cs, j)]
        raw = [a + scale * b for a, b in zip(slow(i, j, temps), dipole(i, j, temps))]
        rows[(i, j)] = [max(sig(v / (1.0 + v / cap), digits), floor) for v in raw]
        origin[(i, j)] = "model"
    return rows, grids, origin, dict(alpha=alpha, amplitude=amplitude, scale=scale)


def check_collisions(rows, grids, facts):
    cs = facts.keyed("collision_strengths")
    cells = collision_cells(cs)
    require_equal(sorted(rows), cells, "filled collision cells")
    require_equal(len(cells), cs.int("count"), "number of filled cells")
    first = sum(1 for _, j in cells if grid_of(cs, j) == "first")
    require_equal((first, len(cells) - first), (cs.int("count_first"), cs.int("count_second")), "cells per grid")
    digits = cs.int("digits")
    values = [(v, p, c) for p, row in rows.items() for c, v in enumerate(row)]
    require(all(v > 0 and float(f"{v:.{digits - 1}e}") == v for v, _, _ in values),
            "collision strengths positive, at most %d significant digits", digits)
    for key in ("min", "max"):
        y, i, j, c = cs.one(key)
        bound = (min if key == "min" else max)(x for x, _, _ in values)
        extreme = [(p, c2) for v, p, c2 in values if v == bound]
        require_equal(extreme, [((int(i), int(j)), int(c))], f"place of the {key}imum collision strength")
        require_equal(rows[(int(i), int(j))][int(c)], float(y), f"{key}imum collision strength")
    for p, row in stated_cells(cs).items():
        require_equal(rows[p], row, f"collision cell {list(p)}")
    for p, row in rows.items():
        require_equal(len(row), len(grids[grid_of(cs, p[1])]), f"points of cell {list(p)}")


# ----------------------------------------------------------------------------------------------
# Output

def generate(out):
    facts = ion.Facts("fe_ii")
    cs = facts.keyed("collision_strengths")
    E, g, n = term_data(facts)
    origin = {("E", k): "stated" for k in range(facts.K)}

    f, f_origin = oscillator_strengths(facts, E)
    check_f(f, facts, E)
    origin.update({("f_KK", i, j): o for (i, j), o in f_origin.items()})

    rows, grids, c_origin, _ = collision_strengths(facts, E, g, f)
    check_collisions(rows, grids, facts)
    origin.update({("collision", i, j): o for (i, j), o in c_origin.items()})

    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts),
                                 f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={(i, j): (grid_of(cs, j), row) for (i, j), row in rows.items()},
                                 grids=grids, origin=origin))
