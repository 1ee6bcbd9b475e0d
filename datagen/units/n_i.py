"""N I (neutral nitrogen): 59 terms, level data, oscillator strengths, effective collision
strengths, photoionization cross sections and cooling efficiency.

Stated values come from inputs/n_i.txt and are kept exactly; open values come from the published
data of inputs/real/n_i/ where they cover a value and from the models of lib/ otherwise. Every
stated constraint is checked here after rounding, and a failed check fails the build.
"""
import math

from lib import ion, real
from lib.check import require, require_equal
from lib.collision import (ForbiddenModel, collision_strength_to_rate, rate_to_collision_strength,
                           van_regemorter)
from lib.inputs import index_ranges
from lib.levels import effective_n, rydberg_constant
from lib.oscillator import capped_f, configuration_share, forbidden_factor, high_l, high_l_member_f, lifted_above
from lib.photoionization import kramers_threshold, loglog_interpolate, rounded_log_knot_grid, sig


# ----------------------------------------------------------------------------------------------
# Levels

def check_levels(facts, E, g, n):
    """The stated course of the energies, weights and principal quantum numbers."""
    lv = facts.keyed("levels")
    K, I = facts.K, facts.scalars["I"]
    require(all(a < b for a, b in zip(E, E[1:])), "N I energies must rise strictly with k")
    require(E[-1] < I, "N I energies must lie below I")
    gaps = [E[k + 1] - E[k] for k in range(K - 1)]
    closest = gaps.index(min(gaps))
    require_equal([closest, closest + 1], lv.ints("closest"), "closest neighbours")
    heavier = {int(k): float(v) for k, v in (t.split(":") for t in lv.one("heavier"))}
    irregular = set(lv.ints("irregular"))
    short = set(lv.ints("short"))
    require_equal({k for k, t in enumerate(facts.terms) if t.short}, short, "short-named members")
    for k, t in enumerate(facts.terms):
        if k in short or k in irregular:
            continue
        own = t.term_weight()
        require(own is not None, "%s names no full term", facts.names[k])
        require_equal(g[k], heavier.get(k, float(own)), f"g_K[{k}]")
        require(k not in heavier or heavier[k] > own, "g_K[%d] stated heavier than its term", k)
    lo, hi = lv.ints("weights_even")
    require(all(v % 2 == 0 for v in g) and (min(g), max(g)) == (lo, hi), "N I weights: even, %d to %d", lo, hi)
    require(all(a <= b for a, b in zip(n, n[1:])), "N I principal quantum numbers must not fall with k")


def levels(facts):
    E, g, n = ion.levels(facts), facts.weights(), facts.principal()
    check_levels(facts, E, g, n)
    return E, g, n


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def f_positions(fs):
    """The filled pairs in (i, j) order, each stated row with its count of entries."""
    out = []
    for v in fs.all("pairs"):
        bar = [c for c, x in enumerate(v) if x == "|"]
        lower, upper = index_ranges(v[:bar[0]]), index_ranges(v[bar[0] + 1:bar[1]])
        require_equal(len(upper), int(v[bar[1] + 1]), f"entries of rows {lower}")
        out += [(i, j) for i in lower for j in upper]
    return sorted(out)


def stated_f(fs):
    """Stated values: row 0 in full, single entries, the extremes and the ten largest."""
    out = {}
    for v in fs.all("row"):
        i = int(v[0])
        for a in range(1, len(v), 2):
            out[(i, int(v[a]))] = float(v[a + 1])
    for v in fs.all("entry") + fs.all("largest"):
        out[(int(v[0]), int(v[1]))] = float(v[2])
    for key in ("min", "max"):
        v = fs.one(key)
        out[(int(v[1]), int(v[2]))] = float(v[0])
    return out


