"""O I (neutral oxygen): 51 terms, level data, oscillator strengths, effective collision strengths,
photoionization cross sections and cooling efficiency.

The level data are stated in full (inputs/o_i.txt). Every other value comes from the published
data of inputs/real/o_i/ where they reach, else from the models of lib/, anchored on the stated
values; the cooling efficiency is the published column. Every stated constraint is checked here,
and a failed check fails the build.
"""
import math

from lib import ion, real
from lib.check import require, require_equal
from lib.collision import K_B, power_law, van_regemorter
from lib.inputs import index_ranges
from lib.levels import effective_n, rydberg_constant
from lib.coulomb import oscillator_strength
from lib.oscillator import check_extremes_and_count, high_l, high_l_member_f, model_f, one_electron_share, published_f
from lib.photoionization import sig

MODULE = "o_i"


# ----------------------------------------------------------------------------------------------
# Levels

def check_levels(facts, E, g, n):
    """Energies strictly ascending; every weight (2S+1)(2L+1) and every n the outer orbital's, as
    the names say; each stated energy within 1e-5 eV of NIST's term energy where NIST has it."""
    require(all(a < b for a, b in zip(E, E[1:])), "%s: energies not strictly ascending", MODULE)
    for k, t in enumerate(facts.terms):
        require_equal(g[k], float(t.term_weight()), f"{MODULE}: g_K[{k}] against its name")
        require_equal(n[k], float(t.principal()), f"{MODULE}: n_K[{k}] against its name")
    ground = real.energy(MODULE, facts.names[0])
    for k, name in enumerate(facts.names):
        e = real.energy(MODULE, name)
        if e is not None:
            require(abs(e - ground - E[k]) < 1e-5, "%s: E_K[%d] is %r, NIST %r", MODULE, k, E[k], e - ground)


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def stated_pairs(fs):
    pairs = [(int(v[0]), int(j)) for v in fs.all("pairs") for j in v[1:]]
    values = {(int(i), int(j)): float(v) for i, j, v in fs.all("value")}
    return pairs, values


def family(t_lo, t_up):
    """What a line's strength follows along a Rydberg series or sequence: the outer orbitals' l,
    both parents, the spin."""
    return (t_lo.outer[1], t_up.outer[1], t_lo.parents[0].S2 if t_lo.parents else None,
            t_lo.parents[0].L if t_lo.parents else None, t_up.parents[0].S2 if t_up.parents else None,
            t_up.parents[0].L if t_up.parents else None, t_lo.S2 == t_up.S2)


