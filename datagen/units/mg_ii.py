"""Mg II (singly ionized magnesium): 43 terms of one electron outside the neon core.

Stated values come from inputs/mg_ii.txt and are kept exactly. Open values come from the published
data of inputs/real/mg_ii/ where they reach (NIST multiplet oscillator strengths, the explicit
photoionization tables of the RH model atom, the published cooling column), and otherwise from
one-electron models: Coulomb-approximation oscillator strengths on the stated energies, the
cross-section shape of the highest published s term for the other s terms and power laws between
the stated end points for the rest, and Van Regemorter collision strengths calibrated on the
stated rows. Every stated constraint is checked here after
rounding, and a failed check fails the build.
"""
import math

from lib import ion, real
from lib.coulomb import member_f, orbital_l, series_f, term_energy, term_name
from lib.check import require, require_equal
from lib.collision import K_B, exp_e1
from lib.levels import rydberg_constant
from lib.oscillator import band_of, meet_band_counts
from lib.photoionization import sig

UNIT = "mg_ii"
# Net charge of the Mg III core that the outer electron sees, and the radius (bohr) inside which
# the Coulomb-approximation integrand is cut: about the extent of the neon-like core's 2p shell.
CORE_CHARGE = 2.0
CORE_RADIUS = 1.0
# Edges of the decade bands of the stated oscillator-strength counts.
F_BANDS = (1e-3, 1e-2, 1e-1, 1.0)


# ----------------------------------------------------------------------------------------------
# Terms, energies, weights

def check_levels(facts, E, g):
    lv = facts.keyed("levels")
    require(all(a < b for a, b in zip(E, E[1:])), "mg_ii: energies must rise strictly")
    require(E[-1] < facts.scalars["I"], "mg_ii: the highest term must lie below I")
    require_equal(sum(g), float(lv.int("g_sum")), "mg_ii: sum of the statistical weights")


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def dipole_pairs(facts):
    """Pairs i < j whose outer electrons are s and p, p and d, or d and f (merged members and
    g, h, i electrons have none)."""
    out = []
    for i in range(facts.K):
        for j in range(i + 1, facts.K):
            if facts.terms[i].merged or facts.terms[j].merged:
                continue
            if {orbital_l(facts, i), orbital_l(facts, j)} in ({0, 1}, {1, 2}, {2, 3}):
                out.append((i, j))
    return out


def multiplet_f(facts, E, g, i, j):
    """Absorption oscillator strength of the LS multiplet of the terms of members i < j:
    (value, source). NIST's multiplet where its lines cover every J pair; otherwise the Coulomb
    approximation on the stated energies."""
    found = real.oscillator_strength(UNIT, term_name(facts, i), term_name(facts, j))
    if found is not None:
        return found[0], "NIST"
    f = series_f(facts, E, g, i, j, CORE_CHARGE, CORE_RADIUS, rydberg_constant(facts.scalars["M"]))
    return f, "Coulomb approximation"


def oscillator_strengths(facts, E, g):
    """{(i, j): f} and {(i, j): source}. A level of a term takes the whole multiplet's f upward (so
    the two 4p rows agree) and its share g_J / g_term of the lower term's f (the stated 4p
    columns); the stated entries and the stated empty pairs stand as given; the band counts are
    met by moving the fewest values just across a band edge."""
    fs = facts.keyed("oscillator_strengths")
    digits = fs.int("digits")
    stated = {(int(a), int(b)): float(v) for a, b, v in fs.all("value")}
    z = fs.ints("zero")
    empty = {(z[a], z[a + 1]) for a in range(0, len(z), 2)}
    R = rydberg_constant(facts.scalars["M"])
    # The stated extremes bound every other value.
    bounds = tuple(float(v) for v in fs.one("range"))
    f, source = {}, {}
    for p in dipole_pairs(facts):
        if p in empty:
            continue
        if p in stated:
            f[p], source[p] = stated[p], "stated"
            continue
        f[p], source[p] = member_f(facts, UNIT, *p, lambda a, b: series_f(facts, E, g, a, b, CORE_CHARGE, CORE_RADIUS, R),
                                   digits, bounds)
    bands = [int(c) for c in fs.one("bands")]
    f, moved = meet_band_counts(f, F_BANDS, bands, set(stated), digits)
    for p in moved:
        source[p] += ", moved across a band edge"
    return f, source


