"""C II (singly ionized carbon): 77 terms, level data, oscillator strengths, effective collision
strengths, photoionization cross sections and cooling efficiency.

Energies, weights and scalars are stated in full (inputs/c_ii.txt); the cooling efficiency is the
published column. The values the facts leave open come from published data where it covers them
(NIST ASD oscillator strengths, Blum & Pradhan's R-matrix collision strengths, the RH model atoms'
photoionization tables) and from models calibrated on those and on the stated values elsewhere.
Every stated constraint is checked here after rounding, and a failed check fails the build.
"""
import math

from lib import collision, ion, oscillator, real
from lib import photoionization as pi_model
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
    real_f = oscillator.published_f(MODULE, names, [p for p in pairs if p not in fixed], fs.int("digits"))
    anchors = {**real_f, **fixed}
    lo, hi = float(fs.one("min")[2]), float(fs.one("max")[2])
    # Model lines stay above the smallest stated value (its line stays the weakest).
    values = oscillator.calibrated_multiplets(terms, E, nstar, pairs, anchors, facts.scalars["Z"], lo * 1.01)
    model = {p: sig(min(v, hi), 3) for p, v in values.items() if p not in anchors}
    # Exactly the stated number of values above 1: the stated ones, and the strongest model
    # multiplets up to the count, kept below the smallest stated value above 1; the other model
    # multiplets that would exceed 1 stay just below it. A multiplet scales as a whole, so that its
    # members keep their LS shares.
    above_fixed = [v for v in anchors.values() if v > 1.0]
    ceiling = min(above_fixed)
    need = fs.int("above_one") - len(above_fixed)
    multiplets = {}
    for p in model:
        multiplets.setdefault(tuple(oscillator.multiplet_key(terms[k]) for k in p), []).append(p)

    def promoted(v):
        return 1.0 + (ceiling - 1.0) * 0.9 * (1.0 - 0.5 * math.exp(-(max(v, 1.0) - 1.0)))

    def demoted(v):
        return 1.0 - 0.05 * math.exp(-(v - 1.0))

    # Multiplets anchored on stated or published members keep their strength.
    anchored = {tuple(oscillator.multiplet_key(terms[k]) for k in p) for p in anchors}
    for key, members in sorted(multiplets.items(), key=lambda item: (-max(model[p] for p in item[1]), item[1])):
        top = max(model[p] for p in members)
        scaled = {p: model[p] * promoted(top) / top for p in members}
        above = sum(1 for v in scaled.values() if sig(v, 3) > 1.0)
        if need > 0 and 0 < above <= need and key not in anchored:
            need -= above
        elif top >= 1.0:
            scaled = {p: model[p] * demoted(top) / top for p in members}
        else:
            continue
        for p, v in scaled.items():
            model[p] = sig(v, 3)
    require(need == 0, "%s: no model multiplets to fill the count of values above 1", MODULE)
    origin = {("f_KK", *p): "stated" if p in fixed else "real" if p in real_f else "model" for p in pairs}
    return {**model, **real_f, **fixed}, origin


