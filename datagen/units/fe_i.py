"""Fe I (neutral iron): 239 terms, level data, oscillator strengths, effective collision strengths,
photoionization cross sections and cooling efficiency.

Twelve energies are stated (inputs/fe_i.txt); two more are fixed by the stated threshold ratios of
their cross-section tables (term 75's exactly, term 35's moved from NIST's only as far as its
stated range asks); every other term takes NIST's energy (g-weighted over its levels, relative to
the ground term's) where NIST lists it; a term one electron outside an Fe II core takes its
series' Rydberg-Ritz energy where that keeps the term order; the rest stand between their
neighbours in term order (so do the groups of levels whose weight exceeds their name's). The weights and principal quantum
numbers follow the names with the stated exceptions; the cooling efficiency is the published
column; the cross sections are the RH model atoms' tables where they cover a term and a calibrated
Kramers law elsewhere, on the stated frequency lattices. Every stated constraint is checked here,
and a failed check fails the build.
"""
import collections
import math
import re

from lib import ion, physics, real
from lib.check import require, require_equal
from lib.inputs import index_ranges
from lib.assignment import assign
from lib.levels import effective_n, ordered_in_gaps, rydberg_constant, series_energies
from lib.oscillator import model_f, one_electron_jump
from lib.photoionization import (anchored_lattice, exponent_through, kramers_threshold, largest_remainder,
                                 lorentz_factor, power_law, published_at, round_frequency, sig)

MODULE = "fe_i"
PARENT_ION, PARENT_GROUND = "fe_ii", "LS_Ar_3d6_5D_4s_a6D"
SEPARATION = 1e-5       # eV between neighbouring terms the index order forces apart
H_EV = 4.135667696e-15  # Planck constant, eV s
# A stated threshold cross section this many times Kramers' calibrated law is an edge resonance.
EDGE_RESONANCE = 3.0
SHARED_AT_MOST = 3      # model strengths with one value


def longest_rising(run):
    """The indices of the largest subset of [(index, value)] whose values rise with the index
    (the first such subset in index order)."""
    best = []
    for m, (_, v) in enumerate(run):
        prev = [best[j] for j in range(m) if run[j][1] < v]
        best.append(max(prev, key=len, default=[]) + [m])
    top = max(best, key=len, default=[])
    return [run[m][0] for m in top]


def series_members(facts):
    """{k: (series, n, (l, 2S + 1), limit)} of the LS terms with one outer electron (n above 4, or a
    4d one) on a core that names an Fe II term: the limit is I plus that term's energy (NIST's,
    g-weighted, above the Fe II ground level), the series its core and outer l."""
    I = facts.scalars["I"]
    ground = real.energy(PARENT_ION, PARENT_GROUND)
    parents = {}
    for t in ion.Facts(PARENT_ION).terms:
        key, e = t.key(), real.energy(PARENT_ION, t)
        if key is None or e is None:
            continue
        ident = (tuple(key.shells), key.S2, key.L)
        if ident not in parents or e < parents[ident]:
            parents[ident] = e
    out = {}
    for k, t in enumerate(facts.terms):
        key = None if t.short else t.key()
        if key is None or key.shells[-1][2] != 1 or not (key.shells[-1][0] > 4 or key.shells[-1][1] == 2):
            continue
        core = key.parents.get(len(key.shells) - 1)
        if core is None:
            continue
        m = re.match(r"^(\d)([SPDFGHI])", core)
        e = parents.get((tuple(key.shells[:-1]), int(m.group(1)), "SPDFGHI".index(m.group(2))))
        if e is None:
            continue
        n, l, _ = key.shells[-1]
        out[k] = ((tuple(key.shells[:-1]), core, l), n, (l, key.S2), I + e - ground)
    return out


def energies(facts):
    """Stated energies as given; NIST's for every other term it lists; series energies where
    they keep the term order; the rest between their neighbours, linearly in term order. Then ascending with the term numbering, moved as little as
    possible (never sorted into another term's place). Returns (E, origin)."""
    stated = facts.per_term("E_K")
    ground = real.energy(MODULE, facts.names[0])
    raw, origin = [None] * facts.K, {}
    for k, t in enumerate(facts.terms):
        # A stated weight or n beyond the name's marks a group of levels that NIST's term is only
        # part of: its energy is not that term's.
        grouped = t.short or k in facts.stated_g or k in facts.stated_n
        e = None if grouped else real.energy(MODULE, t)
        if k in stated:
            raw[k], origin[("E", k)] = stated[k], "stated"
        elif e is not None:
            raw[k], origin[("E", k)] = e - ground, "real"
    # One electron outside a core that is an Fe II term: Rydberg-Ritz on that term's limit, where
    # that lies between the known energies of its neighbours in term order (the order is stated;
    # a series value that contradicts it belongs to a term the series does not describe).
    R = rydberg_constant(facts.scalars["M"])
    members = series_members(facts)
    known = {k: raw[k] for k in members if raw[k] is not None}
    have = [k for k in range(facts.K) if raw[k] is not None]
    series = series_energies(members, known, R)
    for a, b in zip(have, have[1:]):
        run = [(k, series[k]) for k in range(a + 1, b) if k in series and raw[a] < series[k] < raw[b]]
        for k in longest_rising(run):
            raw[k], origin[("E", k)] = series[k], "model"
    have = [k for k in range(facts.K) if raw[k] is not None]
    for k in range(facts.K):
        if raw[k] is None:
            a = max(j for j in have if j < k)
            b = min(j for j in have if j > k)
            raw[k] = raw[a] + (raw[b] - raw[a]) * (k - a) / (b - a)
            origin[("E", k)] = "model"
    # Energies the stated threshold ratios of the cross-section tables fix.
    fixed = dict(stated)
    real_E = [raw[k] if origin[("E", k)] == "real" else None for k in range(facts.K)]
    for k, e in threshold_ratio_energies(facts, CrossSectionFacts(facts), facts.keyed("levels"), real_E).items():
        raw[k] = fixed[k] = e
        origin[("E", k)] = "stated"
    return ordered_in_gaps(raw, fixed, SEPARATION), origin