def check_f(facts, f):
    fs = facts.keyed("oscillator_strengths")
    K = facts.K
    require_equal(len(f), fs.int("count"), "mg_ii: oscillator strengths stored")
    require(all(i < j for i, j in f), "mg_ii: an oscillator strength off the upper triangle")
    rule = set(dipole_pairs(facts))
    z = fs.ints("zero")
    empty = {(z[a], z[a + 1]) for a in range(0, len(z), 2)}
    require_equal(set(f), rule - empty, "mg_ii: filled cells")
    counts = fs.ints("row_counts")
    want = {counts[a]: counts[a + 1] for a in range(0, len(counts), 2)}
    have = {i: sum(1 for p in f if p[0] == i) for i in range(K)}
    require_equal({i: c for i, c in have.items() if c}, want, "mg_ii: entries per row")
    for a, b, v in fs.all("value"):
        require_equal(f[(int(a), int(b))], float(v), f"mg_ii: f({a}, {b})")
    split = fs.int("split")
    for j in range(K):
        if j != split:
            require_equal(f.get((4, j)), f.get((5, j)), f"mg_ii: the 4p rows at column {j}")
    lo, hi = (float(v) for v in fs.one("range"))
    values = list(f.values())
    require(all(lo <= v <= hi for v in values), "mg_ii: an oscillator strength outside the stated range")
    require_equal([p for p, v in f.items() if v == hi], [tuple(fs.ints("largest"))], "mg_ii: the largest entry")
    require_equal([p for p, v in f.items() if v == lo], [tuple(fs.ints("smallest"))], "mg_ii: the smallest entry")
    digits = fs.int("digits")
    require(all(float(f"{v:.{digits - 1}e}") == v for v in values), "mg_ii: more significant digits than stated")
    have = [0] * (len(F_BANDS) + 1)
    for v in values:
        have[band_of(v, F_BANDS)] += 1
    require_equal(have, [int(c) for c in fs.one("bands")], "mg_ii: entries per decade band")


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

H_EV = 4.135667696e-15          # Planck constant, eV s


def stated_tables(ps):
    """{k: (N, nu_first, nu_last, sigma_first, sigma_last, sigma_smallest, sigma_largest)}."""
    return {int(v[0]): (int(v[1]),) + tuple(float(x) for x in v[2:]) for v in ps.all("table")}


def ground_grid(ps):
    """The ground table's frequencies: equal steps between the stated knots, at six digits."""
    knots = ps.one("ground_knots")
    knots = [(int(knots[a]), float(knots[a + 1])) for a in range(0, len(knots), 2)]
    out = []
    for (c0, v0), (c1, v1) in zip(knots, knots[1:]):
        out += [sig(v0 + (v1 - v0) * (c - c0) / (c1 - c0), 6) for c in range(c0, c1)]
    return out + [knots[-1][1]]


def log_grid(first, last, n):
    return [sig(math.exp(math.log(first) + (math.log(last) - math.log(first)) * c / (n - 1)), 6)
            for c in range(n)]


def loglog(x, xs, ys):
    """Log-log interpolation in an ascending table, extended by its end slopes."""
    lx = math.log(x)
    X = [math.log(v) for v in xs]
    Y = [math.log(v) for v in ys]
    a = 0 if lx <= X[0] else len(X) - 2 if lx >= X[-1] else max(m for m in range(len(X) - 1) if X[m] <= lx)
    return math.exp(Y[a] + (Y[a + 1] - Y[a]) * (lx - X[a]) / (X[a + 1] - X[a]))


