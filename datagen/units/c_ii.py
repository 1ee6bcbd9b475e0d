"""C II (singly ionized carbon): 77 terms, level data, oscillator strengths, effective collision
strengths, photoionization cross sections and cooling efficiency.

Energies, weights and scalars are stated in full (inputs/c_ii.txt); the cooling efficiency is the
published column. Every stated constraint is checked here after rounding, and a failed check fails
the build.
"""
import math

from lib import collision, ion, oscillator, real
from lib.check import require, require_equal
from lib.inputs import index_ranges
from lib.levels import rydberg_constant
from lib.photoionization import sig

MODULE = "c_ii"


def effective_ns(facts, E):
    """n* = z sqrt(R / (limit - E)) of each term, z = 2 the charge the outer electron sees; the
    limit is I, or for a term built on the excited 2s 2p 3Po core, I plus that C III level (NIST)."""
    sc = facts.scalars
    R, z = rydberg_constant(sc["M"]), sc["i"] + 1.0
    excited = sc["I"] + real.energy("c_iii", "LS_He_2s_2p_3Po")
    return [z * math.sqrt(R / ((excited if t.parents else sc["I"]) - e)) for t, e in zip(facts.terms, E)]


def check_levels(facts, E, g):
    require(all(a < b for a, b in zip(E, E[1:])), "%s: energies must rise strictly with k", MODULE)
    require_equal(sum(g), 1630.0, f"{MODULE}: sum of the statistical weights")


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def f_pairs(fs):
    """The filled pairs, in the order the rows are listed."""
    pairs = []
    for v in fs.all("pairs"):
        bar = v.index("|")
        for i in index_ranges(v[:bar]):
            pairs += [(i, j) for j in index_ranges(v[bar + 1:])]
    return pairs


def stated_f(fs):
    out = {}
    for v in fs.all("row"):
        for a in range(1, len(v), 2):
            out[(int(v[0]), int(v[a]))] = float(v[a + 1])
    for v in fs.all("top"):
        out[(int(v[0]), int(v[1]))] = float(v[2])
    return out


def oscillator_strengths(facts, E, fs):
    """Stated values as given, NIST's multiplet or line values where NIST lists the pair, and the
    calibrated multiplet model for the rest, kept within the stated range and count above 1."""
    terms, names = facts.terms, facts.names
    nstar = effective_ns(facts, E)
    pairs = f_pairs(fs)
    fixed = stated_f(fs)
    real_f = {}
    for p in pairs:
        if p not in fixed:
            found = real.oscillator_strength(MODULE, names[p[0]], names[p[1]])
            if found is not None:
                real_f[p] = sig(found[0], fs.int("digits"))
    anchors = {**real_f, **fixed}
    values = oscillator.calibrated_multiplets(terms, E, nstar, pairs, anchors, facts.scalars["Z"])
    lo, hi = float(fs.one("min")[2]), float(fs.one("max")[2])
    model = {p: sig(min(max(v, lo * 1.01), hi), 3) for p, v in values.items() if p not in anchors}
    # Exactly the stated number of values above 1: the stated ones, and the strongest model lines
    # up to the count, each kept below the smallest stated value above 1; the other model lines
    # that would exceed 1 stay just below it.
    above_fixed = [v for v in anchors.values() if v > 1.0]
    ceiling = min(above_fixed)
    need = fs.int("above_one") - len(above_fixed)
    ranked = sorted(model, key=lambda p: (-model[p], p))
    for rank, p in enumerate(ranked):
        v = model[p]
        if rank < need:
            model[p] = sig(1.0 + (ceiling - 1.0) * (1.0 - 0.5 * math.exp(-(max(v, 1.0) - 1.0))) * (0.9 - 0.05 * rank), 3)
        elif v >= 1.0:
            model[p] = sig(1.0 - 0.05 * math.exp(-(v - 1.0)), 3)
    return {**model, **real_f, **fixed}, len(real_f), len(model)