def oscillator_strengths(facts, E, heavier):
    """Stated values as given; NIST's multiplet values where both terms are single LS terms that
    NIST lists; Kramers' strengths in effective quantum numbers (LS selection rules applied) for
    the rest. The saturation of the model's strongest lines is the one amplitude left free: it is
    set so that the stated number of values exceeds 1, each below the stated tenth largest."""
    fs = facts.keyed("oscillator_strengths")
    terms, I = facts.terms, facts.scalars["I"]
    R = rydberg_constant(facts.scalars["M"])
    nstar = [effective_n(I - e, R) for e in E]
    positions = f_positions(fs)
    stated = stated_f(fs)
    require(set(stated) <= set(positions), "a stated oscillator strength off the filled pairs")
    found, model = {}, {}
    for i, j in positions:
        if (i, j) in stated:
            continue
        hit = None
        if i not in heavier and j not in heavier:
            hit = real.oscillator_strength("n_i", facts.names[i], facts.names[j])
        if hit is not None:
            found[(i, j)] = hit[0]
        else:
            model[(i, j)] = (terms[i], terms[j], nstar[i], nstar[j])
    f_min = fs.float("min")
    ceiling = min(v for p, v in stated.items() if p in {(int(a[0]), int(a[1])) for a in fs.all("largest")})
    floor = sig(f_min * 1.1, 3)
    above = fs.int("above_one") - sum(1 for v in stated.values() if v > 1.0)

    weak = forbidden_factor(facts.scalars["Z"])

    def ls_weak(p):
        # A stated position that LS coupling gives no line (L changing by more than 1, or S - S)
        # holds a weak line, as an intercombination line would.
        a, b = terms[p[0]].L, terms[p[1]].L
        return weak if a is not None and b is not None and (abs(a - b) > 1 or a == b == 0) else 1.0

    g = facts.weights()
    Z = facts.scalars["Z"]

    def one(p, args, cap):
        # Outer electrons of l >= 2 barely enter the core: their lines are hydrogen's.
        if high_l(terms[p[0]], terms[p[1]], Z):
            return high_l_member_f(terms[p[0]], terms[p[1]], g[p[0]], g[p[1]])
        # From a group of terms each upper term takes its share of the configuration.
        return capped_f(*args, Z, cap) * ls_weak(p) * configuration_share(terms[p[0]], terms[p[1]], g[p[0]], g[p[1]])

    def values(cap):
        out = {p: one(p, args, cap) for p, args in model.items()}
        out.update(found)
        # Below the floor (the stated smallest value stays the only one there) values move just
        # above it in their order.
        out.update(lifted_above(out, floor))
        return {p: min(max(sig(v, 3), floor), sig(ceiling * 0.99, 3)) for p, v in out.items()}

    def count(cap):
        return sum(1 for v in values(cap).values() if v > 1.0)

    lo, hi = 1.0, ceiling
    require(count(hi) >= above, "the model cannot reach the stated count of values above 1")
    for _ in range(60):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if count(mid) < above else (lo, mid)
    out = values(hi)
    out.update(stated)
    origin = {("f_KK", i, j): "stated" if (i, j) in stated else "real" if (i, j) in found else "model" for i, j in out}
    return out, {"real": len(found), "model": len(model), "cap": hi, "origin": origin}


def check_f(f, fs, K):
    positions = f_positions(fs)
    require_equal(sorted(f), positions, "filled oscillator-strength pairs")
    require_equal(len(f), fs.int("count"), "oscillator strengths stored")
    require(all(0 <= i < j < K for i, j in f), "an oscillator strength off the upper triangle")
    values = list(f.values())
    require(all(v > 0 and sig(v, 3) == v for v in values), "oscillator strengths: positive, three digits")
    for key in ("min", "max"):
        v, i, j = fs.one(key)
        extreme = min(values) if key == "min" else max(values)
        require_equal([p for p, x in f.items() if x == extreme], [(int(i), int(j))], f"position of the {key}")
        require_equal(extreme, float(v), f"{key} oscillator strength")
    require_equal(sum(1 for v in values if v > 1.0), fs.int("above_one"), "values above 1")
    top = sorted(f.items(), key=lambda item: -item[1])[:10]
    require_equal([(p, v) for p, v in top], [((int(a[0]), int(a[1])), float(a[2])) for a in fs.all("largest")],
                  "the ten largest oscillator strengths")
    for p, v in stated_f(fs).items():
        require_equal(f[p], v, f"f_KK{p}")
    require_equal(sorted(p for p in f if p[0] == 0), sorted(p for p in stated_f(fs) if p[0] == 0), "row 0 in full")