def series_model(terms, nstar, known, i, j, Z):
    """A pair without published strength, from the published or stated strengths of its family:
    along the upper series of the same lower term by the n*^-3 law of Rydberg series; else along
    the sequence of lower terms with the same jump in n, interpolated linearly in n where members
    lie on both sides and scaled by Kramers' formula from the nearest one otherwise (the spin
    kept where the family has members of it); else Kramers' formula with the LS rules. Lines within
    one shell (n unchanged) follow only the sequence."""
    fam = family(terms[i], terms[j])
    n_i, n_j = terms[i].outer[0], terms[j].outer[0]
    if high_l(terms[i], terms[j], Z):
        # Outer electrons of l >= 2 barely enter the core: their lines are hydrogen's.
        return high_l_member_f(terms[i], terms[j], terms[i].weight(), terms[j].weight()), "hydrogenic"
    l_i, l_j = terms[i].outer[1], terms[j].outer[1]
    if n_i == n_j and min(l_i, l_j) >= 2 and abs(l_i - l_j) == 1 and fam[2:4] == fam[4:6] == (4, 0) and fam[6]:
        # Within one shell hydrogen's orbitals are degenerate and the line has no strength; the
        # Coulomb approximation on the two n* (bound to the 4So limit) gives what the small
        # defects leave.
        f = oscillator_strength(1.0 / nstar[i] ** 2, l_i, 1.0 / nstar[j] ** 2, l_j, 1.0, 1.0, 1.0)
        return f * one_electron_share(terms[i].L, terms[j].L, l_i, l_j, 0), "Coulomb"
    # Only members whose outer electron changes n follow the series law.
    series = [(a, b) for a, b in known if a == i and family(terms[a], terms[b]) == fam
              and terms[b].outer[0] != terms[a].outer[0]]
    if series and n_j != n_i:
        a, b = min(series, key=lambda p: (abs(terms[p[1]].outer[0] - n_j), p))
        return known[(a, b)] * (nstar[b] / nstar[j]) ** 3, "series"
    for same_spin in (True, False):
        seq = [(a, b) for a, b in known if a != i and family(terms[a], terms[b]) == fam
               and terms[b].outer[0] - terms[a].outer[0] == n_j - n_i
               and (terms[a].S2 == terms[i].S2) == same_spin]
        if not seq:
            continue
        below = [p for p in seq if terms[p[0]].outer[0] < n_i]
        above = [p for p in seq if terms[p[0]].outer[0] > n_i]
        if below and above and same_spin:
            lo = max(below, key=lambda p: (terms[p[0]].outer[0], p))
            hi = min(above, key=lambda p: (terms[p[0]].outer[0], p))
            x0, x1 = terms[lo[0]].outer[0], terms[hi[0]].outer[0]
            return known[lo] + (known[hi] - known[lo]) * (n_i - x0) / (x1 - x0), "sequence"
        a, b = min(seq, key=lambda p: (abs(terms[p[0]].outer[0] - n_i), p))
        ratio = model_f(terms[i], terms[j], nstar[i], nstar[j], Z) / model_f(terms[a], terms[b], nstar[a], nstar[b], Z)
        return known[(a, b)] * ratio, "sequence"
    kramers = model_f(terms[i], terms[j], nstar[i], nstar[j], Z)
    if terms[i].parents and fam[2:4] != fam[4:6]:
        # A change of the parent term takes configuration mixing: Kramers' strength scaled by
        # the mean ratio (in log) of the published one-electron lines that change it.
        ratios = [math.log(v / model_f(terms[a], terms[b], nstar[a], nstar[b], Z)) for (a, b), v in known.items()
                  if terms[a].parents and abs(terms[a].outer[1] - terms[b].outer[1]) == 1
                  and (lambda g: g[2:4] != g[4:6])(family(terms[a], terms[b]))
                  and model_f(terms[a], terms[b], nstar[a], nstar[b], Z) > 0]
        require(ratios, "%s: no published line that changes the parent term", MODULE)
        kramers *= math.exp(sum(ratios) / len(ratios))
    return kramers, "Kramers"


def oscillator_strengths(facts, E, fs):
    """{(i, j): f} of the stated pairs: stated values, NIST multiplet values, then the series
    model; the model values above 1 beyond the stated count of such values stay at 1."""
    terms, Z = facts.terms, facts.scalars["Z"]
    R = rydberg_constant(facts.scalars["M"])
    nstar = [effective_n(facts.scalars["I"] - e, R) for e in E]
    pairs, stated = stated_pairs(fs)
    digits = fs.int("digits")
    f = dict(stated)
    origin = {p: "stated" for p in stated}
    for p, v in published_f(MODULE, facts.names, [p for p in pairs if p not in stated], digits).items():
        f[p], origin[p] = v, "NIST"
    known = dict(f)
    for i, j in pairs:
        if (i, j) not in f:
            value, how = series_model(terms, nstar, known, i, j, Z)
            f[(i, j)], origin[(i, j)] = sig(value, digits), how
    # The stated count of values above 1 holds: the strongest model values keep their size, below
    # the smallest of the stated largest values; the others stay at 1. With the stated and NIST
    # values above 1 the count leaves four places to the six model np -> nd lines within one
    # shell (1.2 to 1.7): two of them must stay at or below 1, and 1 is the nearest to what they
    # would be.
    top = sorted(stated.values())[-fs.int("largest")]
    over = [p for p in f if f[p] > 1.0 and origin[p] not in ("stated", "NIST")]
    fixed_over = sum(1 for p in f if f[p] > 1.0) - len(over)
    budget = fs.int("above_one") - fixed_over
    require(0 <= budget <= len(over), "%s: %d model strengths above 1 for %d places", MODULE, len(over), budget)
    for rank, p in enumerate(sorted(over, key=lambda p: (-f[p], p))):
        f[p] = min(f[p], sig(top * (1 - 1e-3), digits)) if rank < budget else 1.0
    return f, origin