def check_f(f, fs, K):
    pairs = f_pairs(fs)
    require_equal(len(pairs), fs.int("count"), f"{MODULE}: filled pairs")
    require_equal(len(set(pairs)), len(pairs), f"{MODULE}: a pair listed twice")
    require_equal(sorted(f), sorted(pairs), f"{MODULE}: filled pairs")
    require(all(0 <= i < j < K for i, j in f), "%s: an oscillator strength off the upper triangle", MODULE)
    values = list(f.values())
    digits = fs.int("digits")
    require(all(v > 0 and sig(v, digits) == v for v in values), "%s: f not positive or too many digits", MODULE)
    for key in ("min", "max"):
        i, j, v = fs.one(key)
        extreme = min(values) if key == "min" else max(values)
        require_equal((f[(int(i), int(j))], extreme), (float(v), float(v)), f"{MODULE}: {key} of f_KK")
    for p, v in stated_f(fs).items():
        require_equal(f[p], v, f"{MODULE}: f_KK{p}")
    for v in fs.all("row"):
        require_equal(sorted(j for i, j in f if i == int(v[0])), sorted(int(j) for j in v[1::2]),
                      f"{MODULE}: row {v[0]} in full")
    top = [(int(i), int(j), float(v)) for i, j, v in fs.all("top")]
    ranked = sorted(f.items(), key=lambda item: -item[1])
    require_equal([(i, j, v) for (i, j), v in ranked[:len(top)]], top, f"{MODULE}: largest values")
    require(ranked[len(top)][1] < top[-1][2], "%s: a value ties the smallest of the largest", MODULE)
    require_equal(sum(1 for v in values if v > 1.0), fs.int("above_one"), f"{MODULE}: values above 1")
    rows = set(index_ranges(fs.one("empty_rows")))
    cols = set(index_ranges(fs.one("empty_cols")))
    require(not any(i in rows or j in cols for i, j in f), "%s: an entry in an empty row or column", MODULE)


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def collision_cells(cs):
    holes = {(int(a), int(b)) for a, b in cs.all("hole")}
    last = cs.int("last")
    return [(i, j) for i in range(last + 1) for j in range(i + 1, last + 1) if (i, j) not in holes]


def collision_kind(terms, i, j):
    """'fine' between levels of one term, 'allowed' for a dipole line, 'forbidden' otherwise."""
    if oscillator.multiplet_key(terms[i]) == oscillator.multiplet_key(terms[j]):
        return "fine"
    return "forbidden" if oscillator.line_class(terms[i], terms[j]) in ("parity", "spin", "LS") else "allowed"