def check_levels(facts, E, g, n, lv):
    I = facts.scalars["I"]
    require(all(a < b for a, b in zip(E, E[1:])), "%s: energies not strictly ascending", MODULE)
    require(E[-1] < I, "%s: an energy at or above I", MODULE)
    k, nu, lo, hi = lv.one("term35")
    ratio = round(float(nu) * H_EV / (I - E[int(k)]), 2)
    require(float(lo) <= ratio <= float(hi), "%s: term %s's threshold ratio %r", MODULE, k, ratio)
    counts = dict(item.split(":") for item in lv.one("n_counts"))
    require_equal({str(int(v)): n.count(v) for v in sorted(set(n))}, {a: int(b) for a, b in counts.items()},
                  f"{MODULE}: principal quantum numbers")
    lo, hi = (float(v) for v in lv.one("g_range"))
    require_equal((min(g), max(g)), (lo, hi), f"{MODULE}: weight range")
    for k, t in enumerate(facts.terms):
        if k not in facts.stated_g and not t.short:
            require_equal(g[k], float(t.term_weight()), f"{MODULE}: g_K[{k}] against its name")
        if k in facts.stated_g and not t.short:
            require(g[k] > t.term_weight(), "%s: stated g_K[%d] must exceed the name's", MODULE, k)


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def odd_terms(facts, fs):
    """Parity of every term: an LS name's configuration; a short name odd where it ends in one of
    the stated letters or is named."""
    ends, named = tuple(fs.one("odd_short_ends")), set(fs.one("odd_short"))
    return [t.name.endswith(ends) or t.name in named if t.short else t.parity_odd for t in facts.terms]


def _line_cost(a, b, real_f):
    """How far a pair is from a line the published data or LS coupling would give: 0 listed by
    NIST, 1 an LS-allowed one-electron line, 2 allowed in L and S but two electrons move, 3 a change
    of spin, 4 L changing by more than 1 (or 0 - 0), or a group of levels that names no term."""
    if real_f is not None:
        return 0
    if a.short or b.short or a.L is None or b.L is None:
        return 2
    if abs(a.L - b.L) > 1 or a.L == b.L == 0:
        return 4
    if a.S2 != b.S2:
        return 3
    return 1 if one_electron_jump(a, b) else 2


def oscillator_cells(facts, fs, odd, real_f):
    """The filled cells: the columns given in full as stated, the others by the least-cost
    assignment that meets every row's count and the column bounds."""
    counts = dict((int(a), int(b)) for a, b in (x.split(":") for x in fs.one("rows")))
    excluded = set(index_ranges(fs.one("only_initial"))) | set(index_ranges(fs.one("no_entry")))
    most = fs.int("column_most")
    at_most = set(index_ranges(fs.one("columns_most")))
    given = {int(v[0]): set(index_ranges(v[1:])) for v in fs.all("column")}
    fixed = {(r, c) for c, rs in given.items() for r in rs}
    fixed |= {(int(a), int(b)) for a, b, v in fs.all("value") if float(v) > 0}
    rows = dict(counts)
    for r, _ in fixed:
        rows[r] -= 1
    columns = {}
    for c in range(fs.int("first_column"), facts.K):
        if c in excluded or c in given:
            continue
        lo, hi = (most, most) if c in at_most else (1, most - 1)
        k = sum(1 for _, cc in fixed if cc == c)
        columns[c] = (max(lo - k, 0), hi - k)
    terms = facts.terms
    cost = {(i, j): _line_cost(terms[i], terms[j], real_f.get((i, j)))
            for i in counts for j in columns if j > i and odd[i] != odd[j]}
    cost = {p: w for p, w in cost.items() if p not in fixed}
    return assign(rows, columns, cost) | fixed


def oscillator_strengths(facts, E, fs, odd, continuum):
    """{(i, j): f}, {(i, j): origin}: stated values; NIST's multiplet values; Kramers' strength
    with the LS rules for the rest, ranked into the stated bands of values (each band's share is
    what the stated and NIST values leave of it, spread evenly in log over the band): the model
    strengths keep their order, but where a lower term's upward sum with its continuum
    (`continuum`, {k: f}) would pass its budget the line steps down to the next value."""
    terms, Z = facts.terms, facts.scalars["Z"]
    R = rydberg_constant(facts.scalars["M"])
    I = facts.scalars["I"]
    nstar = [effective_n(I - e, R) for e in E]
    digits = fs.int("digits")
    counts = dict((int(a), int(b)) for a, b in (x.split(":") for x in fs.one("rows")))
    real_f = {}
    for i in counts:
        for j in range(i + 1, facts.K):
            if odd[i] != odd[j] and not terms[i].short and not terms[j].short:
                found = real.oscillator_strength(MODULE, terms[i], terms[j])
                if found is not None:
                    real_f[(i, j)] = sig(found[0], digits)
    cells = oscillator_cells(facts, fs, odd, real_f)
    stated = {(int(a), int(b)): float(v) for a, b, v in fs.all("value")}
    f, origin = {}, {}
    bands = [(float(lo), float(hi), int(n)) for lo, hi, n in fs.all("band")]
    for p in sorted(cells):
        if p in stated:
            f[p], origin[p] = stated[p], "stated"
        elif p in real_f and bands[0][0] < real_f[p] < bands[-1][1]:
            f[p], origin[p] = real_f[p], "NIST"
    model = {}
    for i, j in sorted(cells - set(f)):
        a, b = terms[i], terms[j]
        v = model_f(a, b, nstar[i], nstar[j], Z) if not (a.short or b.short) else 0.0
        if v <= 0.0:
            # A line LS coupling forbids, or a group of levels: as weak as an intercombination line.
            v = 1e-6 * (nstar[i] / nstar[j]) ** 3
        model[(i, j)] = v
    # Lines LS coupling forbids or weakens rank below the allowed ones, whatever Kramers gives.
    line_class = {p: _line_cost(terms[p[0]], terms[p[1]], None) for p in model}
    ranked = sorted(model, key=lambda p: (line_class[p] >= 3, -model[p], p))
    ladder = []
    for lo, hi, n in reversed(bands):
        room = n - sum(1 for p, v in f.items() if lo <= v < hi or (v == hi == bands[-1][1]))
        require(room >= 0, "%s: more stated and NIST strengths than the band [%g, %g) holds", MODULE, lo, hi)
        ladder += band_ladder(lo, hi, room, digits)
    require_equal(len(ladder), len(ranked), f"{MODULE}: model strengths placed in the bands")
    # What each lower term may still take: its sum-rule budget less its continuum and its fixed lines.
    budget = {i: trk_budget(terms[i], terms[0]) - continuum.get(i, 0.0) for i in counts}
    for (i, _), v in f.items():
        budget[i] -= v
    left = {i: sum(1 for p in ranked if p[0] == i) for i in counts}
    for p, v in zip(place_by_rank(ranked, ladder, budget, left, ladder[-1]), ladder):
        f[p], origin[p] = v, "model"
    return f, origin


