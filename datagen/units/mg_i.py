"""Mg I (neutral magnesium): 70 terms, nearly all one electron outside the Mg II 3s core.

Stated values come from inputs/mg_i.txt and are kept exactly. Open values come from the published
data of inputs/real/mg_i/ where they reach (NIST multiplet oscillator strengths, the published
cooling column) and otherwise from one-electron models on the stated energies: the Coulomb
approximation for the outer electron of a 3s nl term, shared in LS coupling among the singlet
and triplet parts of the members that hold both; calibrated Van Regemorter and threshold power
laws for the collision strengths; for the cross sections the published fit of the ground state,
threshold power laws, and the core-excitation resonance that holds the stated largest value.
Every stated constraint is checked here after rounding, and a failed check fails the build.
"""
import math

from lib import ion, real
from lib.collision import K_B, van_regemorter
from lib.check import require, require_equal
from lib.coulomb import member_f, orbital_l, oscillator_strength, series_f, term_energy
from lib.inputs import index_ranges
from lib.levels import effective_n, rydberg_constant
from lib.oscillator import forbidden_factor
from lib.oscillator import model_f as kramers_model_f
from lib.photoionization import largest_remainder, sig

UNIT = "mg_i"
# Net charge of the Mg II core that the outer electron sees, and the radius (bohr) inside which
# the Coulomb-approximation integrand is cut: about the extent of the neon-like core.
CORE_CHARGE = 1.0
CORE_RADIUS = 1.0


# ----------------------------------------------------------------------------------------------
# Terms, energies, weights

def check_levels(facts, E, g):
    require(all(a < b for a, b in zip(E, E[1:])), "mg_i: energies must rise strictly")
    require(E[-1] < facts.scalars["I"], "mg_i: the highest term must lie below I")
    # Weights the names imply: 2J + 1, (2S + 1)(2L + 1), and 4(2l + 1) where a member holds the
    # singlet and the triplet of one configuration; the stated exceptions differ.
    implied = []
    for t in facts.terms:
        w = t.weight()
        implied.append(w if w is not None else 4 * (2 * t.outer[1] + 1))
    differs = [k for k in range(facts.K) if g[k] != implied[k]]
    require_equal(differs, facts.keyed("levels").ints("weight_exceptions"), "mg_i: weights other than the names imply")


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def filled_cells(fs):
    return [(int(v[0]), j) for v in fs.all("row") for j in index_ranges(v[1:])]


def members_of(facts, k):
    """Multiplicities a member holds: its own, or 1 and 3 where the name gives none."""
    S2 = facts.terms[k].S2
    return {S2} if S2 is not None else {1, 3}


def spectator_shells(facts, k):
    """Subshells other than the outer one (3s for the series terms; the 3s2 ground and 3p2)."""
    return facts.terms[k].subshells[:-1]


def model_f(facts, E, g, i, j, R):
    """Coulomb-approximation strength of the outer electron's jump, for a lower member that
    holds both multiplicities divided among them by weight (the upper member takes what the lower
    reaches); an intercombination line is weaker by (alpha Z)^2, and so is a two-electron jump
    (3p2 with 3s nl). The super-level takes the sum over the series members it stands for."""
    ti, tj = facts.terms[i], facts.terms[j]
    weak = forbidden_factor(facts.scalars["Z"])
    if ti.merged or tj.merged:
        return merged_f(facts, E, g, i, j, R)
    if ti.subshells == [(3, 0, 2)]:
        # 3s2 -> 3s np: either 3s electron may jump.
        f = 2.0 * series_f(facts, E, g, i, j, CORE_CHARGE, CORE_RADIUS, R)
    elif (3, 1, 2) in ti.subshells + tj.subshells:
        # 3p2 and 3s nl differ by two electrons: Kramers' strength, weakened by (alpha Z)^2.
        I = facts.scalars["I"]
        n_i, n_j = (effective_n(I - term_energy(facts, E, g, k), R) for k in (i, j))
        return kramers_model_f(ti, tj, n_i, n_j, facts.scalars["Z"])
    else:
        f = series_f(facts, E, g, i, j, CORE_CHARGE, CORE_RADIUS, R)
    mi, mj = members_of(facts, i), members_of(facts, j)
    common = mi & mj
    if not common:
        return f * weak
    if len(mi) == 2 and len(mj) == 1:
        # Only the part of the lower member with the upper member's multiplicity jumps.
        (S2,) = mj
        f *= S2 / 4.0
    return f