def check_f(f, fs, K):
    pairs, stated = stated_pairs(fs)
    require_equal(sorted(f), sorted(pairs), f"{MODULE}: filled oscillator-strength pairs")
    require_equal(len(f), fs.int("count"), f"{MODULE}: oscillator strengths")
    require(all(0 <= i < j < K for i, j in f), "%s: a pair off the upper triangle", MODULE)
    for p, v in stated.items():
        require_equal(f[p], v, f"{MODULE}: f_KK{p}")
    values = sorted(f.values())
    require(values[0] > 0, "%s: a non-positive oscillator strength", MODULE)
    digits = fs.int("digits")
    require(all(sig(v, digits) == v for v in values), "%s: more than %d digits", MODULE, digits)
    check_extremes_and_count(f, fs, MODULE)
    n_top = fs.int("largest")
    largest = sorted(stated.values())[-n_top:]
    require_equal(values[-n_top:], largest, f"{MODULE}: the largest oscillator strengths")
    require(values[-n_top - 1] < largest[0], "%s: a value ties the stated largest", MODULE)


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def collision_cells(cs):
    """The filled cells: every pair of the listed terms, lower term first."""
    S = index_ranges(cs.one("terms"))
    return [(i, j) for a, i in enumerate(S) for j in S[a + 1:]]


def collision_strengths(facts, E, g, f, cs):
    """Rows of every filled cell: the stated rows and zero rows as given; the published R-matrix
    values summed over J where a pair has them; else Van Regemorter's formula for electric-dipole
    pairs of one spin (the stored oscillator strength where there is one), saturating below the
    stated largest value as a probability does, and for the others a power law in T with the
    threshold factor kT / (kT + dE), its slope and its amplitude (per g_i g_j / (g_i + g_j))
    fitted to the stated rows of the same kind (same parity, or a change of spin)."""
    terms = facts.terms
    R = rydberg_constant(facts.scalars["M"])
    grid = [float(x) for x in cs.one("grid")]
    stated = {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("row")}
    zero = {(int(i), int(j)) for i, j in cs.all("zero")}
    t_ref = grid[-3]
    digits = 4

    def kind(i, j):
        if terms[i].odd == terms[j].odd:
            return "forbidden"
        return "allowed" if terms[i].S2 == terms[j].S2 else "intercombination"

    def threshold(dE, T):
        return K_B * T / (K_B * T + dE)

    fits = {}
    for key in ("forbidden", "intercombination"):
        rows = [(p, row) for p, row in stated.items() if kind(*p) == key]
        require(rows, "%s: no stated row of %s pairs", MODULE, key)
        slopes = [math.log(row[-1] / row[-3]) / math.log(grid[-1] / grid[-3]) for _, row in rows]
        amps = [math.log(row[-3] / (g[i] * g[j] / (g[i] + g[j]) * threshold(E[j] - E[i], t_ref)))
                for (i, j), row in rows]
        fits[key] = (math.exp(sum(amps) / len(amps)), sum(slopes) / len(slopes))
    cap = float(cs.one("max")[3])
    floor = float(cs.one("min")[3])
    out, origin = {}, {}
    for i, j in collision_cells(cs):
        if (i, j) in stated:
            out[(i, j)], origin[(i, j)] = stated[(i, j)], "stated"
            continue
        if (i, j) in zero:
            out[(i, j)], origin[(i, j)] = [0.0] * len(grid), "zero"
            continue
        found = real.collision_strength(MODULE, facts.names[i], facts.names[j])
        if found is not None and found[0] == grid:
            out[(i, j)], origin[(i, j)] = [sig(v, digits) for v in found[1]], "R-matrix"
            continue
        dE = E[j] - E[i]
        key = kind(i, j)
        if key == "allowed" and (i, j) in f:
            row = [v / (1.0 + v / cap) for v in van_regemorter(dE, g[i], f[(i, j)], grid, R)]
            origin[(i, j)] = "Van Regemorter"
        else:
            key = "forbidden" if key == "allowed" else key
            amp, slope = fits[key]
            row = [v * threshold(dE, T) for v, T in
                   zip(power_law(amp * g[i] * g[j] / (g[i] + g[j]), slope, grid, t_ref), grid)]
            origin[(i, j)] = key
        # Above the stated smallest value, which only its own cell holds.
        out[(i, j)] = [max(sig(v, digits), sig(floor * 1.01, digits)) for v in row]
    return grid, out, origin