def band_ladder(lo, hi, room, digits):
    """`room` strengths spread evenly in log over [lo, hi), strongest first, kept off the band's
    edges (the stated extremes sit there): the ranked model lines take them in rank order."""
    top = math.log(sig(hi * (1 - 1e-3), digits))
    bottom = math.log(sig(lo * (1 + 1e-3), digits))
    return [sig(math.exp(top - (top - bottom) * (r + 0.5) / room), digits) for r in range(room)]


def trk_budget(term, ground):
    """Upward oscillator strength (lines and continuum) a term's model lines aim at: one for each
    electron outside the 3d subshell and one for the 3d jumps, at least two (3d7 4s: about 2);
    one for a Rydberg electron."""
    jumping = physics.jumping_electrons(term, ground, core=False)
    if jumping is None:
        return 2.0
    outer = sum(occ for n, l, occ in term.subshells if (n, l) != (3, 2))
    return float(min(max(2, outer + 1), jumping))


def place_by_rank(ranked, ladder, budget, left, floor):
    """The line each value of the descending `ladder` goes to: the best-ranked line still open
    whose lower term's budget holds it (keeping the floor for that term's lines yet to come);
    where none does, the best-ranked line of the term with the most room. Mutates budget, left."""
    pool = list(ranked)
    order = []
    for v in ladder:
        pick = None
        for at, (i, j) in enumerate(pool):
            if budget[i] - v - floor * (left[i] - 1) >= 0:
                pick = at
                break
        if pick is None:
            pick = max(range(len(pool)), key=lambda at: (budget[pool[at][0]], -at))
        p = pool.pop(pick)
        budget[p[0]] -= v
        left[p[0]] -= 1
        order.append(p)
    return order


def check_f(f, fs, odd, E, origin):
    counts = dict((int(a), int(b)) for a, b in (x.split(":") for x in fs.one("rows")))
    # Model strengths spread over their bands: equal values only where rounding brings them together.
    shared = collections.Counter(v for p, v in f.items() if origin[p] == "model")
    value, times = shared.most_common(1)[0] if shared else (None, 0)
    require(times <= SHARED_AT_MOST, "%s: %d model strengths share the value %r", MODULE, times, value)
    require_equal(len(f), fs.int("count"), f"{MODULE}: oscillator strengths")
    require_equal({i: sum(1 for a, _ in f if a == i) for i in counts}, counts, f"{MODULE}: entries per row")
    require(all(i < j and odd[i] != odd[j] and E[i] < E[j] for i, j in f), "%s: a line off the rules", MODULE)
    cols = {}
    for i, j in f:
        cols.setdefault(j, set()).add(i)
    excluded = set(index_ranges(fs.one("only_initial"))) | set(index_ranges(fs.one("no_entry")))
    require_equal(sorted(cols), [c for c in range(fs.int("first_column"), len(E)) if c not in excluded],
                  f"{MODULE}: columns with entries")
    most = fs.int("column_most")
    require_equal(sorted(c for c, rs in cols.items() if len(rs) == most), sorted(index_ranges(fs.one("columns_most"))),
                  f"{MODULE}: fullest columns")
    require(max(len(rs) for rs in cols.values()) == most, "%s: a column beyond %d", MODULE, most)
    for v in fs.all("column"):
        require_equal(sorted(cols[int(v[0])]), sorted(index_ranges(v[1:])), f"{MODULE}: column {v[0]}")
    digits = fs.int("digits")
    require(all(sig(v, digits) == v for v in f.values()), "%s: too many digits", MODULE)
    for lo, hi, n in fs.all("band"):
        lo, hi = float(lo), float(hi)
        got = sum(1 for v in f.values() if lo <= v < hi or v == hi == 0.7105)
        require_equal(got, int(n), f"{MODULE}: strengths in [{lo}, {hi})")
    for key, pick in (("largest", max), ("smallest", min)):
        i, j, v = fs.one(key)
        require_equal(pick(f.values()), float(v), f"{MODULE}: {key} strength")
        require_equal([p for p, x in f.items() if x == float(v)], [(int(i), int(j))], f"{MODULE}: place of the {key}")
    for i, j, v in fs.all("value"):
        require_equal(f.get((int(i), int(j)), 0.0), float(v), f"{MODULE}: f[{i}][{j}]")


def trk_ratios(facts, g, f, continuum):
    """{k: (upward lines + continuum) / (electrons that can jump + downward lines)} of the terms
    with a configuration: the one-electron sum rule, up + continuum = electrons + sum over lower
    terms of (g_lower / g_k) f(lower -> k), makes 1 the most a term can have."""
    up, down = dict(continuum), {}
    for (i, j), v in f.items():
        up[i] = up.get(i, 0.0) + v
        down[j] = down.get(j, 0.0) + g[i] / g[j] * v
    out = {}
    for k, s in up.items():
        n = physics.jumping_electrons(facts.terms[k], facts.terms[0], core=False)
        if n is not None:
            out[k] = s / (n + down.get(k, 0.0))
    return out