# ----------------------------------------------------------------------------------------------
# Effective collision strengths
#
# The source gives collision rate coefficients q (cm3 s-1) for each pair; the table stores the
# effective collision strengths they stand for, so that collisional excitation returns N_e q.

def row_shape(row):
    """'rising' (up at every step), 'never' (never up) or 'changing'."""
    steps = [b > a for a, b in zip(row, row[1:])]
    return "rising" if all(steps) else "never" if not any(steps) else "changing"


def collision_rates(facts, E, g, f, cap):
    """The source rows q of every filled cell: the stated ones as given; the others from
    Van Regemorter (dipole pairs, with the pair's oscillator strength) or a model calibrated on the
    stated rows (the rest), turned into rate coefficients. Each model row is then tilted by the
    least power of T that gives it the course its rank among the model rows calls for, so that
    the stated numbers of rising, never rising and turning rows hold; the stated extremes are met
    by scaling the rows that would pass them."""
    cs = facts.keyed("collision_strengths")
    terms, I, Z = facts.terms, facts.scalars["I"], facts.scalars["Z"]
    R = rydberg_constant(facts.scalars["M"])
    nstar = [effective_n(I - e, R) for e in E]
    grid = [float(v) for v in cs.one("grid")]
    C_R = cs.float("rate_constant")
    last = cs.int("last")
    cells = [(i, j) for i in range(last + 1) for j in range(i + 1, last + 1)]
    stated = {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("cell")}
    samples = []
    for (i, j), q in stated.items():
        require(terms[i].odd == terms[j].odd, "stated cell [%d][%d] has a dipole line", i, j)
        ups = rate_to_collision_strength(q, E[j] - E[i], g[i], grid, C_R)
        samples.append((g[i], g[j], nstar[i] * nstar[j], E[j] - E[i], grid, ups))
    forbidden = ForbiddenModel(samples, 1e4)
    log_T = [math.log(T) for T in grid]
    t0 = math.sqrt(grid[0] * grid[-1])

    rows = {}
    for i, j in cells:
        if (i, j) in stated:
            continue
        dE = E[j] - E[i]
        if terms[i].odd != terms[j].odd:
            fij = f.get((i, j)) or capped_f(terms[i], terms[j], nstar[i], nstar[j], Z, cap)
            ups = van_regemorter(dE, g[i], fij, grid, R)
        else:
            ups = forbidden(g[i], g[j], nstar[i] * nstar[j], dE, grid)
        rows[(i, j)] = collision_strength_to_rate(ups, dE, g[i], grid, C_R)

    # Courses: slopes d ln q / d ln T per step; a tilt T^delta adds delta to each.
    def slopes(row):
        return [(math.log(b) - math.log(a)) / (y - x) for a, b, x, y in zip(row, row[1:], log_T, log_T[1:])]

    want = {"rising": cs.int("rising"), "never": int(cs.one("never_rising")[0]),
            "changing": cs.int("changing")}
    for row in stated.values():
        want[row_shape(row)] -= 1
    require(all(v >= 0 for v in want.values()) and sum(want.values()) == len(rows), "row courses do not add up")
    span = {p: (min(slopes(r)), max(slopes(r))) for p, r in rows.items()}
    order = sorted(rows, key=lambda p: (-span[p][0], p))
    target = {p: "rising" for p in order[:want["rising"]]}
    rest = sorted(order[want["rising"]:], key=lambda p: (span[p][1], p))
    target.update({p: "never" for p in rest[:want["never"]]})
    target.update({p: "changing" for p in rest[want["never"]:]})
    margin = 0.05
    tilts = {}
    for p, row in rows.items():
        lo, hi = span[p]
        if target[p] == "rising":
            d = max(0.0, margin - lo)
        elif target[p] == "never":
            d = min(0.0, -margin - hi)
        else:
            require(hi - lo > 2 * margin, "cell [%d][%d] is too straight to turn", *p)
            d = 0.0 if (lo < -margin and hi > margin) else -(lo + hi) / 2
        tilts[p] = d
        rows[p] = [v * (T / t0) ** d for v, T in zip(row, grid)]

    # Extremes: the stated smallest value opens its cell's row, every other row stays above it;
    # no model row reaches the stated largest.
    q_min, i_min, j_min, t_min = cs.one("min")
    q_max = float(cs.one("max")[0])
    q_min, p_min = float(q_min), (int(i_min), int(j_min))
    c_min = grid.index(float(t_min))
    require(p_min in rows, "the smallest value is in a stated cell")
    rows[p_min] = [v * q_min / rows[p_min][c_min] for v in rows[p_min]]
    for p, row in rows.items():
        if p != p_min and min(row) < 1.05 * q_min:
            rows[p] = [v * 1.05 * q_min / min(row) for v in row]
        if max(row) > 0.9 * q_max:
            rows[p] = [v * 0.9 * q_max / max(row) for v in rows[p]]
    out = {p: [float(f"{v:.3e}") for v in row] for p, row in rows.items()}
    out[p_min][c_min] = q_min
    out.update(stated)
    origin = {("collision", i, j): "stated" if (i, j) in stated else "model" for i, j in out}
    return out, grid, {"tilt": max(abs(d) for d in tilts.values()),
                       "tilted": sum(1 for d in tilts.values() if d != 0.0), "origin": origin}