def cross_section_shape(facts, k, template):
    """(function of frequency, source) for term k: its published table where there is one, else,
    for an s term (whose table peaks inside), the published table of the highest s term with one
    at the same photon energy in units of the threshold, and for the others a power law."""
    found = real.cross_section(UNIT, facts.names[k])
    if found is not None:
        e, s = found
        return (lambda nu: loglog(H_EV * nu, e, s)), "RH model atom"
    if orbital_l(facts, k) != 0:
        # Without a published table: a power law between the stated end points, rising toward
        # threshold like a hydrogenic continuum.
        return (lambda nu: 1.0), "threshold power law"
    k0 = template[orbital_l(facts, k)]
    e, s = real.cross_section(UNIT, facts.names[k0])
    I = facts.scalars["I"]
    E = ion.levels(facts)
    scale = (I - E[k0]) / (I - E[k])
    return (lambda nu: loglog(H_EV * nu * scale, e, s)), "series scaling of the RH model atom"


def anchored(shape, grid, first, last, peak=None):
    """The shape on the grid, tilted in log-log to pass through the stated end values; with a
    stated peak, raised inside by a smooth bump (zero at both ends) until its largest value is
    the peak."""
    x0, x1 = math.log(grid[-1]), math.log(grid[0])
    t = [(math.log(nu) - x0) / (x1 - x0) for nu in grid]
    base = [math.log(shape(nu)) for nu in grid]
    a = math.log(last) - base[-1]
    b = math.log(first) - base[0] - a
    y = [v + a + b * u for v, u in zip(base, t)]
    if peak is not None:
        for _ in range(20):
            m = max(range(1, len(y) - 1), key=lambda c: y[c])
            tm = t[m]
            bump = [u * (1 - u) / (tm * (1 - tm)) for u in t]
            c = math.log(peak) - y[m]
            y = [v + c * w for v, w in zip(y, bump)]
            if abs(c) < 1e-12:
                break
    return [math.exp(v) for v in y]


def cross_sections(facts):
    """(entry of each term, [(frequencies, cross sections)]) in stored order (descending
    frequency), and the source of each table."""
    ps = facts.keyed("cross_sections")
    stated = stated_tables(ps)
    shared = ps.ints("shared")
    # The highest member of each series that has a published table.
    template = {}
    for k in range(facts.K):
        if not facts.terms[k].merged and real.cross_section(UNIT, facts.names[k]) is not None:
            template[orbital_l(facts, k)] = k
    table_of = [-1] * facts.K
    tables, sources = [], []
    for k in sorted(stated):
        if k in shared[1:]:
            table_of[k] = table_of[shared[0]]
            continue
        N, nu0, nu1, s0, s1, smin, smax = stated[k]
        l = orbital_l(facts, k)
        if k == 0:
            grid = ground_grid(ps)
            sigma = [float(v) for v in ps.one("ground_sigma")]
            source = "stated"
        else:
            grid = log_grid(nu0, nu1, N)
            shape, source = cross_section_shape(facts, k, template)
            peak = smax if l == 0 else None
            sigma = [sig(v, 3) for v in anchored(shape, grid, s0, s1, peak)]
            sigma[0], sigma[-1] = s0, s1
            if peak is not None:
                m = max(range(1, N - 1), key=lambda c: sigma[c])
                sigma = [min(v, sig(smax * 0.99, 3)) for v in sigma]
                sigma[m] = smax
            elif k != 1:
                # Strictly rising toward threshold: a step that rounding flattened takes the
                # next digit.
                for c in range(1, N):
                    if sigma[c] <= sigma[c - 1]:
                        sigma[c] = sig(sigma[c - 1] * 1.01, 3)
                        require(sigma[c] < s1 or c == N - 1, "mg_ii: cannot keep table %d rising", k)
        table_of[k] = len(tables)
        tables.append((grid, sigma))
        sources.append(source)
    for k in shared[1:]:
        table_of[k] = table_of[shared[0]]
    return table_of, tables, sources


def rises(row):
    return all(a < b for a, b in zip(row, row[1:]))