def check_trk(facts, g, f, continuum):
    for k, r in sorted(trk_ratios(facts, g, f, continuum).items()):
        require(r <= 1.0, "%s: term %d's upward oscillator strength (lines and continuum) is %.3g of its sum rule",
                MODULE, k, r)


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def _pairs(tokens):
    return [tuple(int(x) for x in t.split(":")) for t in tokens]


def collision_cells(facts, cs):
    """The filled cells and, among them, the zero ones: zeros where the multiplicities of the
    exchanged indices differ by 4 or 6, checked against the listed zero cells."""
    last = cs.int("last")
    missing = set(_pairs(cs.one("missing")))
    cells = [(i, j) for i in range(last + 1) for j in range(i + 1, last + 1) if (i, j) not in missing]
    pi = list(range(facts.K))
    for a, b in _pairs(cs.one("swap")):
        pi[a], pi[b] = b, a
    S2 = [t.S2 for t in facts.terms]
    zeros = {(i, j) for i, j in cells if abs(S2[pi[i]] - S2[pi[j]]) in (4, 6)}
    listed = set()
    for v in cs.all("zeros"):
        cut = v.index(":")
        listed |= {(i, j) for i in index_ranges(v[:cut]) for j in index_ranges(v[cut + 1:])}
    require_equal(sorted(zeros), sorted(listed), f"{MODULE}: zero collision cells")
    return cells, zeros


def _course(row):
    steps = [b - a for a, b in zip(row, row[1:])]
    if all(d > 0 for d in steps):
        return "rising"
    if all(d < 0 for d in steps):
        return "falling"
    if steps[0] == 0 and all(d > 0 for d in steps[1:]):
        return "equal_start"
    return "turning"


def collision_strengths(facts, E, g, cs):
    """{(i, j): row}, {(i, j): origin}. Stated rows as given, zeros where the rule puts them; the
    other cells a power law in temperature, Y = A (T / 1e4)^b, its amplitude A regressed on the
    stated rows against the weights (log A = a + c log(g_i g_j)) and its exponent their mean; the
    stated falling cells take the stated falling row's exponent; the closest pairs in energy (as
    many as the stated count of turning cells asks for) turn over at 8000 K like the stated row
    that does; the cell stated to start flat holds its 5000 K value at 3000 K."""
    grid = [float(x) for x in cs.one("grid")]
    digits = cs.int("digits")
    cells, zeros = collision_cells(facts, cs)
    stated = {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("row")}
    x = [T / 1e4 for T in grid]
    # Calibration on the stated rows: amplitude at 1e4 K against the pair weight, and exponents.
    pts = [(math.log(g[i] * g[j]), math.log(r[3])) for (i, j), r in stated.items()]
    mx, my = sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts)
    slope = sum((p[0] - mx) * (p[1] - my) for p in pts) / sum((p[0] - mx) ** 2 for p in pts)
    expo = {(i, j): math.log(r[-1] / r[0]) / math.log(x[-1] / x[0]) for (i, j), r in stated.items()}
    by_course = {}
    for p, r in stated.items():
        by_course.setdefault(_course(r), []).append(expo[p])
    b_rise = sum(by_course["rising"]) / len(by_course["rising"])
    b_fall = sum(by_course["falling"]) / len(by_course["falling"])
    falling = set(_pairs(cs.one("falling")))
    flat_cell, flat_value = cs.one("equal_start")
    flat = {_pairs([flat_cell])[0]: float(flat_value)}
    model = [p for p in cells if p not in zeros and p not in stated]
    n_turn = cs.int("turning") - sum(1 for r in stated.values() if _course(r) == "turning")
    turning = set(sorted((p for p in model if p not in falling | set(flat)), key=lambda p: (E[p[1]] - E[p[0]], p))[:n_turn])
    low, high = cs.one("smallest"), cs.one("largest")
    floor, ceiling = float(low[3]), float(high[3])
    first_cap = stated[tuple(int(v) for v in cs.one("largest_at_first"))][0]
    rows, origin, seen = {}, {}, set()
    for p in cells:
        if p in zeros:
            rows[p], origin[p] = [0.0] * len(grid), "zero"
        elif p in stated:
            rows[p], origin[p] = stated[p], "stated"
            seen.add(tuple(stated[p]))
    for n, (i, j) in enumerate(model):
        A = math.exp(my + slope * (math.log(g[i] * g[j]) - mx))
        if (i, j) in falling:
            shape = [xx ** b_fall for xx in x]
        elif (i, j) in turning:
            # x^b exp(-b x / 0.8): largest at 8000 K.
            shape = [xx ** b_rise * math.exp(-b_rise * (xx - 0.8) / 0.8) for xx in x]
        elif (i, j) in flat:
            # Its stated value at 3000 and 5000 K, then the power law.
            shape = [max(xx, x[1]) ** b_rise for xx in x]
            A = flat[(i, j)] / shape[0]
        else:
            shape = [xx ** b_rise for xx in x]
        # Within the stated extremes and below the stated largest value at the lowest temperature.
        scale = min(1.0, 0.9 * ceiling / (A * max(shape)), 0.9 * first_cap / (A * shape[0]))
        scale = 1.0 if (i, j) in flat else max(scale, 1.1 * floor / (A * min(shape)))
        k = 0
        while True:
            row = [sig(A * scale * (1 + 1e-3 * k) * s, digits) for s in shape]
            if tuple(row) not in seen:
                break
            k += 1
        seen.add(tuple(row))
        rows[(i, j)], origin[(i, j)] = row, "model"
    return grid, rows, origin