# Members of the super-level 10d .. 15f: every term of n = 10 .. 15 above 10p.
SUPER_SERIES = [(n, l) for n in range(10, 16) for l in range(n) if (n, l) not in ((10, 0), (10, 1))]


def merged_f(facts, E, g, i, j, R):
    """Strength from member i into the super-level j: the sum over the series terms it stands for,
    each at its hydrogen-like energy with the quantum defect of its l taken from the stated terms."""
    I = facts.scalars["I"]
    li = orbital_l(facts, i)
    bi = I - term_energy(facts, E, g, i)
    total = 0.0
    for n, l in SUPER_SERIES:
        if abs(l - li) != 1:
            continue
        binding = R * CORE_CHARGE ** 2 / (n - quantum_defect(facts, E, l, R)) ** 2
        total += oscillator_strength(bi, li, binding, l, CORE_CHARGE, R, CORE_RADIUS)
    return total


def quantum_defect(facts, E, l, R):
    """Mean quantum defect of the stated 3s nl terms of orbital l above n = 5."""
    I = facts.scalars["I"]
    d = [t.outer[0] - CORE_CHARGE * (R / (I - E[k])) ** 0.5 for k, t in enumerate(facts.terms)
         if not t.merged and t.subshells[:1] == [(3, 0, 1)] and t.outer[1] == l and t.outer[0] >= 6]
    return sum(d) / len(d) if d else 0.0


def oscillator_strengths(facts, E, g):
    """Stored (i, j, value) entries in stored order (the earlier write of a twice-written cell
    first), and {(i, j): source}."""
    fs = facts.keyed("oscillator_strengths")
    R = rydberg_constant(facts.scalars["M"])
    digits = fs.int("digits")
    stated = {(int(a), int(b)): float(v) for a, b, v in fs.all("value")}
    lo, hi = (float(v) for v in fs.one("range"))
    f, source = {}, {}
    for i, j in filled_cells(fs):
        if (i, j) in stated:
            f[(i, j)], source[(i, j)] = stated[(i, j)], "stated"
            continue
        f[(i, j)], source[(i, j)] = member_f(facts, UNIT, i, j, lambda a, b: model_f(facts, E, g, a, b, R),
                                             digits, (lo, hi))
    stored = []
    earlier = {(int(v[0]), int(v[1])): float(v[2]) for v in fs.all("twice")}
    for p in sorted(f):
        if p in earlier:
            stored.append(p + (earlier[p],))
        stored.append(p + (f[p],))
    return stored, source


def check_f(facts, stored):
    fs = facts.keyed("oscillator_strengths")
    require_equal(len(stored), fs.int("stored"), "mg_i: stored oscillator strengths")
    f = {}
    for i, j, v in stored:
        f[(i, j)] = v
    require_equal(len(f), fs.int("count"), "mg_i: filled cells")
    require_equal(sorted(f), sorted(filled_cells(fs)), "mg_i: the filled cells")
    for a, b, v in fs.all("value"):
        require_equal(f[(int(a), int(b))], float(v), f"mg_i: f({a}, {b})")
    for a, b, first, last in fs.all("twice"):
        writes = [v for i, j, v in stored if (i, j) == (int(a), int(b))]
        require_equal(writes, [float(first), float(last)], f"mg_i: the two writes of ({a}, {b})")
    lo, hi = (float(v) for v in fs.one("range"))
    values = list(f.values())
    require(all(lo <= v <= hi for v in values), "mg_i: an oscillator strength outside the stated range")
    require_equal([p for p, v in f.items() if v == lo], [tuple(fs.ints("smallest"))], "mg_i: the smallest entry")
    require_equal([p for p, v in f.items() if v == hi], [tuple(fs.ints("largest"))], "mg_i: the largest entry")
    five = fs.ints("five_digits")
    five = {(five[a], five[a + 1]) for a in range(0, len(five), 2)}
    digits = fs.int("digits")
    for p, v in f.items():
        require(float(f"{v:.{digits - 1 + (p in five)}e}") == v, "mg_i: too many digits at %s", p)
    # The 3Po levels: equal rows except at the stated cells and the stated missing cell.
    a, b, c = fs.ints("levels")
    exceptions = {j for (i, j) in ((int(x), int(y)) for x, y, _ in fs.all("value")) if i in (a, b, c)}
    for j in range(facts.K):
        if j in exceptions:
            continue
        require_equal(len({f.get((i, j)) for i in (a, b, c)}), 1, f"mg_i: the 3Po rows at column {j}")


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def collision_layout(cs):
    """{cell: cell whose row it takes} of every filled cell: the 3Po levels share their rows."""
    cells = {}
    for v in cs.all("row"):
        i = int(v[0])
        for j in index_ranges(v[1:]):
            cells[(i, j)] = (i, j)
    first, *others = cs.ints("shared")
    for (i, j) in list(cells):
        if i in others:
            cells[(i, j)] = (first, j)
    return cells