def check_cross_sections(facts, E, table_of, tables):
    ps = facts.keyed("cross_sections")
    stated = stated_tables(ps)
    K, I = facts.K, facts.scalars["I"]
    require_equal([k for k in range(K) if table_of[k] < 0], ps.ints("empty"), "mg_ii: entries without a table")
    require_equal(len(tables), ps.int("distinct"), "mg_ii: distinct tables")
    require_equal(len({(tuple(a), tuple(b)) for a, b in tables}), len(tables), "mg_ii: tables pairwise different")
    shared = ps.ints("shared")
    require_equal(len({table_of[k] for k in shared}), 1, "mg_ii: the 4p levels share one table")
    require_equal(sum(len(tables[t][0]) for t in table_of if t >= 0), ps.int("columns"), "mg_ii: columns")
    nu_lo, nu_hi = (float(v) for v in ps.one("nu_range"))
    s_lo, s_hi = (float(v) for v in ps.one("sigma_range"))
    all_nu = [x for nu, _ in tables for x in nu]
    all_s = [x for _, s in tables for x in s]
    require_equal((min(all_nu), max(all_nu)), (nu_lo, nu_hi), "mg_ii: range of frequencies")
    require_equal((min(all_s), max(all_s)), (s_lo, s_hi), "mg_ii: range of cross sections")
    require(all(float(f"{x:.5e}") == x for x in all_nu), "mg_ii: a frequency with more than six digits")
    require(all(x > 0 and float(f"{x:.2e}") == x for x in all_s), "mg_ii: a cross section with more than three digits")
    margins, ratios = {}, {}
    for k, (N, nu0, nu1, s0, s1, smin, smax) in stated.items():
        nu, s = tables[table_of[k]]
        require_equal((len(nu), nu[0], nu[-1], s[0], s[-1], min(s), max(s)), (N, nu0, nu1, s0, s1, smin, smax),
                      f"mg_ii: table {k}")
        require(all(a > b for a, b in zip(nu, nu[1:])), "mg_ii: frequencies of table %d do not fall", k)
        l = orbital_l(facts, k)
        if l == 0:
            require(max(s[0], s[-1]) < smax, "mg_ii: s table %d must peak inside", k)
        elif k == 1:
            require(not rises(s) and s.index(max(s)) == N - 1, "mg_ii: the 3p table's course")
        else:
            require(rises(s), "mg_ii: table %d must rise toward threshold", k)
        threshold = I - E[k]
        require(H_EV * nu[-1] < threshold, "mg_ii: table %d reaches above its threshold", k)
        margins[k] = round(threshold - H_EV * nu[-1], 3)
        ratios[k] = round(nu[-1] / (threshold / H_EV), 3)
    m = ps.one("threshold_margin")
    require_equal((min(margins.values()), max(margins.values())), (float(m[1]), float(m[3])), "mg_ii: threshold margins")
    require_equal((min(margins, key=margins.get), max(margins, key=margins.get)), (int(m[0]), int(m[2])),
                  "mg_ii: tables of the least and most threshold margin")
    r = ps.one("threshold_ratio")
    require_equal((min(ratios.values()), max(ratios.values())), (float(r[1]), float(r[3])), "mg_ii: threshold ratios")
    require_equal((min(ratios, key=ratios.get), max(ratios, key=ratios.get)), (int(r[0]), int(r[2])),
                  "mg_ii: tables of the least and most threshold ratio")
    steps = {float(v) for v in ps.one("ground_step_sizes")}
    nu = tables[table_of[0]][0]
    require(all(round(a - b, -8) in steps for a, b in zip(nu, nu[1:])), "mg_ii: steps of the ground table")


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def collision_layout(cs):
    """{cell: cell whose row it takes} of every filled cell (itself for a row of its own)."""
    last = cs.int("last")
    skip = tuple(cs.ints("skip"))
    cells = {(i, j): (i, j) for i in range(last + 1) for j in range(i + 1, last + 1) if (i, j) != skip}
    a, b, *rows = cs.ints("shared_upper")
    for i in rows:
        cells[(i, b)] = (i, a)
    a, b, *cols = cs.ints("shared_lower")
    for j in cols:
        cells[(b, j)] = (a, j)
    return cells