def check_collision_rates(q, grid, facts):
    cs = facts.keyed("collision_strengths")
    last = cs.int("last")
    require_equal(sorted(q), [(i, j) for i in range(last + 1) for j in range(i + 1, last + 1)], "filled cells")
    require_equal(len(q), cs.int("count"), "number of filled cells")
    require_equal(grid, [float(v) for v in cs.one("grid")], "temperature grid")
    values = [v for row in q.values() for v in row]
    require(all(v > 0 and math.isfinite(v) for v in values), "rate coefficients must be positive")
    for key, pick in (("min", min), ("max", max)):
        v, i, j, T = cs.one(key)
        extreme = pick(values)
        require_equal(extreme, float(v), f"{key} rate coefficient")
        at = [(p, c) for p, row in q.items() for c, x in enumerate(row) if x == extreme]
        require_equal(at, [((int(i), int(j)), grid.index(float(T)))], f"place of the {key}")
    shapes = [row_shape(row) for row in q.values()]
    for key, name in (("rising", "rising"), ("never_rising", "never"), ("changing", "changing")):
        require_equal(shapes.count(name), int(cs.one(key)[0]), f"{key} rows")
    never = cs.one("never_rising")
    require_equal(row_shape(q[(int(never[1]), int(never[2]))]), "never", "the stated never-rising cell")
    require_equal(len({tuple(row) for row in q.values()}), len(q), "distinct rows")
    for v in cs.all("cell"):
        require_equal(q[(int(v[0]), int(v[1]))], [float(x) for x in v[2:]], f"cell [{v[0]}][{v[1]}]")


def collision_strengths(facts, E, g, q, grid):
    """The stored table: each source row turned into effective collision strengths."""
    C_R = facts.keyed("collision_strengths").float("rate_constant")
    return {(i, j): ("T", rate_to_collision_strength(row, E[j] - E[i], g[i], grid, C_R)) for (i, j), row in q.items()}


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