def check_collisions(grid, rows, cs, facts):
    require_equal(grid, [float(x) for x in cs.one("grid")], f"{MODULE}: collision grid")
    require_equal(len(rows), cs.int("filled"), f"{MODULE}: filled collision cells")
    zero = [p for p, r in rows.items() if all(v == 0 for v in r)]
    nonzero = {p: r for p, r in rows.items() if p not in zero}
    require_equal((len(zero), len(nonzero)), (cs.int("zero_count"), cs.int("nonzero")), f"{MODULE}: zero cells")
    require(all(v > 0 for r in nonzero.values() for v in r), "%s: a collision strength is zero in a non-zero cell", MODULE)
    require_equal(len({tuple(r) for r in nonzero.values()}), len(nonzero), f"{MODULE}: distinct collision rows")
    digits = cs.int("digits")
    require(all(sig(v, digits) == v for r in nonzero.values() for v in r), "%s: too many digits", MODULE)
    for v in cs.all("row"):
        require_equal(rows[(int(v[0]), int(v[1]))], [float(x) for x in v[2:]], f"{MODULE}: collision row {v[:2]}")
    course = {}
    for p, r in nonzero.items():
        course.setdefault(_course(r), set()).add(p)
    require_equal(len(course["rising"]), cs.int("rising"), f"{MODULE}: rising collision cells")
    require_equal(course["falling"], set(_pairs(cs.one("falling"))), f"{MODULE}: falling collision cells")
    cell, value = cs.one("equal_start")
    require_equal(course["equal_start"], set(_pairs([cell])), f"{MODULE}: cells starting flat")
    require_equal(rows[_pairs([cell])[0]][:2], [float(value)] * 2, f"{MODULE}: flat start of {cell}")
    require_equal(len(course["turning"]), cs.int("turning"), f"{MODULE}: turning collision cells")
    for key, pick in (("smallest", min), ("largest", max)):
        i, j, c, v = cs.one(key)
        extreme = pick(x for r in nonzero.values() for x in r)
        require_equal(extreme, float(v), f"{MODULE}: {key} collision strength")
        require_equal([(p, r.index(extreme)) for p, r in nonzero.items() if extreme in r], [((int(i), int(j)), int(c))],
                      f"{MODULE}: place of the {key} collision strength")
    i, j = (int(v) for v in cs.one("largest_at_first"))
    first = [r[0] for r in nonzero.values()]
    require(max(first) == rows[(i, j)][0] and first.count(max(first)) == 1,
            "%s: the largest value at the lowest temperature is not [%d][%d]'s", MODULE, i, j)



# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

def _ranges(tokens):
    return list(index_ranges(tokens))


class CrossSectionFacts:
    """The stated facts of the cross-section tables, read once."""

    def __init__(self, facts):
        ps = facts.keyed("cross_sections")
        self.ps = ps
        self.K = facts.K
        self.with_table = _ranges(ps.one("with_table"))
        self.empty = _ranges(ps.one("empty"))
        self.N = {int(a): int(b) for a, b in (x.split(":") for x in ps.one("points"))}
        self.first_kind = set(_ranges(ps.one("first_kind")))
        self.second_kind = [k for k in self.with_table if k not in self.first_kind]
        # Stated frequencies by column (whole Hz) and stated values.
        self.pinned, self.values = {}, {}
        for k, c, nu, v in ps.all("column"):
            k, c = int(k), int(c)
            c = self.N[k] - 1 if c < 0 else c
            self.pinned.setdefault(k, {})[c] = int(float(nu))
            self.values[(k, c)] = float(v)
        for key in ("smallest", "largest"):
            k, c, nu, v = ps.one(key)
            self.pinned.setdefault(int(k), {})[int(c)] = int(float(nu))
            self.values[(int(k), int(c))] = float(v)
        for kind in ("first_kind", "second_kind"):
            a, nu_a, b, nu_b = ps.one(kind + "_first")
            self.pinned.setdefault(int(a), {})[0] = int(float(nu_a))
            self.pinned.setdefault(int(b), {})[0] = int(float(nu_b))
        for k, nu in ps.all("last"):
            self.pinned.setdefault(int(k), {})[self.N[int(k)] - 1] = int(float(nu))
        self.last = {kind: tuple(int(float(x)) for x in ps.one(kind + "_last")) for kind in ("first_kind", "second_kind")}
        self.first = {kind: ps.one(kind + "_first") for kind in ("first_kind", "second_kind")}
        lo, hi, narrow, steps, widest = ps.one("first_kind_step")
        self.narrow = (int(float(lo)), int(float(hi)))
        self.narrow_count, self.first_steps, self.widest = int(narrow), int(steps), int(float(widest))
        self.coarse = tuple(int(float(x)) for x in ps.one("second_kind_step"))
        self.digits = {kind: tuple(int(x) for x in ps.one(kind + "_digits")) for kind in ("first_kind", "second_kind")}
        self.ratio_of = {int(ps.one("ratio_of")[0]): float(ps.one("ratio_of")[1])}
        for key in ("ratio_lowest", "ratio_highest"):
            self.ratio_of[int(ps.one(key)[0])] = float(ps.one(key)[1])
        near, near_first = (int(x) for x in ps.one("ratio_near"))
        below, below_second = (int(x) for x in ps.one("ratio_below"))
        self.counts = {"first_kind": {"near": near_first, "below": below - below_second},
                       "second_kind": {"near": near - near_first, "below": below_second}}
        self.above = ps.int("ratio_above")
        lo, hi, *singlets = ps.one("ratio_singlets")
        self.singlets, self.singlet_range = [int(x) for x in singlets], (float(lo), float(hi))

    def kind(self, k):
        return "first_kind" if k in self.first_kind else "second_kind"


def threshold_ratio_energies(facts, cs, lv, E_real):
    """{k: E} of the terms whose energy a stated threshold ratio of their table fixes: where the
    ratio is a single value, the energy that gives it; term 35, whose ratio has a stated range,
    keeps NIST's energy unless that puts the ratio outside, then moves to just inside."""
    I = facts.scalars["I"]
    out = {}
    for k, r in cs.ratio_of.items():
        nu0 = cs.pinned.get(k, {}).get(0)
        if nu0 is not None:
            out[k] = I - H_EV * nu0 / r
    k, nu, lo, hi = lv.one("term35")
    k, nu = int(k), float(nu)
    margin = 1e-3
    r = nu * H_EV / (I - E_real[k]) if E_real[k] is not None else (float(lo) + float(hi)) / 2
    r = min(max(r, float(lo) + margin), float(hi) - margin)
    out[k] = I - H_EV * nu / r
    return out


def _ratio_category(r):
    return "below" if r < 1.0 else "near" if r <= 1.1 else "above"