def check_collisions(grid, rows, cs, K):
    cells = collision_cells(cs)
    require_equal(sorted(rows), cells, f"{MODULE}: filled collision cells")
    require_equal(len(cells), cs.int("count"), f"{MODULE}: number of filled cells")
    require_equal(grid, [float(x) for x in cs.one("grid")], f"{MODULE}: collision grid")
    zero = {(int(i), int(j)) for i, j in cs.all("zero")}
    require_equal({p for p, row in rows.items() if all(v == 0.0 for v in row)}, zero, f"{MODULE}: zero rows")
    for v in cs.all("row"):
        require_equal(rows[(int(v[0]), int(v[1]))], [float(x) for x in v[2:]], f"{MODULE}: row {v[:2]}")
    stored = {p: row for p, row in rows.items() if p not in zero}
    require(all(x > 0 for row in stored.values() for x in row), "%s: a stored value is not positive", MODULE)
    require_equal(len({tuple(row) for row in stored.values()}), len(stored), f"{MODULE}: distinct rows")
    for key, pick in (("min", min), ("max", max)):
        i, j, c, x = cs.one(key)
        v = pick(x for row in stored.values() for x in row)
        require_equal(v, float(x), f"{MODULE}: {key} of the collision strengths")
        at = [(p, k) for p, row in stored.items() for k, y in enumerate(row) if y == v]
        require_equal(at, [((int(i), int(j)), int(c))], f"{MODULE}: place of the {key}")


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

H_EV = 4.135667696e-15          # Planck constant, eV s
# O II parent terms above its 4S ground (eV): the excited thresholds that autoionizing Rydberg
# series of O I converge on.
O_II_PARENTS = (3.3247, 5.0173)
RESONANCE_N = (3, 9)
RESONANCE_PEAK = 3.0
RESONANCE_WIDTH = 0.004
# Half width, relative, of a stated narrow feature of a table.
NARROW = 2e-5
# f per unit of the integral of sigma over frequency (cm2 s-1): pi e^2 / (m_e c).
PI_E2_MC = 0.026540


def log_log(x, xs, ys):
    """Log-log interpolation in an ascending table, power-law extrapolation from its end segments."""
    c = 1
    while c < len(xs) - 1 and xs[c] < x:
        c += 1
    x0, x1, y0, y1 = xs[c - 1], xs[c], ys[c - 1], ys[c]
    return y0 * (x / x0) ** (math.log(y1 / y0) / math.log(x1 / x0))