def check_f(f, fs, K):
    pairs = f_pairs(fs)
    require_equal(len(pairs), fs.int("count"), f"{MODULE}: filled pairs")
    require_equal(len(set(pairs)), len(pairs), f"{MODULE}: a pair listed twice")
    require_equal(sorted(f), sorted(pairs), f"{MODULE}: filled pairs")
    require(all(0 <= i < j < K for i, j in f), "%s: an oscillator strength off the upper triangle", MODULE)
    values = list(f.values())
    digits = fs.int("digits")
    require(all(v > 0 and sig(v, digits) == v for v in values), "%s: f not positive or too many digits", MODULE)
    oscillator.check_extremes_and_count(f, fs, MODULE)
    for p, v in stated_f(fs).items():
        require_equal(f[p], v, f"{MODULE}: f_KK{p}")
    for v in fs.all("row"):
        require_equal(sorted(j for i, j in f if i == int(v[0])), sorted(int(j) for j in v[1::2]),
                      f"{MODULE}: row {v[0]} in full")
    top = [(int(i), int(j), float(v)) for i, j, v in fs.all("top")]
    ranked = sorted(f.items(), key=lambda item: -item[1])
    require_equal([(i, j, v) for (i, j), v in ranked[:len(top)]], top, f"{MODULE}: largest values")
    require(ranked[len(top)][1] < top[-1][2], "%s: a value ties the smallest of the largest", MODULE)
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
            published[p] = [sig(v, digits) for v in collision.continued_on_grid(*found, grid, shape[kind[p]])]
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
    model = {}
    for p in cells:
        if p not in anchors:
            model[p] = [c_allowed * v for v in vr(p)] if kind[p] == "allowed" else power[kind[p]](*p)
    # Between the levels of two terms the collision strength splits by the levels' weights: each
    # model cell takes its term pair's strength per unit weight product, the anchored cells' where
    # the pair has any, else the mean of its model cells. Like a probability a collision strength
    # saturates: a pair of terms whose model cells would reach the largest stated value is scaled
    # down below it as a whole, and one whose cells would fall to the smallest is raised.
    groups = {}
    for p in cells:
        key = p if kind[p] == "fine" else tuple(oscillator.multiplet_key(terms[k]) for k in p)
        groups.setdefault(key, []).append(p)
    source = {**anchors, **model}
    for members in groups.values():
        ref = [p for p in members if p in anchors] or [p for p in members if p in model]
        per = [sum(source[p][c] / (g[p[0]] * g[p[1]]) for p in ref) / len(ref) for c in range(len(grid))]
        own = [p for p in members if p in model]
        for p in own:
            model[p] = [v * g[p[0]] * g[p[1]] for v in per]
        if own:
            top = max(max(model[p]) for p in own)
            bottom = min(min(model[p]) for p in own)
            factor = min(1.0, 0.99 * hi / top)
            factor = max(factor, 1.05 * lo / bottom)
            for p in own:
                model[p] = [v * factor for v in model[p]]
    rows = dict(anchors)
    for p, row in model.items():
        rows[p] = [sig(v, digits) for v in row]
    # Distinct rows: a model row that rounds onto another (levels of equal weight products) moves
    # by one unit of the last digit of one value.
    seen = {tuple(row) for p, row in rows.items() if p in anchors}
    for p in sorted(model):
        row, c = rows[p], 0
        while tuple(row) in seen:
            unit = 10.0 ** (math.floor(math.log10(row[c])) - digits + 1)
            row = row[:c] + [sig(row[c] + unit, digits)] + row[c + 1:]
            c = (c + 1) % len(row)
        rows[p] = row
        seen.add(tuple(row))
    origin = {("collision", *p): "stated" if p in stated else "real" if p in published else "model" for p in cells}
    return rows, grid, origin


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


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

H_EV = 4.135667696e-15          # Planck constant, eV s


def sigma_layout(ps, K):
    """table_of[k] (-1: empty) and the leading term of each distinct table, in term order."""
    leaders = [int(v[0]) for v in ps.all("table")]
    same = {int(a): int(b) for a, b in ps.all("same")}
    empty = set(index_ranges(ps.one("empty")))
    table_of = []
    for k in range(K):
        if k in empty:
            table_of.append(-1)
        else:
            table_of.append(leaders.index(same.get(k, k)))
    return table_of, leaders


def plan_table(ps, k):
    """Where the data columns, the zero gaps, the repeated column and a stray last column of the
    table of term k go: its data frequencies and the places of its gaps (data index after which
    each gap stands)."""
    N, first, last = next((int(v[1]), float(v[2]), float(v[3])) for v in ps.all("table") if int(v[0]) == k)
    stray = next(([float(x) for x in v[1:3]] + [int(v[3]), float(v[4])] for v in ps.all("stray") if int(v[0]) == k), None)
    lowest = stray[3] if stray else last
    gaps = 5 if k in ps.ints("gaps_two") else 4 if k in ps.ints("gaps_four") else 0
    repeat = gaps > 0 and k not in ps.ints("no_repeat")
    D = N - (ps.int("zeros") if gaps else 0) - repeat - (1 if stray else 0)
    knots = [(0, first)]
    fixed_after = None
    digits = ps.int("digits_nu")
    for v in ps.all("column"):
        if int(v[0]) == k and int(v[1]) > 0:
            knots.append((int(v[1]), float(v[2])))
    peak = ps.one("sigma_max")
    spike = None
    if int(peak[0]) == k:
        # The sharpest resonance: neighbours one unit of the sixth digit away keep its area small.
        nu = float(peak[1])
        c = round((D - 1) * math.log(first / nu) / math.log(first / lowest))
        step = 10.0 ** (math.floor(math.log10(nu)) - digits + 1)
        knots += [(c - 1, nu + step), (c, nu), (c + 1, nu - step)]
        spike = c
    gap_first = ps.one("gap_first")
    if int(gap_first[0]) == k:
        nu_a, nu_b = float(gap_first[1]), float(gap_first[4])
        a = round((D - 2) * math.log(first / nu_a) / (math.log(first / nu_a) + math.log(nu_b / lowest)))
        knots += [(a, nu_a), (a + 1, nu_b)]
        fixed_after = a
    knots.append((D - 1, lowest))
    grid = [sig(v, digits) for v in pi_model.log_knot_grid(sorted(knots))]
    require(all(x > y for x, y in zip(grid, grid[1:])), "%s: data frequencies of term %d do not descend", MODULE, k)
    after = [round(D * m / (gaps + 1)) for m in range(1, gaps + 1)]
    if fixed_after is not None:
        after[0] = fixed_after
    if spike is not None:
        after = [a if abs(a - spike) > 3 else a + 6 for a in after]
    return dict(k=k, grid=grid, after=after, four=gaps == 4, repeat=repeat, stray=stray, spike=spike)