def table_lattices(facts, E, cs):
    """{k: frequencies (whole Hz)} of every table. A table begins where its data begin: its first
    frequency stands at the stated place, or at the multiple of the threshold that its kind's
    stated threshold-ratio counts leave it, on the stated steps between the stated first and last
    frequencies. Second kind: even steps. First kind: the narrow step from the first frequency up,
    then as many wider steps at the top as the stated count of wider steps gives it (shared in
    proportion to the span left over)."""
    I = facts.scalars["I"]
    thr = {k: (I - E[k]) / H_EV for k in cs.with_table}
    ratio, plan = {}, {}
    # Second kind: the ratio a table can take between the stated last frequencies and steps,
    # with a margin that keeps every rounded step inside the stated range.
    c_lo, c_hi = cs.coarse
    c_mid = (c_lo + c_hi) / 2
    safe = (c_lo + 0.3 * (c_hi - c_lo), c_hi - 0.3 * (c_hi - c_lo))
    last_lo, last_hi = cs.last["second_kind"]
    # Unless stated, the ends spread with the term energy over the stated range of last
    # frequencies, and a table begins an even step count below its end.
    spread = [k for k in cs.second_kind if cs.N[k] - 1 not in cs.pinned.get(k, {})]
    e_lo, e_hi = min(E[k] for k in spread), max(E[k] for k in spread)
    end = {k: round_frequency(last_lo + (last_hi - last_lo) * (E[k] - e_lo) / (e_hi - e_lo), 6) for k in spread}
    natural = {k: (end[k] - c_mid * (cs.N[k] - 1)) / thr[k] for k in spread}
    free, forced = {}, {"below": 0, "near": 0, "above": 0}
    for k in cs.second_kind:
        N, pins = cs.N[k], cs.pinned.get(k, {})
        if pins:
            c, nu = min(pins.items())
            nu0 = nu if c == 0 else round_frequency(nu - c * c_mid, 6)
            ratio[k] = nu0 / thr[k]
        elif k in cs.ratio_of:
            ratio[k] = cs.ratio_of[k]
        else:
            r_min = (last_lo - safe[1] * (N - 1)) / thr[k]
            r_max = (last_hi - safe[0] * (N - 1)) / thr[k]
            if _ratio_category(r_min) == _ratio_category(r_max):
                ratio[k] = natural[k]
            else:
                free[k] = (r_min, r_max)
                continue
        forced[_ratio_category(ratio[k])] += 1
    # The tables that can fall either side of a bound: the lowest natural ratios below 1, the
    # highest above 1.1, as the stated counts ask; each as near its natural ratio as that allows.
    second = cs.counts["second_kind"]
    need_below = second["below"] - forced["below"]
    need_above = len(cs.second_kind) - second["below"] - second["near"] - forced["above"]
    order = sorted(free, key=lambda k: (natural[k], k))
    for at, k in enumerate(order):
        r_min, r_max = free[k]
        if at < need_below:
            r = min(natural[k], 0.997)
        elif at >= len(order) - need_above:
            r = max(natural[k], 1.103)
        else:
            r = min(max(natural[k], 1.003), 1.097)
        require(r_min <= r <= r_max, "%s: table %d cannot take the threshold ratio %.4f", MODULE, k, r)
        ratio[k] = r
    first_lo, first_hi = (int(float(x)) for x in cs.first["second_kind"][1::2])
    for k in cs.second_kind:
        N, pins = cs.N[k], dict(cs.pinned.get(k, {}))
        if 0 not in pins:
            # Inside the stated range of first frequencies, whose ends belong to stated tables.
            pins[0] = min(max(round_frequency(ratio[k] * thr[k], 6), first_lo + 10 ** 9), first_hi - 10 ** 9)
        if N - 1 not in pins:
            c, nu = max(pins.items())
            step = min(max((end[k] - nu) / (N - 1 - c), safe[0]), safe[1])
            pins[N - 1] = min(max(round_frequency(nu + step * (N - 1 - c), 6), last_lo), last_hi)
        plan[k] = sorted(pins.items())
    # One table ends at the stated lowest last frequency: the one whose end lies nearest it.
    ends = {k: p[-1][1] for k, p in plan.items() if cs.N[k] - 1 not in cs.pinned.get(k, {})}
    if last_lo not in ends.values():
        k = min(ends, key=lambda m: (ends[m], m))
        plan[k][-1] = (cs.N[k] - 1, last_lo)
    # First kind.
    n_lo, n_hi = cs.narrow
    n_mid = (n_lo + n_hi) / 2
    first = sorted(cs.first_kind)
    last_lo, last_hi = cs.last["first_kind"]
    rmax = {k: (last_hi - n_lo * (cs.N[k] - 1)) / thr[k] for k in first}
    open_ = [k for k in first if 0 not in cs.pinned.get(k, {}) and k not in cs.singlets]
    first_counts = cs.counts["first_kind"]
    pinned_cat = [_ratio_category(cs.pinned[k][0] / thr[k]) for k in first if 0 in cs.pinned.get(k, {}) and k != 35]
    n_above = len(first) - 1 - first_counts["near"] - first_counts["below"] - len(cs.singlets) - pinned_cat.count("above")
    above = set(sorted(open_, key=lambda k: (-rmax[k], k))[:n_above])
    lo, hi = cs.singlet_range
    for at, k in enumerate(cs.singlets):
        ratio[k] = lo + (hi - lo) * at / (len(cs.singlets) - 1)
    for k in open_:
        # Just above the threshold, as the published tables that cover a term begin; the wider
        # ones halfway between 1.1 and the most their points allow.
        ratio[k] = (1.1 + rmax[k]) / 2 if k in above else 1.005
    pinned_last = {k: cs.pinned[k][cs.N[k] - 1] for k in first if cs.N[k] - 1 in cs.pinned.get(k, {})}
    others = [k for k in first if k not in pinned_last]
    e_lo, e_hi = min(E[k] for k in others), max(E[k] for k in others)
    top = max(pinned_last.values())
    span = {}
    for k in first:
        N = cs.N[k]
        nu0 = cs.pinned.get(k, {}).get(0) or round_frequency(ratio[k] * thr[k], 6)
        # The ends of the other tables spread with the term energy over the stated range, below
        # the stated highest, which ends only the tables it is stated for.
        nuL = pinned_last.get(k) or round_frequency(last_lo + (top - 10 ** 10 - last_lo) * (E[k] - e_lo) / (e_hi - e_lo), 6)
        span[k] = (nu0, nuL, nuL - nu0 - n_mid * (N - 1))
        require(span[k][2] > 0, "%s: table %d is too long for its first frequency", MODULE, k)
    wide_total = cs.first_steps - cs.narrow_count
    extra = [span[k][2] for k in first]
    least = [math.ceil(x / (cs.widest - n_mid)) for x in extra]
    wide = dict(zip(first, largest_remainder(wide_total, extra, least)))
    per = {k: n_mid + span[k][2] / wide[k] for k in first}
    widest = max(first, key=lambda k: (per[k], k))
    for k in first:
        N, (nu0, nuL, _) = cs.N[k], span[k]
        n = N - 1 - wide[k]
        pins = {0: nu0, n: round_frequency(nu0 + n_mid * n, 6), N - 1: nuL}
        if k == widest:
            pins[N - 2] = nuL - cs.widest
        for c, nu in cs.pinned.get(k, {}).items():
            require(pins.get(c, nu) == nu, "%s: table %d column %d off its stated frequency", MODULE, k, c)
        plan[k] = sorted(pins.items())
    return {k: anchored_lattice(p, cs.digits[cs.kind(k)][0]) for k, p in plan.items()}