def cross_section_layout(facts, E):
    """{k: (N, first, last)} of the terms with a table and the stated threshold rule."""
    ps = facts.keyed("cross_sections")
    layout = {int(v[0]): (int(v[1]), float(v[2]), float(v[3])) for v in ps.all("table")}
    return layout


def cross_sections(facts, E):
    """One table per stated term on its stated frequency span: the ground term from the fit of
    Verner et al. (1996), the terms the RH model atoms tabulate from those tables, the others from
    Kramers' hydrogenic law, whose threshold value for s electrons is scaled to the tabulated s
    terms. The stated extremes are one resonance (the largest value) and one window (the smallest)
    at their stated frequencies; the ground term's peak is a resonance on the fit."""
    ps = facts.keyed("cross_sections")
    I, h = facts.scalars["I"], ps.float("h")
    R = rydberg_constant(facts.scalars["M"])
    layout = cross_section_layout(facts, E)
    peak_col, peak_nu, peak_sigma = ps.one("ground_peak")
    s_min, k_min, nu_at_min = ps.one("sigma_min")
    s_max, k_max, nu_at_max = ps.one("sigma_max")
    marks = {0: float(peak_nu), int(k_min): float(nu_at_min), int(k_max): float(nu_at_max)}
    grids = {}
    for k, (N, first, last) in layout.items():
        knots = [(0, first), (N - 1, last)]
        if k in marks:
            nu = marks[k]
            c = int(peak_col) if k == 0 else round(math.log(nu / first) / math.log(last / first) * (N - 1))
            knots.insert(1, (c, nu))
            if k == int(k_max):
                # The largest value is one point of a narrow resonance: neighbours one unit of the
                # sixth digit away keep its area (its share of the sum rule) small.
                unit = 10.0 ** (math.floor(math.log10(nu)) - 5)
                knots[1:2] = [(c - 1, nu - unit), (c, nu), (c + 1, nu + unit)]
        grids[k] = rounded_log_knot_grid(knots, 6)
    real_tables = {k: real.cross_section("n_i", facts.names[k]) for k in layout if k > 0}
    real_tables = {k: t for k, t in real_tables.items() if t is not None}
    nstar = {k: effective_n(I - E[k], R) for k in layout}
    # Kramers over-estimates s electrons near threshold: scale by the tabulated s terms.
    s_terms = [k for k in real_tables if facts.terms[k].outer and facts.terms[k].outer[1] == 0
               and facts.terms[k].rydberg_series([(2, 0, 2), (2, 1, 2)])]
    s_scale = math.exp(sum(math.log(loglog_interpolate(I - E[k], *real_tables[k]) / kramers_threshold(nstar[k]))
                           for k in s_terms) / len(s_terms))
    tables, sources = {}, {}
    for k, nu in grids.items():
        energies = [h * v for v in nu]
        if k == 0:
            sigma = [real.verner_sigma("n_i", e) for e in energies]
            sources[k] = "Verner"
        elif k in real_tables:
            sigma = [loglog_interpolate(e, *real_tables[k]) for e in energies]
            sources[k] = "RH"
        else:
            t = facts.terms[k]
            scale = s_scale if t.outer and t.outer[1] == 0 else 1.0
            e_th = I - E[k]
            sigma = [scale * kramers_threshold(nstar[k]) * (e_th / e) ** 3 for e in energies]
            sources[k] = "model"
        tables[k] = [sig(v, 3) for v in sigma]
    # Stated values: the ground term's ends and peak, the extremes at their stated frequencies.
    tables[0][0] = ps.float("ground_first")
    tables[0][-1] = ps.float("ground_last")
    tables[0][int(peak_col)] = float(peak_sigma)
    tables[int(k_max)][grids[int(k_max)].index(float(nu_at_max))] = float(s_max)
    tables[int(k_min)][grids[int(k_min)].index(float(nu_at_min))] = float(s_min)
    return {k: (grids[k], tables[k]) for k in layout}, sources