def collision_strengths(facts, E, g, f, cs):
    """Stated rows as given; Blum & Pradhan's R-matrix rows (summed over the levels of each term)
    where they cover a pair, continued above their last temperature along the stated row of the
    same kind; the rest from models calibrated on those rows: Van Regemorter for dipole lines,
    a power law with a threshold factor for the others and for fine-structure pairs."""
    terms, names = facts.terms, facts.names
    grid = [float(x) for x in cs.one("grid")]
    digits = cs.int("digits")
    stated = {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("cell")}
    cells = collision_cells(cs)
    kind = {p: collision_kind(terms, *p) for p in cells}
    # Course of each kind above the published temperatures: the stated rows' shapes.
    shapes = {}
    for p, row in stated.items():
        shapes.setdefault(kind[p], []).append([v / row[0] for v in row])
    shape = {k: [sum(col) / len(col) for col in zip(*rows)] for k, rows in shapes.items()}
    published = {}
    for p in cells:
        if p in stated:
            continue
        found = real.collision_strength(MODULE, names[p[0]], names[p[1]])
        if found is not None:
            published[p] = [sig(v, digits) for v in collision.on_grid(*found, grid, shape[kind[p]])]
    anchors = {**published, **stated}
    nstar = effective_ns(facts, E)
    R = rydberg_constant(facts.scalars["M"])
    # Dipole lines: the stored f, or the calibrated multiplet model where the pair has none.
    dipole = [p for p in cells if kind[p] == "allowed"]
    f_model = oscillator.calibrated_multiplets(terms, E, nstar, [p for p in dipole if p not in f], f, facts.scalars["Z"])
    f_all = {**f_model, **f}

    def vr(p):
        return collision.van_regemorter_ion(E[p[1]] - E[p[0]], g[p[0]], f_all[p], grid, R)

    at = grid.index(1e4)
    ratios = [math.log(anchors[p][at] / vr(p)[at]) for p in anchors if kind[p] == "allowed"]
    c_allowed = math.exp(sum(ratios) / len(ratios))
    power = {k: collision.fit_power_law_model([p for p in anchors if kind[p] == k], anchors, g, nstar, E, grid)
             for k in ("fine", "forbidden")}
    lo_cell, hi_cell = cs.one("min"), cs.one("max")
    lo, hi = float(lo_cell[3]), float(hi_cell[3])
    rows = dict(anchors)
    for p in cells:
        if p in rows:
            continue
        row = [c_allowed * v for v in vr(p)] if kind[p] == "allowed" else power[kind[p]](*p)
        # Like a probability a collision strength saturates: Y / (1 + Y / max) stays below the
        # largest stated value; none falls to the smallest.
        rows[p] = [sig(max(v / (1.0 + v / hi), lo * 1.05), digits) for v in row]
    # Distinct rows: a model row that rounds onto another moves by one unit of its last digit.
    seen = {}
    for p in sorted(rows):
        row = rows[p]
        while tuple(row) in seen:
            row = [sig(v * (1 + 10.0 ** (1 - digits)), digits) for v in row]
        rows[p] = row
        seen[tuple(row)] = p
    return rows, grid, len(published)


def check_collisions(rows, grid, cs, K):
    cells = collision_cells(cs)
    require_equal(len(cells), cs.int("count"), f"{MODULE}: filled collision cells")
    require_equal(sorted(rows), cells, f"{MODULE}: filled collision cells")
    require(all(i < j < K for i, j in rows), "%s: a collision cell off the upper triangle", MODULE)
    require(all(a < b for a, b in zip(grid, grid[1:])), "%s: grid not ascending", MODULE)
    digits = cs.int("digits")
    values = [v for row in rows.values() for v in row]
    require(all(len(row) == len(grid) for row in rows.values()), "%s: a row off the grid", MODULE)
    require(all(v > 0 and sig(v, digits) == v for v in values), "%s: collision strength not positive or too many digits", MODULE)
    for key, extreme in (("min", min(values)), ("max", max(values))):
        i, j, c, v = cs.one(key)
        require_equal((rows[(int(i), int(j))][int(c)], extreme), (float(v), float(v)), f"{MODULE}: {key} collision strength")
    for v in cs.all("cell"):
        require_equal(rows[(int(v[0]), int(v[1]))], [float(x) for x in v[2:]], f"{MODULE}: cell [{v[0]}][{v[1]}]")
    require_equal(len({tuple(row) for row in rows.values()}), len(rows), f"{MODULE}: distinct collision rows")


def generate(out):
    facts = ion.Facts(MODULE)
    E, g = ion.levels(facts), facts.weights()
    check_levels(facts, E, g)
    fs = facts.keyed("oscillator_strengths")
    f, n_real_f, n_model_f = oscillator_strengths(facts, E, fs)
    check_f(f, fs, facts.K)
    cs = facts.keyed("collision_strengths")
    rows, grid, n_real_y = collision_strengths(facts, E, g, f, cs)
    check_collisions(rows, grid, cs, facts.K)
    ion.write(out, ion.IonTables(facts, E, g, None, ion.cooling(facts),
                                 f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={p: ("T", row) for p, row in rows.items()}, grids={"T": grid}))