def cross_section_values(facts, E, cs, lattices):
    """{k: cross sections}, {k: origin}. The published model-atom table where one covers the term,
    read between its points, and above its last point the power law to the stated last value (or
    its own extension); elsewhere Kramers' threshold law calibrated on those tables: at the first
    frequency scale x 7.907e-18 n* cm2 with the geometric mean of their ratio to it, falling as
    nu^-p with their mean exponent (through the stated first and last values where both are
    stated). The stated largest value is a core-excitation resonance (Lorentzian, half a step
    wide), the stated smallest a window at its column; a stated first value more than
    EDGE_RESONANCE times the calibrated law a resonance at the edge on that law."""
    I = facts.scalars["I"]
    R = rydberg_constant(facts.scalars["M"])
    nstar = {k: effective_n(I - E[k], R) for k in cs.with_table}
    published = {k: real.cross_section(MODULE, facts.terms[k]) for k in cs.with_table}
    published = {k: t for k, t in published.items() if t is not None}
    scale = math.exp(sum(math.log(t[1][0] / kramers_threshold(nstar[k])) for k, t in published.items()) / len(published))
    p_mean = sum(exponent_through(t[0][0], t[1][0], t[0][-1], t[1][-1]) for t in published.values()) / len(published)
    out, origin = {}, {}
    for k in cs.with_table:
        nu = lattices[k]
        N = len(nu)
        first, last = cs.values.get((k, 0)), cs.values.get((k, N - 1))
        if k in published:
            x, y = published[k]
            e_end = x[-1]
            p = None if last is None else exponent_through(e_end, y[-1], H_EV * nu[-1], last)

            def sigma(v, x=x, y=y, p=p, e_end=e_end):
                e = H_EV * v
                if p is not None and e > e_end:
                    return y[-1] * (e_end / e) ** p
                return published_at((x, y), e)
            origin[k] = "real"
        else:
            kramers = scale * kramers_threshold(nstar[k])
            edge_peak = first is not None and first > EDGE_RESONANCE * kramers
            # A stated first value far above Kramers' law is a resonance at the edge on the
            # calibrated background, not the height of the whole continuum.
            s0 = kramers if edge_peak or first is None else first
            p = p_mean if last is None or first is None else exponent_through(nu[0], s0, nu[-1], last)

            def sigma(v, s0=s0, p=p, nu0=nu[0]):
                return power_law(v, nu0, s0, p)
            origin[k] = "model"
        row = [sigma(v) for v in nu]
        if k not in published and first is not None and first > EDGE_RESONANCE * row[0]:
            width = 0.5 * (nu[1] - nu[0])
            row = [b + (first - row[0]) * lorentz_factor(f, nu[0], width) for b, f in zip(row, nu)]
        for key, shape in (("largest", "peak"), ("smallest", "window")):
            kk, c, _, v = cs.ps.one(key)
            if int(kk) != k:
                continue
            c, v = int(c), float(v)
            width = 0.5 * (nu[c + 1] - nu[c - 1]) / 2
            bg = row[c]
            if shape == "peak":
                row = [b + (v - bg) * lorentz_factor(f, nu[c], width) for b, f in zip(row, nu)]
            else:
                row = [b * (1 - (1 - v / bg) * lorentz_factor(f, nu[c], width)) for b, f in zip(row, nu)]
        digits = cs.digits[cs.kind(k)][1]
        row = [sig(v, digits) for v in row]
        for c in range(N):
            if (k, c) in cs.values:
                row[c] = cs.values[(k, c)]
        out[k] = row
    return out, origin


def cross_sections(facts, E, cs):
    """(table of each term, tables) as the writer takes them, and the origin of each table."""
    lattices = table_lattices(facts, E, cs)
    values, origin = cross_section_values(facts, E, cs, lattices)
    table_of, tables = [-1] * facts.K, []
    for k in cs.with_table:
        table_of[k] = len(tables)
        tables.append(([float(v) for v in lattices[k]], values[k]))
    return table_of, tables, origin