def backgrounds(facts, E):
    """Cross section without resonances of each term, sigma(nu): the model atoms' tables where
    they have the term, Verner's fit for the ground term, else Kramers' hydrogenic law
    sigma_th (nu_th / nu)^3 with sigma_th = 7.907e-18 n* cm2, scaled by the mean ratio of the
    tables to it at threshold for the same outer l (d for f)."""
    I = facts.scalars["I"]
    R = rydberg_constant(facts.scalars["M"])
    out, origin = [], []
    ratios = {}

    def kramers(k):
        nu_th = (I - E[k]) / H_EV
        s_th = 7.907e-18 * effective_n(I - E[k], R)
        return lambda nu: s_th * (nu_th / max(nu, nu_th)) ** 3

    for k, name in enumerate(facts.names):
        found = real.cross_section(MODULE, name)
        if found is not None:
            nus = [e / H_EV for e in found[0]]
            out.append(lambda nu, nus=nus, ss=found[1]: log_log(max(nu, nus[0]), nus, ss))
            origin.append("table")
            if facts.terms[k].parents:
                l = facts.terms[k].outer[1]
                ratios.setdefault(l, []).append(math.log(found[1][0] / kramers(k)(nus[0])))
        elif k == 0:
            e_th = real.verner_fit(MODULE)["Eth"]
            out.append(lambda nu, e_th=e_th: real.verner_sigma(MODULE, max(nu * H_EV, e_th)))
            origin.append("Verner")
        else:
            out.append(None)
            origin.append("Kramers")
    for k, t in enumerate(facts.terms):
        if out[k] is None:
            r = ratios.get(min(t.outer[1], 2))
            require(r, "%s: no table to scale the model of term %d on", MODULE, k)
            scale, base = math.exp(sum(r) / len(r)), kramers(k)
            out[k] = lambda nu, scale=scale, base=base: scale * base(nu)
    return out, origin


def resonance_factor(nu, binding, rydberg):
    """1 + the autoionizing Rydberg series below the excited O II parents: Lorentz profiles whose
    peaks fall as n*^-3 along a series, from RESONANCE_PEAK times the background at its lowest
    member, RESONANCE_WIDTH of its frequency wide (half width)."""
    acc = 0.0
    for parent in O_II_PARENTS:
        for n in range(RESONANCE_N[0], RESONANCE_N[1] + 1):
            nstar = n - 0.9
            e = parent - rydberg / nstar ** 2
            if e <= 0.0:
                continue
            centre = (binding + e) / H_EV
            width = RESONANCE_WIDTH * centre * (RESONANCE_N[0] - 0.9) ** 3 / nstar ** 3
            acc += RESONANCE_PEAK * ((RESONANCE_N[0] - 0.9) / nstar) ** 3 / (1.0 + ((nu - centre) / width) ** 2)
    return 1.0 + acc