def course(row):
    if all(x < y for x, y in zip(row, row[1:])):
        return "rise"
    if all(x > y for x, y in zip(row, row[1:])):
        return "fall"
    return "neither"


def dipole(facts, i, j):
    return facts.terms[i].odd != facts.terms[j].odd and abs(orbital_l(facts, i) - orbital_l(facts, j)) == 1


def van_regemorter_ion(facts, E, g, i, j, temperatures):
    """Van Regemorter's Upsilon for an ion: (8 pi / sqrt 3) (Ry / dE) g_i f g(y) with the ion
    Gaunt factor max(0.2, 0.276 exp(y) E1(y)), f the physical multiplet's (also for the pairs
    whose stored entry stays empty)."""
    R = rydberg_constant(facts.scalars["M"])
    dE = term_energy(facts, E, g, j) - term_energy(facts, E, g, i)
    f, _ = multiplet_f(facts, E, g, i, j)
    pref = 8.0 * math.pi / math.sqrt(3.0) * (R / dE) * g[i] * f
    return [pref * max(0.2, 0.276 * exp_e1(dE / (K_B * T))) for T in temperatures]


def resonance_peak(temperatures, t_peak):
    """Maxwellian average of a narrow resonance at k t_peak above threshold, peak 1 at t_peak."""
    return [(t_peak / T) * math.exp(1.0 - t_peak / T) for T in temperatures]


RESONANCE_T = 5000.0