def check_cross_sections(facts, E, cs, table_of, tables):
    I = facts.scalars["I"]
    require_equal([k for k in range(facts.K) if table_of[k] < 0], cs.empty, f"{MODULE}: terms without a table")
    require_equal([k for k in range(facts.K) if table_of[k] >= 0], cs.with_table, f"{MODULE}: terms with a table")
    table = {k: tables[table_of[k]] for k in cs.with_table}
    require_equal({k: len(t[0]) for k, t in table.items()}, cs.N, f"{MODULE}: points per table")
    require_equal(sum(cs.N.values()), cs.ps.int("columns"), f"{MODULE}: columns")
    require_equal(len(set(cs.N.values())), cs.ps.int("distinct_points"), f"{MODULE}: distinct sizes")
    for part in (0, 1):
        require_equal(len({tuple(t[part]) for t in table.values()}), len(table), f"{MODULE}: distinct rows {part}")
    for k, (nu, s) in table.items():
        require(all(a < b for a, b in zip(nu, nu[1:])), "%s: frequencies of table %d do not rise", MODULE, k)
        require(all(v > 0 for v in s), "%s: a cross section of table %d is not positive", MODULE, k)
        fd, sd = cs.digits[cs.kind(k)]
        require(all(sig(v, fd) == v for v in nu) and all(sig(v, sd) == v for v in s),
                "%s: table %d has more digits than stated", MODULE, k)
    for (k, c), v in cs.values.items():
        require_equal(table[k][1][c], v, f"{MODULE}: cross section of table {k} column {c}")
    for k, pins in cs.pinned.items():
        for c, nu in pins.items():
            require_equal(table[k][0][c], float(nu), f"{MODULE}: frequency of table {k} column {c}")
    values = [(v, k, c) for k, (_, s) in table.items() for c, v in enumerate(s)]
    for key, pick in (("smallest", min), ("largest", max)):
        k, c, _, v = cs.ps.one(key)
        best = pick(values)
        require_equal(best, (float(v), int(k), int(c)), f"{MODULE}: {key} cross section")
        require_equal(sum(1 for x in values if x[0] == best[0]), 1, f"{MODULE}: {key} cross section once")
    steps = {"first_kind": [], "second_kind": []}
    for kind in steps:
        ks = [k for k in cs.with_table if cs.kind(k) == kind]
        require_equal(sum(cs.N[k] for k in ks), cs.ps.int(kind + "_columns"), f"{MODULE}: {kind} columns")
        a, nu_a, b, nu_b = cs.first[kind]
        firsts = {k: table[k][0][0] for k in ks}
        require_equal((min(firsts.values()), max(firsts.values())), (float(nu_a), float(nu_b)), f"{MODULE}: {kind} first frequencies")
        require_equal((firsts[int(a)], firsts[int(b)]), (float(nu_a), float(nu_b)), f"{MODULE}: {kind} first-frequency tables")
        lasts = [table[k][0][-1] for k in ks]
        require_equal((min(lasts), max(lasts)), tuple(float(x) for x in cs.last[kind]), f"{MODULE}: {kind} last frequencies")
        for k in ks:
            nu = table[k][0]
            steps[kind] += [b - a for a, b in zip(nu, nu[1:])]
    lo, hi = cs.narrow
    narrow = [d for d in steps["first_kind"] if lo <= d <= hi]
    require_equal((len(narrow), len(steps["first_kind"])), (cs.narrow_count, cs.first_steps), f"{MODULE}: first-kind steps")
    require_equal(max(steps["first_kind"]), float(cs.widest), f"{MODULE}: widest step")
    require(min(steps["first_kind"]) >= lo, "%s: a first-kind step below the narrow one", MODULE)
    lo, hi = cs.coarse
    require(all(lo <= d <= hi for d in steps["second_kind"]), "%s: a second-kind step off its range", MODULE)
    ratios = {k: table[k][0][0] / ((I - E[k]) / H_EV) for k in cs.with_table if k != 35}
    for k, r in cs.ratio_of.items():
        require_equal(round(ratios[k], 4), r, f"{MODULE}: threshold ratio of table {k}")
    low, high = cs.ps.one("ratio_lowest"), cs.ps.one("ratio_highest")
    require_equal(min(ratios, key=ratios.get), int(low[0]), f"{MODULE}: lowest threshold ratio")
    require_equal(max(ratios, key=ratios.get), int(high[0]), f"{MODULE}: highest threshold ratio")
    near = [k for k, r in ratios.items() if 1.0 <= r <= 1.1]
    below = [k for k, r in ratios.items() if r < 1.0]
    above = [k for k, r in ratios.items() if r > 1.1]
    first_near = sum(1 for k in near if k in cs.first_kind)
    second_below = sum(1 for k in below if k not in cs.first_kind)
    require_equal((len(near), first_near, len(below), second_below, len(above)),
                  tuple(int(x) for x in cs.ps.one("ratio_near") + cs.ps.one("ratio_below") + [cs.ps.one("ratio_above")[0]]),
                  f"{MODULE}: threshold-ratio counts")
    lo, hi = cs.singlet_range
    require(all(k in above and lo <= round(ratios[k], 2) <= hi for k in cs.singlets), "%s: singlet threshold ratios", MODULE)


def generate(out):
    facts = ion.Facts(MODULE)
    lv = facts.keyed("levels")
    E, origin = energies(facts)
    g, n = facts.weights(), facts.principal()
    check_levels(facts, E, g, n, lv)
    cs = CrossSectionFacts(facts)
    table_of, tables, s_origin = cross_sections(facts, E, cs)
    check_cross_sections(facts, E, cs, table_of, tables)
    origin.update({("sigma", k): o for k, o in s_origin.items()})
    continuum = {k: physics.continuum_f(*tables[s]) for k, s in enumerate(table_of) if s >= 0}
    fs = facts.keyed("oscillator_strengths")
    odd = odd_terms(facts, fs)
    f, f_origin = oscillator_strengths(facts, E, fs, odd, continuum)
    check_f(f, fs, odd, E, f_origin)
    check_trk(facts, g, f, continuum)
    origin.update({("f_KK", i, j): {"stated": "stated", "NIST": "real"}.get(o, "model") for (i, j), o in f_origin.items()})
    cs = facts.keyed("collision_strengths")
    grid, rows, c_origin = collision_strengths(facts, E, g, cs)
    check_collisions(grid, rows, cs, facts)
    origin.update({("collision", i, j): "stated" if o in ("stated", "zero") else o for (i, j), o in c_origin.items()})
    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts), f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={p: ("T", r) for p, r in rows.items()},
                                 grids={"T": grid}, sigma=(table_of, tables), origin=origin))
