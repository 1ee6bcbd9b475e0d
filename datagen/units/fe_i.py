"""Fe I (neutral iron): 239 terms, level data, oscillator strengths, effective collision strengths and
cooling efficiency.

Twelve energies are stated (inputs/fe_i.txt); every other term takes NIST's energy (g-weighted
over its levels, relative to the ground term's) where NIST lists it, and otherwise stands between
its neighbours in term order (so do the groups of levels whose weight exceeds their name's). The
weights and principal quantum numbers follow the names with the stated exceptions; the cooling
efficiency is the published column. Every stated constraint is checked here, and a failed check
fails the build.
"""
import math

from lib import ion, real
from lib.check import require, require_equal
from lib.inputs import index_ranges
from lib.assignment import assign
from lib.levels import effective_n, ordered_in_gaps, rydberg_constant
from lib.oscillator import model_f, one_electron_jump
from lib.photoionization import sig

MODULE = "fe_i"
SEPARATION = 1e-5       # eV between neighbouring terms the index order forces apart
H_EV = 4.135667696e-15  # Planck constant, eV s


def energies(facts):
    """Stated energies as given; NIST's for every other term it lists; the rest between their
    neighbours, linearly in term order. Then ascending with the term numbering, moved as little as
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
    have = [k for k in range(facts.K) if raw[k] is not None]
    for k in range(facts.K):
        if raw[k] is None:
            a = max(j for j in have if j < k)
            b = min(j for j in have if j > k)
            raw[k] = raw[a] + (raw[b] - raw[a]) * (k - a) / (b - a)
            origin[("E", k)] = "model"
    return ordered_in_gaps(raw, stated, SEPARATION), origin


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


def oscillator_strengths(facts, E, fs, odd):
    """{(i, j): f}, {(i, j): origin}: stated values; NIST's multiplet values; Kramers' strength
    with the LS rules for the rest, ranked into the stated bands of values (the model strengths
    keep their order; each band's share is what the stated and NIST values leave of it)."""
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
    at = 0
    for lo, hi, n in reversed(bands):
        room = n - sum(1 for p, v in f.items() if lo <= v < hi or (v == hi == bands[-1][1]))
        require(room >= 0, "%s: more stated and NIST strengths than the band [%g, %g) holds", MODULE, lo, hi)
        for p in ranked[at:at + room]:
            # Inside the band, never at a stated extreme.
            top = sig(hi * (1 - 1e-3), digits)
            bottom = sig(lo * (1 + 1e-3), digits)
            f[p], origin[p] = min(max(sig(model[p], digits), bottom), top), "model"
        at += room
    require_equal(at, len(ranked), f"{MODULE}: model strengths placed in the bands")
    return f, origin


def check_f(f, fs, odd, E):
    counts = dict((int(a), int(b)) for a, b in (x.split(":") for x in fs.one("rows")))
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


def generate(out):
    facts = ion.Facts(MODULE)
    lv = facts.keyed("levels")
    E, origin = energies(facts)
    g, n = facts.weights(), facts.principal()
    check_levels(facts, E, g, n, lv)
    fs = facts.keyed("oscillator_strengths")
    odd = odd_terms(facts, fs)
    f, f_origin = oscillator_strengths(facts, E, fs, odd)
    check_f(f, fs, odd, E)
    origin.update({("f_KK", i, j): {"stated": "stated", "NIST": "real"}.get(o, "model") for (i, j), o in f_origin.items()})
    cs = facts.keyed("collision_strengths")
    grid, rows, c_origin = collision_strengths(facts, E, g, cs)
    check_collisions(grid, rows, cs, facts)
    origin.update({("collision", i, j): "stated" if o in ("stated", "zero") else o for (i, j), o in c_origin.items()})
    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts), f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={p: ("T", r) for p, r in rows.items()},
                                 grids={"T": grid}, origin=origin))