def dipole(facts, i, j):
    """One-electron dipole pair: parity changes, the outer l changes by one and the spin does not
    (where both names give it)."""
    ti, tj = facts.terms[i], facts.terms[j]
    if ti.odd == tj.odd or abs(orbital_l(facts, i) - orbital_l(facts, j)) != 1:
        return False
    return not (members_of(facts, i).isdisjoint(members_of(facts, j)))


def collision_strengths(facts, E, g, f):
    """{cell: row} and {owner cell: source}. Stated rows as given. Dipole pairs: Van
    Regemorter's neutral-atom formula with the pair's oscillator strength, scaled at each
    temperature by the median ratio of the stated dipole rows. Other pairs: c g_i g_j / (g_i + g_j)
    (n*_i n*_j)^beta (T / 1e4 K)^alpha kT / (kT + dE), c and beta through the stated non-dipole
    rows at 1e4 K and alpha their mean slope."""
    cs = facts.keyed("collision_strengths")
    T = [float(x) for x in cs.one("grid")]
    layout = collision_layout(cs)
    own = sorted(set(layout.values()))
    stated = {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("cell")}
    I, Z = facts.scalars["I"], facts.scalars["Z"]
    R = rydberg_constant(facts.scalars["M"])
    Ek = [term_energy(facts, E, g, k) for k in range(facts.K)]
    nstar = [effective_n(I - e, R) for e in Ek]

    def strength(i, j):
        if (i, j) in f:
            return f[(i, j)] * (facts.terms[j].term_weight() / facts.terms[j].weight() if facts.terms[j].J is not None else 1.0)
        return model_f(facts, E, g, i, j, R)

    def vr(i, j):
        return van_regemorter(Ek[j] - Ek[i], g[i], strength(i, j), T, R)

    allowed = [p for p in own if p in stated and dipole(facts, *p)]
    other = [p for p in own if p in stated and not dipole(facts, *p)]
    require(len(allowed) >= 1 and len(other) >= 2, "mg_i: stated rows do not calibrate the collision models")
    scale = []
    for m in range(len(T)):
        ratios = sorted(stated[p][m] / vr(*p)[m] for p in allowed)
        scale.append((ratios[(len(ratios) - 1) // 2] + ratios[len(ratios) // 2]) / 2)
    m4 = T.index(1e4)

    def threshold(i, j, t):
        return K_B * t / (K_B * t + Ek[j] - Ek[i])

    def gw(i, j):
        return g[i] * g[j] / (g[i] + g[j])

    slopes = [math.log(stated[p][-1] / threshold(*p, T[-1]) / (stated[p][0] / threshold(*p, T[0]))) / math.log(T[-1] / T[0])
              for p in other]
    alpha = sum(slopes) / len(slopes)
    (a, b) = other[0], other[-1]
    ya, yb = (math.log(stated[p][m4] / (gw(*p) * threshold(*p, 1e4))) for p in (a, b))
    xa, xb = (math.log(nstar[p[0]] * nstar[p[1]]) for p in (a, b))
    beta = (yb - ya) / (xb - xa)
    c = math.exp(ya - beta * xa)

    lo, hi = (float(v) for v in cs.one("range"))
    digits = cs.int("digits")
    rows, source = {}, {}
    for p in own:
        if p in stated:
            rows[p], source[p] = stated[p], "stated"
            continue
        i, j = p
        if dipole(facts, i, j):
            row = [s * v for s, v in zip(scale, vr(i, j))]
            source[p] = "Van Regemorter"
        else:
            amp = c * gw(i, j) * (nstar[i] * nstar[j]) ** beta
            row = [amp * (t / 1e4) ** alpha * threshold(i, j, t) for t in T]
            source[p] = "threshold power law"
        # Within the stated extremes, which stand only where they are stated: a row that would
        # leave them is scaled back inside.
        if max(row) >= hi:
            row = [v * hi * 0.95 / max(row) for v in row]
            source[p] += ", scaled below the stated maximum"
        if min(row) <= lo:
            row = [v * lo * 1.5 / min(row) for v in row]
            source[p] += ", scaled above the stated minimum"
        row = [sig(v, digits) for v in row]
        # Strictly rising after rounding: a flattened step takes the next digit.
        for m in range(1, len(row)):
            if row[m] <= row[m - 1]:
                row[m] = sig(row[m - 1] * (1 + 10.0 ** (1 - digits)), digits)
        rows[p] = row
    return {cell: rows[owner] for cell, owner in layout.items()}, source


def check_collisions(facts, rows):
    cs = facts.keyed("collision_strengths")
    layout = collision_layout(cs)
    require_equal(sorted(rows), sorted(layout), "mg_i: filled collision cells")
    require_equal(len(rows), cs.int("count"), "mg_i: number of filled cells")
    T = [float(x) for x in cs.one("grid")]
    require(all(len(r) == len(T) for r in rows.values()), "mg_i: points per cell")
    for cell, owner in layout.items():
        require_equal(rows[cell], rows[owner], f"mg_i: cell {cell} shares the row of {owner}")
    require_equal(len({tuple(r) for r in rows.values()}), cs.int("distinct"), "mg_i: distinct collision rows")
    for v in cs.all("cell"):
        require_equal(rows[(int(v[0]), int(v[1]))], [float(x) for x in v[2:]], f"mg_i: cell {v[:2]}")
    lo, hi = (float(v) for v in cs.one("range"))
    values = [(v, p, m) for p, r in rows.items() for m, v in enumerate(r)]
    require(all(lo <= v <= hi for v, _, _ in values), "mg_i: a collision strength outside the stated range")
    a, b = cs.ints("smallest_at"), cs.ints("largest_at")
    require_equal(sorted((p, m) for v, p, m in values if v == lo), [((a[0], a[1]), a[2])], "mg_i: smallest")
    require_equal(sorted((p, m) for v, p, m in values if v == hi), [((b[0], b[1]), b[2])], "mg_i: largest")
    digits = cs.int("digits")
    require(all(float(f"{v:.{digits - 1}e}") == v for v, _, _ in values), "mg_i: too many digits")
    require(all(all(x < y for x, y in zip(r, r[1:])) for r in rows.values()), "mg_i: a row that does not rise")
    return T


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

H_EV = 4.135667696e-15          # Planck constant, eV s
# Kramers' threshold cross section of a hydrogenic level per unit effective quantum number (cm2):
# where an excited term's threshold is not stated its table starts there (the stated 3s3p 1Po
# threshold, several times Kramers', is that term's own and no guide to the others).
KRAMERS_THRESHOLD = 7.907e-18
# pi e^2 / (m c): the integral over frequency of a cross section of oscillator strength 1 (cm2 Hz).
PI_E2_MC = 0.026540
# Thomas-Reiche-Kuhn: the continuum of the two valence electrons holds less than their number.
VALENCE_SUM = 1.9


def cross_section_layout(ps):
    """{k: dict(N, first, lowest, lowest_column, windows, twice)} of every table."""
    out = {}
    for v in ps.all("table"):
        out[int(v[0])] = dict(N=int(v[1]), first=float(v[2]), lowest=float(v[3]), lowest_column=int(v[4]),
                              windows=int(v[5]), twice=v[6] == "1")
    return out


def window_edges(ps, layout):
    """[(nu_a, nu_b)] of every table with windows: entry 23's for entries 23 to 38 and entry 39's
    for 39 on, the first window of the tables that also repeat a column opening higher (spread
    evenly over the stated interval), as the stated ranges allow."""
    w = {int(v[0]): [(float(v[a]), float(v[a + 1])) for a in range(1, len(v), 2)] for v in ps.all("windows")}
    lo, hi = (float(x) for x in ps.one("high_first_window"))
    high = [k for k in sorted(layout) if layout[k]["twice"] and layout[k]["lowest_column"] < 0 or k == 61]
    high = [k for k in high if k != 63]
    out = {}
    for k, t in layout.items():
        if not t["windows"]:
            continue
        edges = list(w[23] if k < 39 else w[39])
        require_equal(len(edges), t["windows"], f"mg_i: windows of table {k}")
        if k in high:
            a = lo + (hi - lo) * high.index(k) / (len(high) - 1)
            edges[0] = (float(f"{a:.7g}"), edges[0][1])
        out[k] = edges
    return out


def grid_points(first, knots, lowest, fixed, D, adjacent):
    """D frequencies falling strictly from `first` to `lowest` that pass through every knot
    frequency; `fixed` {knot: grid index} pins some knots' places and each pair in `adjacent`
    (a window's edges) stands in neighbouring places; the other points are shared among the gaps
    by their length in log frequency."""
    marks = sorted(set([first, lowest] + list(knots)), reverse=True)
    index = {first: 0, lowest: D - 1}
    index.update(fixed)
    tied = {a: b for a, b in adjacent}
    pinned = [m for m in marks if m in index]
    for m0, m1 in zip(pinned, pinned[1:]):
        i0, i1 = index[m0], index[m1]
        span = marks[marks.index(m0):marks.index(m1) + 1]
        gaps = list(zip(span, span[1:]))
        free = [q for q, (a, b) in enumerate(gaps) if tied.get(a) != b]
        steps = [1] * len(gaps)
        extra = (i1 - i0) - len(gaps)
        require(extra >= 0, "mg_i: too few points between pinned frequencies")
        whole = largest_remainder(extra, [math.log(gaps[q][0] / gaps[q][1]) for q in free])
        for q, n in zip(free, whole):
            steps[q] += n
        at = i0
        for (a, b), n in zip(gaps, steps):
            index[a] = at
            at += n
        index[m1] = at
    grid = []
    seq = sorted((i, m) for m, i in index.items())
    for (i0, m0), (i1, m1) in zip(seq, seq[1:]):
        for c in range(i0, i1):
            grid.append(m0 * (m1 / m0) ** ((c - i0) / (i1 - i0)))
    grid.append(seq[-1][1])
    grid = [float(f"{x:.7g}") for x in grid]
    for m, i in index.items():
        grid[i] = m
    require(all(a > b for a, b in zip(grid, grid[1:])), "mg_i: frequencies do not fall")
    return grid, index


def background(facts, E, k, nu, anchor, p):
    """Threshold power law sigma_th (nu_th / nu)^p through the anchor (frequency, value)."""
    nu_a, s_a = anchor
    return s_a * (nu_a / nu) ** p


def verner_shape(nu):
    """The ground state's cross section by the fit of Verner et al. (1996) (cm2), its analytic
    form continued past the fit's upper end and held at its threshold value below it."""
    fit = real.verner_fit(UNIT)
    E = max(H_EV * nu, fit["Eth"])
    x = E / fit["E0"] - fit["y0"]
    y = math.sqrt(x * x + fit["y1"] ** 2)
    F = ((x - 1) ** 2 + fit["yw"] ** 2) * y ** (0.5 * fit["P"] - 5.5) * (1 + math.sqrt(y / fit["ya"])) ** (-fit["P"])
    return fit["s0"] * F * 1e-18


def cross_sections(facts, E, g):
    ps = facts.keyed("cross_sections")
    layout = cross_section_layout(ps)
    windows = window_edges(ps, layout)
    columns = {}
    for v in ps.all("column"):
        columns.setdefault(int(v[0]), {})[int(v[1])] = (float(v[2]), float(v[3]))
    I = facts.scalars["I"]
    R = rydberg_constant(facts.scalars["M"])
    shared = ps.ints("shared")
    nstar = {k: effective_n(I - E[k], R) for k in layout}
    # Exponent from the stated end points of the tables that state both.
    both = [k for k in columns if 0 in columns[k] and layout[k]["N"] - 1 in columns[k]]
    expo = {k: math.log(columns[k][layout[k]["N"] - 1][1] / columns[k][0][1])
            / math.log(columns[k][0][0] / columns[k][layout[k]["N"] - 1][0]) for k in both}
    p_mean = sum(expo.values()) / len(expo)
    s_lo, s_hi = (float(x) for x in ps.one("sigma_range"))
    k_max, c_max = [(k, c) for k, cs in columns.items() for c, (_, v) in cs.items() if v == s_hi][0]
    # Photoexcitation of the core: the Mg II 3s - 3p line seen by an excited Mg I electron as an
    # autoionizing resonance at the stated largest value's frequency, as strong as the line.
    nu_core = columns[k_max][c_max][0]
    core_f = real.oscillator_strength("mg_ii", "LS_Ne_3s_2S", "LS_Ne_3p_2Po")[0]
    # The stray last columns of two tables: the first is another table's column 0.
    table_of = [-1] * facts.K
    tables, info = [], {}
    for k in sorted(layout):
        t = layout[k]
        if k in shared[1:]:
            table_of[k] = table_of[shared[0]]
            continue
        N, W = t["N"], t["windows"]
        stray = t["lowest_column"] >= 0
        D = N - 2 * W - (1 if t["twice"] else 0) - (1 if stray else 0)
        knots, fixed = [], {}
        for a, b in windows.get(k, []):
            knots += [a, b]
        # Stated columns inside the table pin their frequencies (and, before any repeated
        # column, their places).
        for c, (nu, _) in columns.get(k, {}).items():
            if c in (0, N - 1) or (stray and c >= N - 2):
                continue
            before = sum(1 for a, _ in windows.get(k, []) if a > nu)
            if k in windows and any(nu in (a, b) for a, b in windows[k]):
                fixed[nu] = c - 2 * sum(1 for a, _ in windows[k] if a > nu)
            else:
                knots.append(nu)
                fixed[nu] = c - 2 * before - (1 if t["twice"] and before else 0)
        # Values: the threshold power law, with the core-excitation resonance where the table
        # reaches it, anchored on the stated points.
        anchor = (t["lowest"], KRAMERS_THRESHOLD * nstar[k])
        p = p_mean
        if k in both:
            anchor, p = columns[k][N - 1], expo[k]
        resonance = None
        if k == k_max:
            # The table of the stated largest value holds it as the core resonance's peak; its
            # area is the core line's strength, within what the sum rule of the two valence
            # electrons leaves beside the background.
            h = s_hi * 0.999
            nu_a, s_a = anchor
            f_bg = s_a * nu_a / (p - 1) * (1 - (nu_a / t["first"]) ** (p - 1)) / PI_E2_MC
            area = max(min(core_f, VALENCE_SUM - f_bg), 0.1 * core_f)
            w = area * PI_E2_MC / (math.pi * h)
            resonance = (h, w)
            # Points close around the line, so that the table keeps its area.
            cluster = [float(f"{nu_core + side * w * m:.7g}") for side in (-1, 1) for m in (0.5, 1, 2, 4, 8, 16)]
            knots += [x for x in cluster if x not in knots] + ([] if nu_core in knots else [nu_core])
        grid, where = grid_points(t["first"], knots, t["lowest"], fixed, D, windows.get(k, []))
        info[k] = dict(grid=grid, anchor=anchor, p=p, resonance=resonance)
        tables.append(None)
        table_of[k] = len(tables) - 1
        info[k]["t"] = table_of[k]
    for k in shared[1:]:
        table_of[k] = table_of[shared[0]]
    # Tables whose high end another table's stray column states: the background through it.
    strays = {k: columns[k][layout[k]["N"] - 1] for k in layout if layout[k]["lowest_column"] >= 0}
    for k, (nu, v) in strays.items():
        owner = [m for m in layout if layout[m]["first"] == nu]
        for m in owner + [k]:
            lo_nu, lo_s = info[m]["anchor"]
            info[m]["p"] = math.log(lo_s / v) / math.log(nu / lo_nu)
    peak = {}
    for k in info:
        grid = info[k]["grid"]
        if k == 0 and real.verner_fit(UNIT) is not None:
            # The ground term: the published fit (its stated end points are set below).
            bg = [verner_shape(nu) for nu in grid]
        else:
            bg = [background(facts, E, k, nu, info[k]["anchor"], info[k]["p"]) for nu in grid]
        if info[k]["resonance"] is not None:
            # Multiplying the background, so that far from the line the table keeps its own course.
            h, w = info[k]["resonance"]
            at = background(facts, E, k, nu_core, info[k]["anchor"], info[k]["p"])
            bg = [b * (1.0 + (h / at) / (1.0 + ((nu - nu_core) / w) ** 2)) for b, nu in zip(bg, grid)]
        peak[k] = bg
    out = []
    for k in sorted(info):
        t = layout[k]
        grid, sig_row = info[k]["grid"], [sig(v, 4) for v in peak[k]]
        nu_row, s_row = [], []
        opens = {a for a, _ in windows.get(k, [])}
        closes = {b for _, b in windows.get(k, [])}
        first_open = max(opens) if opens else None
        for nu, v in zip(grid, sig_row):
            if nu in closes:
                nu_row += [nu]
                s_row += [0.0]
            nu_row.append(nu)
            s_row.append(v)
            if t["twice"] and nu == first_open:
                nu_row.append(nu)
                s_row.append(v)
            if nu in opens:
                nu_row.append(nu)
                s_row.append(0.0)
        if t["lowest_column"] >= 0:
            nu, v = columns[k][t["N"] - 1]
            nu_row.append(nu)
            s_row.append(v)
        for c, (nu, v) in columns.get(k, {}).items():
            require_equal(nu_row[c], nu, f"mg_i: frequency of table {k} column {c}")
            s_row[c] = v
        # A table whose column 0 another table's stray column repeats takes its value.
        for m, (nu, v) in strays.items():
            if nu_row[0] == nu:
                s_row[0] = v
        out.append((k, nu_row, s_row))
    # The stated smallest value: a Cooper minimum in its table, at the column of the smallest
    # background value.
    k_min = ps.int("smallest_in")
    for k, nu_row, s_row in out:
        if k == k_min:
            c = min((c for c in range(len(s_row) - 1) if s_row[c] > 0), key=lambda c: (s_row[c], c))
            s_row[c] = s_lo
    by_k = {k: (nu_row, s_row) for k, nu_row, s_row in out}
    tables = [by_k[k] for k in sorted(info)]
    return table_of, tables


def check_cross_sections(facts, E, table_of, tables):
    ps = facts.keyed("cross_sections")
    layout = cross_section_layout(ps)
    K, I = facts.K, facts.scalars["I"]
    require_equal([k for k in range(K) if table_of[k] < 0], ps.ints("empty"), "mg_i: entries without a table")
    shared = ps.ints("shared")
    require_equal(len({table_of[k] for k in shared}), 1, "mg_i: the 3Po levels share one table")
    require_equal(len({(tuple(a), tuple(b)) for a, b in tables}), len(tables), "mg_i: tables pairwise different")
    require_equal(sum(len(a) for a, _ in tables), ps.int("stored_columns"), "mg_i: stored columns")
    require_equal(sum(len(tables[t][0]) for t in table_of if t >= 0), ps.int("columns"), "mg_i: columns")
    nus = [x for a, _ in tables for x in a]
    vals = [x for _, b in tables for x in b if x != 0.0]
    require_equal((min(nus), max(nus)), tuple(float(x) for x in ps.one("nu_range")), "mg_i: range of frequencies")
    require_equal((min(vals), max(vals)), tuple(float(x) for x in ps.one("sigma_range")), "mg_i: range of cross sections")
    require(all(float(f"{x:.6e}") == x for x in nus), "mg_i: a frequency with more than seven digits")
    require(all(x > 0 and float(f"{x:.3e}") == x for x in vals), "mg_i: a cross section with more than four digits")
    require_equal(sum(1 for _, b in tables for x in b if x == 0.0), ps.int("zeros"), "mg_i: zero cross sections")
    for v in ps.all("column"):
        nu, s = tables[table_of[int(v[0])]]
        require_equal((nu[int(v[1])], s[int(v[1])]), (float(v[2]), float(v[3])), f"mg_i: column {v[:2]}")
    ratios = {}
    for k, t in layout.items():
        nu, s = tables[table_of[k]]
        N = t["N"]
        require_equal((len(nu), nu[0]), (N, t["first"]), f"mg_i: size and column 0 of table {k}")
        last = N - 1 if t["lowest_column"] < 0 else t["lowest_column"]
        require_equal((last, nu[last]), (N - 1 if t["lowest_column"] < 0 else t["lowest_column"], t["lowest"]),
                      f"mg_i: lowest frequency of table {k}")
        body = nu[:last + 1]
        require_equal(min(nu), t["lowest"], f"mg_i: lowest frequency of table {k}")
        if t["lowest_column"] >= 0:
            require(nu[-1] > nu[0], "mg_i: the stray last column of table %d lies above column 0", k)
        zeros = [c for c in range(N) if s[c] == 0.0]
        runs = [c for c in zeros if c + 1 < N and s[c + 1] == 0.0]
        require_equal(len(runs), t["windows"], f"mg_i: windows of table {k}")
        require_equal(len(zeros), 2 * t["windows"], f"mg_i: zero columns of table {k}")
        for c in runs:
            require(nu[c - 1] == nu[c] > nu[c + 1] == nu[c + 2] and s[c - 1] > 0 and s[c + 2] > 0,
                    "mg_i: window of table %d at column %d", k, c)
        equal = [c for c in range(last) if body[c] == body[c + 1]]
        allowed = {c - 1 for c in runs} | {c + 1 for c in runs}
        if t["twice"]:
            c = runs[0] - 2
            require_equal((nu[c], s[c]), (nu[c + 1], s[c + 1]), f"mg_i: repeated column of table {k}")
            allowed.add(c)
        require(all(c in allowed for c in equal), "mg_i: a repeated frequency in table %d", k)
        require(all(body[c] >= body[c + 1] for c in range(last)), "mg_i: frequencies of table %d rise", k)
        if not t["windows"]:
            require(all(body[c] > body[c + 1] for c in range(last)), "mg_i: frequencies of table %d do not fall strictly", k)
        ratios[k] = t["lowest"] / ((I - E[k]) / H_EV)
    lo, hi = (float(x) for x in ps.one("threshold_ratio"))
    require_equal((round(min(ratios.values()), 4), round(max(ratios.values()), 4)), (lo, hi), "mg_i: threshold ratios")


def generate(out):
    facts = ion.Facts(UNIT)
    E = ion.levels(facts)
    g = facts.weights()
    check_levels(facts, E, g)
    stored, f_source = oscillator_strengths(facts, E, g)
    check_f(facts, stored)
    f = {(i, j): v for i, j, v in stored}
    rows, row_source = collision_strengths(facts, E, g, f)
    T = check_collisions(facts, rows)
    table_of, sigma = cross_sections(facts, E, g)
    check_cross_sections(facts, E, table_of, sigma)
    ion.write(out, ion.IonTables(facts, E, g, None, ion.cooling(facts), f={"f_KK": stored},
                                 collisions={p: ("T", r) for p, r in rows.items()}, grids={"T": T},
                                 sigma=(table_of, sigma)))