def assemble_table(plan, sigma, gap_first):
    """Stored columns: data columns, the repeated column before the first gap, each gap's zero
    columns at the frequencies of the data columns beside it, and a stray last column."""
    nu, out = [], []
    grid = plan["grid"]
    for c, (f, s) in enumerate(zip(grid, sigma)):
        nu.append(f)
        out.append(s)
        if c not in plan["after"]:
            continue
        first_gap = c == plan["after"][0]
        if first_gap and plan["repeat"]:
            nu.append(f)
            out.append(s)
        below = grid[c + 1]
        if first_gap and plan["four"]:
            # Down, back up to the data column's frequency, and down again to the next one.
            if int(gap_first[0]) == plan["k"]:
                middle = float(gap_first[2])
            else:
                a, m, b = (float(gap_first[c]) for c in (1, 2, 4))
                middle = sig(below + (f - below) * (m - b) / (a - b), 6)
            nu += [f, middle, f, below]
            out += [0.0] * 4
        else:
            nu += [f, below]
            out += [0.0, 0.0]
    if plan["stray"]:
        nu.append(plan["stray"][0])
        out.append(plan["stray"][1])
    return nu, out


def cross_sections(facts, E, ps):
    """The stated layout of every table; the explicit published tables (RH model atom) where they
    cover a term, and elsewhere a hydrogenic power law from the threshold to C III's ground term,
    sigma_th (nu_th / nu)^p with sigma_th = 7.907e-18 n* / z^2 and p = l + 7/2 (its high-frequency
    course), made steeper or flatter only to meet a stated value; every stated column as given."""
    K = facts.K
    sc = facts.scalars
    table_of, leaders = sigma_layout(ps, K)
    R = rydberg_constant(sc["M"])
    z = sc["i"] + 1.0
    d_sig = ps.int("digits_sigma")
    floor = sig(float(ps.one("sigma_min")[2]) * 1.15, d_sig)
    gap_first = ps.one("gap_first")
    stated_cols = {}
    for v in ps.all("column"):
        stated_cols[(int(v[0]), int(v[1]))] = float(v[3])
    for v in ps.all("stray"):
        stated_cols[(int(v[3]), 0)] = float(v[2])
    k_min, c_min, s_min = ps.one("sigma_min")
    stated_cols[(int(k_min), int(c_min))] = float(s_min)
    tables, origin = [], {}
    for k in leaders:
        plan = plan_table(ps, k)
        grid = plan["grid"]
        t = facts.terms[k]
        published = real.cross_section(MODULE, facts.names[k])
        origin[("sigma", k)] = "model" if published is None else "real"
        if published is not None:
            e, s = published
            sigma = [pi_model.published_at((e, s), H_EV * f) for f in grid]
        else:
            # From the threshold to C III's ground term, with the n* the binding to it gives.
            nu_th = (sc["I"] - E[k]) / H_EV
            s_th = pi_model.KRAMERS_SIGMA * z * math.sqrt(R / (sc["I"] - E[k])) / z ** 2
            p = t.outer[1] + 3.5
            if (k, 0) in stated_cols:
                p = pi_model.exponent_through(grid[0], stated_cols[(k, 0)], nu_th, s_th)
            else:
                # No steeper than keeps the table's top above the smallest stated value.
                p = min(p, math.log(s_th / floor) / math.log(grid[0] / nu_th))
            sigma = [s_th if f <= nu_th else pi_model.power_law(f, nu_th, s_th, p) for f in grid]
        sigma = [sig(max(v, floor), d_sig) for v in sigma]
        for (kk, c), v in stated_cols.items():
            if kk == k:
                sigma[c] = v
        if plan["spike"] is not None:
            sigma[plan["spike"]] = float(ps.one("sigma_max")[2])
        tables.append(assemble_table(plan, sigma, gap_first))
    # Every term's entry carries its table's origin, whichever of a group names it.
    origin = {("sigma", k): origin[("sigma", leaders[t])] for k, t in enumerate(table_of) if t >= 0}
    return table_of, tables, origin