def cross_section_tables(facts, E, ps):
    """The 51 tables: a logarithmic grid of distinct frequencies over each term's stated span with
    its stated columns spliced in, background times resonances on it, and the stated flat steps
    (a column standing twice, then the step's far end at the same cross section and at the next)
    and repeated columns laid in."""
    I = facts.scalars["I"]
    R = rydberg_constant(facts.scalars["M"])
    f_digits, s_digits = (int(x) for x in ps.one("digits"))
    bg, origin = backgrounds(facts, E)
    layout = {int(v[0]): (int(v[1]), float(v[2]), float(v[3])) for v in ps.all("table")}
    steps = {int(k): int(v[0]) for v in ps.all("steps") for k in v[1:]}
    twice = {int(k) for k in ps.one("twice_after_last")}
    pinned = {}
    for v in ps.all("column"):
        pinned.setdefault(int(v[0]), {})[int(v[1])] = (float(v[2]), float(v[3]))
    for key in ("sigma_min", "sigma_max"):
        k, nu, s = ps.one(key)
        pinned.setdefault(int(k), {})[None] = (float(nu), float(s))
    tables = []
    for k in range(facts.K):
        N, nu0, nu1 = layout[k]
        S, T = steps.get(k, 0), int(k in twice)
        D = N - 2 * S - T
        # Stated columns by base index (frequency, cross section or None); a stated step (six
        # columns: before, the step's four, after) fixes its own place and values.
        fixed, step_at, step_values, loose = {0: (nu0, None), D - 1: (nu1, None)}, [], {}, []
        cols = sorted(c for c in pinned.get(k, {}) if c is not None)
        if S and cols:
            c = cols[0]
            require_equal(cols, list(range(c, c + 6)), f"{MODULE}: stated step columns of term {k}")
            p = pinned[k]
            require(p[c + 1][0] == p[c + 2][0] < p[c + 3][0] == p[c + 4][0], "%s: stated step of term %d", MODULE, k)
            fixed.update({c: p[c], c + 1: (p[c + 1][0], None), c + 2: (p[c + 3][0], None), c + 3: p[c + 5]})
            step_at, step_values = [c + 1], {c + 1: (p[c + 1][1], p[c + 4][1])}
        else:
            fixed.update({c: pinned[k][c] for c in cols})
        if None in pinned.get(k, {}):
            loose.append(pinned[k][None])
        anchors = sorted(fixed)
        grid = []
        for a, b in zip(anchors, anchors[1:]):
            fa, fb = fixed[a][0], fixed[b][0]
            grid += [sig(fa * (fb / fa) ** ((c - a) / (b - a)), f_digits) for c in range(a, b)]
        grid.append(fixed[anchors[-1]][0])
        for a in anchors:
            grid[a] = fixed[a][0]
        # A stated value off the stated columns replaces the nearest free grid point, as a narrow
        # feature: its neighbours close in, so that its area stays within the sum rule.
        loose_at = {}
        for nu, s in loose:
            c = min((c for c in range(2, D - 2) if not fixed.keys() & {c - 1, c, c + 1}), key=lambda c: abs(grid[c] - nu))
            grid[c - 1], grid[c], grid[c + 1] = sig(nu * (1 - NARROW), f_digits), nu, sig(nu * (1 + NARROW), f_digits)
            loose_at[c] = s
        binding = I - E[k]
        sigma = [sig(bg[k](nu) * resonance_factor(nu, binding, R), s_digits) for nu in grid]
        for c, (_, s) in fixed.items():
            if s is not None:
                sigma[c] = s
        for c, s in loose_at.items():
            sigma[c] = s
        if S and not step_at:
            # Spread over the upper part of the grid, clear of the stated columns.
            spots = [round(D * 0.9)] if S == 1 else [round(D * (0.3 + 0.6 * m / (S - 1))) for m in range(S)]
            step_at = [c if c not in loose_at and c + 1 not in loose_at else c + 2 for c in spots]
        nu_out, s_out = [], []
        c = 0
        while c < D:
            if c in step_at:
                flat, after = step_values.get(c, (sigma[c], sigma[c + 1]))
                nu_out += [grid[c], grid[c], grid[c + 1], grid[c + 1]]
                s_out += [flat, flat, flat, after]
                c += 2
                if T and c - 2 == step_at[-1]:
                    nu_out.append(grid[c])
                    s_out.append(sigma[c])
                continue
            nu_out.append(grid[c])
            s_out.append(sigma[c])
            c += 1
        tables.append((nu_out, s_out))
    return tables, origin