def collision_strengths(facts, E, g):
    """{cell: row} of every filled cell and {cell: source}. Stated rows as given. Dipole pairs:
    Van Regemorter scaled at each temperature by the median ratio of the stated dipole rows,
    plus the non-dipole background; other pairs: the background alone, c g_i g_j / (g_i + g_j)
    (n*_i n*_j)^2 (T / 1e4 K)^alpha (orbital areas), c and alpha from the stated non-dipole
    row. Near-threshold resonances (a Maxwellian-averaged peak at 5000 K) are added to the
    weakest rows of the courses that the stated counts have too many of."""
    cs = facts.keyed("collision_strengths")
    T = [float(x) for x in cs.one("grid")]
    digits = cs.int("digits")
    layout = collision_layout(cs)
    own = sorted({v for v in layout.values()})
    stated = {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("cell")}
    I, R = facts.scalars["I"], rydberg_constant(facts.scalars["M"])
    nstar = [CORE_CHARGE * math.sqrt(R / (I - term_energy(facts, E, g, k))) for k in range(facts.K)]
    allowed_stated = [p for p in own if p in stated and dipole(facts, *p)]
    other_stated = [p for p in own if p in stated and not dipole(facts, *p)]
    require(allowed_stated and other_stated, "mg_ii: stated rows do not calibrate the collision models")
    vr = {p: van_regemorter_ion(facts, E, g, *p, T) for p in allowed_stated}
    scale = []
    for m in range(len(T)):
        ratios = sorted(stated[p][m] / vr[p][m] for p in allowed_stated)
        n = len(ratios)
        scale.append((ratios[(n - 1) // 2] + ratios[n // 2]) / 2)

    def gf(i, j):
        return g[i] * g[j] / (g[i] + g[j]) * (nstar[i] * nstar[j]) ** 2

    (i0, j0) = other_stated[0]
    row0 = stated[(i0, j0)]
    alpha = math.log(row0[-1] / row0[0]) / math.log(T[-1] / T[0])
    c = row0[T.index(1e4)] / gf(i0, j0)

    rows, source = {}, {}
    for p in own:
        if p in stated:
            rows[p], source[p] = stated[p], "stated"
            continue
        i, j = p
        if dipole(facts, i, j):
            direct = van_regemorter_ion(facts, E, g, i, j, T)
            rows[p] = [s * d + c * gf(i, j) for s, d in zip(scale, direct)]
            source[p] = "Van Regemorter"
        else:
            rows[p] = [c * gf(i, j) * (t / 1e4) ** alpha for t in T]
            source[p] = "background"
    # Courses: the stated counts of rising, falling and other rows.
    want = dict(zip(("rise", "fall", "neither"), (int(x) for x in cs.one("courses"))))
    have = {name: [p for p in own if course([sig(v, digits) for v in rows[p]]) == name] for name in want}
    bump = resonance_peak(T, RESONANCE_T)
    for name in ("rise", "fall"):
        extra = len(have[name]) - want[name]
        require(extra >= 0, "mg_ii: too few %s rows in the model", name)
        free = sorted((p for p in have[name] if p not in stated), key=lambda p: (rows[p][T.index(1e4)], p))
        for p in free[:extra]:
            for a in (0.25, 0.5, 1.0, 2.0, 4.0):
                row = [v * (1.0 + a * b) for v, b in zip(rows[p], bump)]
                if course([sig(v, digits) for v in row]) == "neither":
                    break
            rows[p] = row
            source[p] += ", resonance"
    lo, hi = (float(v) for v in cs.one("range"))
    for p in own:
        rows[p] = [sig(v, digits) for v in rows[p]]
        if p not in stated:
            require(lo < min(rows[p]) and max(rows[p]) < hi, "mg_ii: model row %s outside the stated range", p)
    return {cell: rows[owner] for cell, owner in layout.items()}, source


def check_collisions(facts, rows):
    cs = facts.keyed("collision_strengths")
    layout = collision_layout(cs)
    require_equal(sorted(rows), sorted(layout), "mg_ii: filled collision cells")
    T = [float(x) for x in cs.one("grid")]
    for cell, owner in layout.items():
        require_equal(rows[cell], rows[owner], f"mg_ii: cell {cell} shares the row of {owner}")
    distinct = {tuple(r) for r in rows.values()}
    require_equal(len(distinct), cs.int("distinct"), "mg_ii: distinct collision rows")
    for v in cs.all("cell"):
        require_equal(rows[(int(v[0]), int(v[1]))], [float(x) for x in v[2:]], f"mg_ii: cell {v[:2]}")
    lo, hi = (float(v) for v in cs.one("range"))
    values = [(v, p, m) for p, r in rows.items() for m, v in enumerate(r)]
    require(all(lo <= v <= hi for v, _, _ in values), "mg_ii: a collision strength outside the stated range")
    a = cs.ints("smallest_at")
    b = cs.ints("largest_at")
    require_equal(sorted((p, m) for v, p, m in values if v == lo), [((a[0], a[1]), a[2])], "mg_ii: smallest")
    require_equal(sorted((p, m) for v, p, m in values if v == hi), [((b[0], b[1]), b[2])], "mg_ii: largest")
    digits = cs.int("digits")
    require(all(float(f"{v:.{digits - 1}e}") == v for v, _, _ in values), "mg_ii: too many digits")
    counts = [sum(1 for r in distinct if course(list(r)) == name) for name in ("rise", "fall", "neither")]
    require_equal(counts, [int(x) for x in cs.one("courses")], "mg_ii: rising, falling and other rows")
    return T


def generate(out):
    facts = ion.Facts(UNIT)
    E = ion.levels(facts)
    g = facts.weights()
    check_levels(facts, E, g)
    f, f_source = oscillator_strengths(facts, E, g)
    check_f(facts, f)
    table_of, sigma, sigma_source = cross_sections(facts)
    check_cross_sections(facts, E, table_of, sigma)
    rows, row_source = collision_strengths(facts, E, g)
    T = check_collisions(facts, rows)
    tables = ion.IonTables(facts, E, g, None, ion.cooling(facts), f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                           collisions={p: ("T", r) for p, r in rows.items()}, grids={"T": T},
                           sigma=(table_of, sigma))
    ion.write(out, tables)