def check_cross_sections(table_of, tables, ps, K):
    leaders = [int(v[0]) for v in ps.all("table")]
    require_equal({k for k in range(K) if table_of[k] < 0}, set(index_ranges(ps.one("empty"))), f"{MODULE}: empty entries")
    for v in ps.all("group"):
        require_equal(len({table_of[int(k)] for k in v}), 1, f"{MODULE}: group {v} shares one table")
    require_equal(len(tables), ps.int("distinct"), f"{MODULE}: distinct tables")
    require_equal(len({tuple(nu) for nu, _ in tables}), len(tables), f"{MODULE}: distinct frequency rows")
    sizes = [len(nu) for nu, _ in tables]
    require(all(len(nu) == len(s) for nu, s in tables), "%s: rows of unequal length", MODULE)
    require_equal(len(set(sizes)), ps.int("sizes"), f"{MODULE}: different table sizes")
    require_equal(sum(sizes), ps.int("points"), f"{MODULE}: columns of the distinct tables")
    require_equal(sum(sizes[t] for t in table_of if t >= 0), ps.int("columns"), f"{MODULE}: columns of all entries")
    d_nu, d_sig = ps.int("digits_nu"), ps.int("digits_sigma")
    for v in ps.all("table"):
        k, N, first, last = int(v[0]), int(v[1]), float(v[2]), float(v[3])
        nu, _ = tables[table_of[k]]
        require_equal((len(nu), nu[0], nu[-1]), (N, first, last), f"{MODULE}: layout of the table of term {k}")
    all_nu = [x for nu, _ in tables for x in nu]
    require(all(x > 0 and sig(x, d_nu) == x for x in all_nu), "%s: frequency not positive or too many digits", MODULE)
    for key, extreme in (("nu_min", min(all_nu)), ("nu_max", max(all_nu))):
        k, v = ps.one(key)
        nu = tables[table_of[int(k)]][0]
        require_equal((nu[-1] if key == "nu_min" else nu[0], extreme), (float(v), float(v)), f"{MODULE}: {key}")
    positive = [x for _, s in tables for x in s if x != 0.0]
    require(all(x > 0 and sig(x, d_sig) == x for x in positive), "%s: cross section negative or too many digits", MODULE)
    k, c, v = ps.one("sigma_min")
    require_equal((tables[table_of[int(k)]][1][int(c)], min(positive)), (float(v), float(v)), f"{MODULE}: smallest cross section")
    require_equal(sum(1 for x in positive if x == float(v)), 1, f"{MODULE}: the smallest cross section is unique")
    k, f, v = ps.one("sigma_max")
    nu, s = tables[table_of[int(k)]]
    require_equal((s[nu.index(float(f))], max(positive)), (float(v), float(v)), f"{MODULE}: largest cross section")
    for v in ps.all("column"):
        nu, s = tables[table_of[int(v[0])]]
        require_equal((nu[int(v[1])], s[int(v[1])]), (float(v[2]), float(v[3])), f"{MODULE}: column {v[:2]}")
    for v in ps.all("peak"):
        s = tables[table_of[int(v[0])]][1]
        require_equal(s.index(max(s)), int(v[1]), f"{MODULE}: peak of the table of term {v[0]}")
    # Order of the columns: strictly descending, except the stated gaps, repeats and stray columns.
    gap_terms = set(ps.ints("gap_terms"))
    two, four = set(ps.ints("gaps_two")), set(ps.ints("gaps_four"))
    require_equal(gap_terms, two | four, f"{MODULE}: terms with gaps")
    strays = {int(v[0]): v for v in ps.all("stray")}
    strict = 0
    for k in range(K):
        if table_of[k] < 0:
            continue
        nu, s = tables[table_of[k]]
        lead = leaders[table_of[k]]
        if lead in strays:
            v = strays[lead]
            require_equal((nu[-1], s[-1], nu[-2]), (float(v[1]), float(v[2]), float(v[4])), f"{MODULE}: stray column of {k}")
            like = tables[table_of[int(v[3])]]
            require_equal((like[0][0], like[1][0]), (nu[-1], s[-1]), f"{MODULE}: stray column of {k} is term {v[3]}'s first")
            require(nu[-1] > max(nu[:-1]), "%s: stray column of %d not above every frequency", MODULE, k)
            nu, s = nu[:-1], s[:-1]
        zeros = [c for c, x in enumerate(s) if x == 0.0]
        if k not in gap_terms:
            require(not zeros and all(a > b for a, b in zip(nu, nu[1:])), "%s: term %d not strictly descending", MODULE, k)
            strict += 1 if lead not in strays else 0
            continue
        require_equal(len(zeros), ps.int("zeros"), f"{MODULE}: zero columns of term {k}")
        runs = []
        for c in zeros:
            if runs and runs[-1][-1] == c - 1:
                runs[-1].append(c)
            else:
                runs.append([c])
        require_equal([len(r) for r in runs], [4, 2, 2, 2] if k in four else [2] * 5, f"{MODULE}: gaps of term {k}")
        allowed_equal = set()
        rises = set()
        for r in runs:
            a, b = r[0] - 1, r[-1] + 1
            require(s[a] > 0 and s[b] > 0 and nu[a] == nu[r[0]] and nu[r[-1]] == nu[b], "%s: gap edges of term %d", MODULE, k)
            allowed_equal |= {a, r[-1]}
            if len(r) == 4:
                require(nu[r[0]] > nu[r[1]] < nu[r[2]] == nu[r[0]] > nu[r[3]], "%s: four-column gap of term %d", MODULE, k)
                rises.add(r[1])
        first = runs[0][0] - 1
        repeated = nu[first - 1] == nu[first] and s[first - 1] == s[first]
        require_equal(repeated, k not in ps.ints("no_repeat"), f"{MODULE}: repeated column before the first gap of {k}")
        if repeated:
            allowed_equal.add(first - 1)
        for c in range(len(nu) - 1):
            if c in rises:
                require(nu[c] < nu[c + 1], "%s: term %d expected a rise at %d", MODULE, k, c)
            elif c in allowed_equal:
                require(nu[c] == nu[c + 1], "%s: term %d expected a repeated frequency at %d", MODULE, k, c)
            elif not (len(runs[0]) == 4 and runs[0][0] <= c < runs[0][-1]):
                require(nu[c] > nu[c + 1], "%s: term %d frequencies do not descend at %d", MODULE, k, c)
    require_equal(strict, ps.int("strict"), f"{MODULE}: strictly descending entries")
    g = ps.one("gap_first")
    nu = tables[table_of[int(g[0])]][0]
    require(any(nu[c:c + 4] == [float(x) for x in g[1:]] for c in range(len(nu))), "%s: stated gap of term %s", MODULE, g[0])


def generate(out):
    facts = ion.Facts(MODULE)
    E, g = ion.levels(facts), facts.weights()
    check_levels(facts, E, g)
    fs = facts.keyed("oscillator_strengths")
    f, origin_f = oscillator_strengths(facts, E, fs)
    check_f(f, fs, facts.K)
    cs = facts.keyed("collision_strengths")
    rows, grid, origin_y = collision_strengths(facts, E, g, f, cs)
    check_collisions(rows, grid, cs, facts.K)
    ps = facts.keyed("cross_sections")
    table_of, tables, origin_sigma = cross_sections(facts, E, ps)
    check_cross_sections(table_of, tables, ps, facts.K)
    ion.write(out, ion.IonTables(facts, E, g, None, ion.cooling(facts),
                                 f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={p: ("T", row) for p, row in rows.items()}, grids={"T": grid},
                                 sigma=(table_of, tables),
                                 origin={**origin_f, **origin_y, **origin_sigma}))