def check_cross_sections(sigma, facts, E):
    ps = facts.keyed("cross_sections")
    I, h = facts.scalars["I"], ps.float("h")
    layout = cross_section_layout(facts, E)
    empty = set(ps.ints("empty"))
    require_equal(sorted(sigma), sorted(layout), "terms with a cross-section table")
    require_equal(set(range(facts.K)) - set(layout), empty, "terms without a table")
    nu_digits, s_digits = ps.ints("digits")
    for k, (nu, s) in sigma.items():
        N, first, last = layout[k]
        require_equal((len(nu), len(s), nu[0], nu[-1]), (N, N, first, last), f"layout of term {k}")
        require(all(a < b for a, b in zip(nu, nu[1:])), "frequencies of term %d must ascend", k)
        require(all(v > 0 for v in s), "a cross section of term %d is not positive", k)
        require(all(sig(v, nu_digits) == v for v in nu) and all(sig(v, s_digits) == v for v in s),
                "term %d: too many significant digits", k)
    t0, t1 = ps.ints("threshold_terms")
    for k in range(t0, t1 + 1):
        require_equal(sigma[k][0][0], sig((I - E[k]) / h, 6), f"threshold of term {k}")
    for k, percent in ((int(a), float(b)) for a, b in ps.all("above_threshold")):
        require_equal(round(100 * (sigma[k][0][0] * h / (I - E[k]) - 1), 1), percent, f"start of term {k}")
    require_equal(sum(len(nu) for nu, _ in sigma.values()), ps.int("columns"), "columns in all")
    require_equal(len({tuple(nu) for nu, _ in sigma.values()}), len(sigma), "distinct frequency rows")
    all_nu = [(v, k) for k, (nu, _) in sigma.items() for v in nu]
    require_equal(min(all_nu)[0], ps.float("nu_min"), "lowest frequency")
    v, k = ps.one("nu_max")
    require_equal(max(all_nu), (float(v), int(k)), "highest frequency")
    points = [(x, k, nu[c]) for k, (nu, s) in sigma.items() for c, x in enumerate(s)]
    for key, pick in (("sigma_min", min), ("sigma_max", max)):
        v, k, nu = ps.one(key)
        extreme = pick(x for x, _, _ in points)
        require_equal([(kk, f) for x, kk, f in points if x == extreme], [(int(k), float(nu))], f"place of {key}")
        require_equal(extreme, float(v), key)
    nu0, s0 = sigma[0]
    c, f, v = ps.one("ground_peak")
    require_equal((s0[0], s0[-1]), (ps.float("ground_first"), ps.float("ground_last")), "ends of the ground table")
    require_equal((nu0[int(c)], s0[int(c)], max(s0), s0.count(max(s0))), (float(f), float(v), float(v), 1),
                  "peak of the ground table")


# ----------------------------------------------------------------------------------------------
# Output

def generate(out):
    facts = ion.Facts("n_i")
    E, g, n = levels(facts)
    heavier = {int(t.split(":")[0]) for t in facts.keyed("levels").one("heavier")}
    f, f_info = oscillator_strengths(facts, E, heavier)
    check_f(f, facts.keyed("oscillator_strengths"), facts.K)
    q, grid, q_info = collision_rates(facts, E, g, f, f_info["cap"])
    check_collision_rates(q, grid, facts)
    sigma, _ = cross_sections(facts, E)
    check_cross_sections(sigma, facts, E)
    table_of = [k if k in sigma else -1 for k in range(facts.K)]
    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts), f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions=collision_strengths(facts, E, g, q, grid), grids={"T": grid},
                                 sigma=(table_of, [sigma[k] for k in sorted(sigma)]),
                                 origin={**{("E", k): "stated" for k in range(facts.K)}, **f_info["origin"],
                                         **q_info["origin"]}))