def check_cross_sections(tables, ps, K):
    require_equal(len(tables), K, f"{MODULE}: cross-section tables")
    f_digits, s_digits = (int(x) for x in ps.one("digits"))
    steps = {int(k): int(v[0]) for v in ps.all("steps") for k in v[1:]}
    twice = {int(k) for k in ps.one("twice_after_last")}
    strict = set(index_ranges(ps.one("strict")))
    for v in ps.all("table"):
        k, N = int(v[0]), int(v[1])
        nu, s = tables[k]
        require_equal((len(nu), len(s), nu[0], nu[-1]), (N, N, float(v[2]), float(v[3])), f"{MODULE}: layout of term {k}")
        require(all(x > 0 for x in s), "%s: a cross section of term %d is not positive", MODULE, k)
        require(all(sig(x, f_digits) == x for x in nu) and all(sig(x, s_digits) == x for x in s),
                "%s: too many digits in term %d", MODULE, k)
        equal = [c for c in range(N - 1) if nu[c] == nu[c + 1]]
        require(all(nu[c] <= nu[c + 1] for c in range(N - 1)), "%s: frequencies of term %d fall", MODULE, k)
        if k in strict:
            require(not equal, "%s: term %d repeats a frequency", MODULE, k)
            continue
        # Flat steps: (a, s) (a, s) (b, s) (b, s'); then, where stated, the next column twice.
        starts = equal[0::2] if k not in twice else equal[:-1][0::2]
        require_equal(len(starts), steps[k], f"{MODULE}: flat steps of term {k}")
        for c in starts:
            require(nu[c] == nu[c + 1] < nu[c + 2] == nu[c + 3] and s[c] == s[c + 1] == s[c + 2],
                    "%s: flat step of term %d at column %d", MODULE, k, c)
        require_equal(equal, sorted([c for a in starts for c in (a, a + 2)] + ([starts[-1] + 4] if k in twice else [])),
                      f"{MODULE}: repeated frequencies of term {k}")
        if k in twice:
            c = starts[-1] + 4
            require_equal((nu[c], s[c]), (nu[c + 1], s[c + 1]), f"{MODULE}: column after the last step of term {k}")
    require_equal(sum(len(nu) for nu, _ in tables), ps.int("columns"), f"{MODULE}: columns in all")
    # Thomas-Reiche-Kuhn: no term's continuum holds more oscillator strength than O I has electrons.
    for k, (nu, s) in enumerate(tables):
        area = sum((nu[c + 1] - nu[c]) * (s[c] + s[c + 1]) / 2 for c in range(len(nu) - 1))
        require(area / PI_E2_MC < 8.0, "%s: continuum of term %d beyond the sum rule", MODULE, k)
    require_equal(len({tuple(nu) for nu, _ in tables}), K, f"{MODULE}: distinct frequency rows")
    for v in ps.all("column"):
        nu, s = tables[int(v[0])]
        require_equal((nu[int(v[1])], s[int(v[1])]), (float(v[2]), float(v[3])), f"{MODULE}: column {v[:2]}")
    k, c = ps.ints("peak")
    require_equal(tables[k][1].index(max(tables[k][1])), c, f"{MODULE}: peak of term {k}")
    for key, pick in (("nu_min", min), ("nu_max", max)):
        k, x = ps.one(key)
        v = pick(y for nu, _ in tables for y in nu)
        require_equal(v, float(x), f"{MODULE}: {key}")
        require_equal([t for t, (nu, _) in enumerate(tables) if v in nu], [int(k)], f"{MODULE}: term of the {key}")
    for key, pick in (("sigma_min", min), ("sigma_max", max)):
        k, nu_x, x = ps.one(key)
        v = pick(y for _, s in tables for y in s)
        require_equal(v, float(x), f"{MODULE}: {key}")
        at = [(t, nu[c]) for t, (nu, s) in enumerate(tables) for c in range(len(s)) if s[c] == v]
        require_equal(at, [(int(k), float(nu_x))], f"{MODULE}: place of the {key}")


def origin(f_origin, c_origin):
    """Where each value came from, in the terms of the physics checks."""
    kind = {"stated": "stated", "zero": "stated", "NIST": "real", "R-matrix": "real"}
    out = {("f_KK", i, j): kind.get(o, "model") for (i, j), o in f_origin.items()}
    out.update({("collision", i, j): kind.get(o, "model") for (i, j), o in c_origin.items()})
    return out


def generate(out):
    facts = ion.Facts(MODULE)
    E, g, n = ion.levels(facts), facts.weights(), facts.principal()
    check_levels(facts, E, g, n)
    fs = facts.keyed("oscillator_strengths")
    f, f_origin = oscillator_strengths(facts, E, fs)
    check_f(f, fs, facts.K)
    cs = facts.keyed("collision_strengths")
    grid, rows, c_origin = collision_strengths(facts, E, g, f, cs)
    check_collisions(grid, rows, cs, facts.K)
    ps = facts.keyed("cross_sections")
    tables, _ = cross_section_tables(facts, E, ps)
    check_cross_sections(tables, ps, facts.K)
    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts), f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={p: ("T", row) for p, row in rows.items()}, grids={"T": grid},
                                 sigma=(list(range(facts.K)), tables), origin=origin(f_origin, c_origin)))
