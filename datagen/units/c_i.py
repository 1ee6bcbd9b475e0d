"""C I (neutral carbon): 158 terms, level data, oscillator strengths, effective collision
strengths, photoionization cross sections and cooling efficiency.

Stated values come from inputs/c_i.txt and are kept exactly; the energies of the other terms
come from NIST's level list where it has them (lib/real.py), every other value from the models
in lib/, anchored on the stated and published ones, and the cooling efficiency is the published
column.
Every stated constraint is checked here after rounding, and a failed check fails the build.
"""
import math

from lib import ion, real
from lib.check import require, require_equal
from lib.collision import K_B, power_law, van_regemorter
from lib.levels import effective_n, ordered_in_gaps, rydberg_constant
from lib.oscillator import model_f
from lib import photoionization as pi_model
from lib.photoionization import sig

H_EV = 4.135667696e-15          # Planck constant, eV s


# ----------------------------------------------------------------------------------------------
# Terms, energies, weights

PARENT = [(2, 0, 2), (2, 1, 1)]      # C II 2s2 2p: the parent of every Rydberg series here
SEPARATION = 1e-5                    # eV between neighbouring terms the index order forces apart


def energies(facts, extra_fixed):
    """Stated energies as given; NIST's (g-weighted over the named levels) for every other term
    NIST lists; Rydberg-Ritz on the C II 2p ground for the rest of each series, with the quantum
    defect of the series' nearest stated or NIST member (per J where the name gives J); the
    short-named groups between their neighbours. Then ascending with the term numbering, moved
    as little as possible (never sorted into another term's place). Returns (E, origin, defect)
    with the mean defect per (l, 2S + 1) of the NIST triplet and singlet series."""
    terms, sc = facts.terms, facts.scalars
    I = sc["I"]
    R = rydberg_constant(sc["M"])
    stated = facts.per_term("E_K")
    raw, origin = [None] * facts.K, {}
    for k, t in enumerate(terms):
        if k in stated:
            raw[k], origin[("E", k)] = stated[k], "stated"
        elif not t.short and real.energy("c_i", t) is not None:
            raw[k], origin[("E", k)] = real.energy("c_i", t), "real"

    def series(t, with_J):
        key = t.key()
        if key is None or not t.rydberg_series(PARENT):
            return None
        return (t.outer[1], key.S2, key.L, tuple(key.Js or ()) if with_J else None)

    known = {}
    for k, t in enumerate(terms):
        if raw[k] is not None and series(t, True) is not None and raw[k] < I:
            d = t.outer[0] - effective_n(I - raw[k], R)
            for with_J in (True, False):
                known.setdefault(series(t, with_J), []).append((t.outer[0], d))
    defect = {}
    for (l, S2, _, Js), members in known.items():
        if Js is None:
            defect.setdefault((l, S2), []).extend(d for _, d in members)
    defect = {key: sum(v) / len(v) for key, v in defect.items()}
    for k, t in enumerate(terms):
        if raw[k] is not None or series(t, True) is None:
            continue
        n = t.outer[0]
        members = known.get(series(t, True)) or known.get(series(t, False))
        if members:
            near = min(abs(m - n) for m, _ in members)
            ds = [d for m, d in members if abs(m - n) == near]
            d = sum(ds) / len(ds)
        else:
            d = defect[(t.outer[1], t.S2)]
        raw[k], origin[("E", k)] = I - R / (n - d) ** 2, "model"
    fixed = dict(stated)
    fixed.update(extra_fixed)
    for k in extra_fixed:
        origin[("E", k)] = "stated"
    # Terms outside the series (the short-named groups) stand where the numbering puts them:
    # between the values of their neighbours.
    have = [k for k in range(len(raw)) if raw[k] is not None]
    for k in range(len(raw)):
        if raw[k] is None:
            a = max(j for j in have if j < k)
            b = min(j for j in have if j > k)
            raw[k] = raw[a] + (raw[b] - raw[a]) * (k - a) / (b - a)
            origin[("E", k)] = "model"
    return ordered_in_gaps(raw, fixed, SEPARATION), origin, defect


def check_energies(E, stated, lv, I):
    require_equal(len(E), lv.int("K"), "number of energies")
    for k, v in stated.items():
        require_equal(E[k], v, f"E_K[{k}]")
    eq = lv.ints("equal")
    de = lv.ints("descent")
    for k in range(len(E) - 1):
        if [k, k + 1] == eq:
            require(E[k] == E[k + 1], "E_K[%d] and E_K[%d] must be equal", k, k + 1)
        elif [k, k + 1] == de:
            require(E[k] > E[k + 1], "E_K[%d] must exceed E_K[%d]", k, k + 1)
            require_equal(round(E[k] - E[k + 1], 6), lv.float("descent_by"), "size of the descent")
        else:
            require(E[k] < E[k + 1], "E_K not ascending at %d", k)
    require(all(e < I for e in E), "an energy at or above the ionization energy")
    require_equal(round(I - E[-1], 3), lv.float("top_gap"), "gap of the highest term below I")


def weights(facts, lv):
    g = facts.weights()
    terms, g_short = facts.terms, facts.stated_g
    require_equal(set(g_short), {k for k, t in enumerate(terms) if t.short}, "short-named weights")
    require_equal(sum(g), float(lv.int("g_sum")), "sum of the statistical weights")
    for k, v in ((int(a), float(b)) for a, b in lv.all("g")):
        require_equal(g[k], v, f"g_K[{k}]")
    require(all(v > 0 and v == int(v) for v in g), "weights must be positive integers")
    return g


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def allowed_rows_cols(fs, K):
    rows = [k for k in range(fs.int("rows_last") + 1) if k not in set(fs.ints("rows_except"))]
    cols = [k for k in range(fs.int("cols_first"), K) if k not in set(fs.ints("cols_except"))]
    require_equal(len(rows), fs.int("rows_count"), "rows with oscillator strengths")
    require_equal(len(cols), fs.int("cols_count"), "columns with oscillator strengths")
    return rows, cols


def stated_f(fs):
    out, complete_rows = {}, []
    for v in fs.all("row"):
        i = int(v[0])
        complete_rows.append(i)
        for a in range(1, len(v), 2):
            out[(i, int(v[a]))] = float(v[a + 1])
    for v in fs.all("entry"):
        out[(int(v[0]), int(v[1]))] = float(v[2])
    return out, complete_rows


def oscillator_strengths(terms, E, nstar, fs, cells, Z):
    """The stated entries, and the strongest model lines that give every stated row and column an
    entry and meet the stated split between pairs with and without a collision table."""
    K = len(terms)
    rows, cols = allowed_rows_cols(fs, K)
    fixed, complete = stated_f(fs)
    f_min, f_max = fs.float("min"), fs.float("max")
    cand = {}
    for i in rows:
        if i in complete:
            continue
        for j in cols:
            if j <= i or E[j] <= E[i] or (i, j) in fixed:
                continue
            f = model_f(terms[i], terms[j], nstar[i], nstar[j], Z)
            if f > 0.0:
                cand[(i, j)] = f
    chosen = dict(fixed)
    budget = {True: fs.int("both"), False: fs.int("f_only")}
    used = {True: 0, False: 0}
    for p in chosen:
        used[p in cells] += 1

    def take(p):
        chosen[p] = cand[p]
        used[p in cells] += 1

    def strongest(pairs):
        pairs = [p for p in pairs if p not in chosen and used[p in cells] < budget[p in cells]]
        return max(pairs, key=lambda p: (cand[p], -p[0], -p[1])) if pairs else None

    # Every stated row and column gets at least its strongest line.
    for i in rows:
        if not any(p[0] == i for p in chosen):
            p = strongest([q for q in cand if q[0] == i])
            require(p is not None, "no candidate line for row %d", i)
            take(p)
    for j in cols:
        if not any(p[1] == j for p in chosen):
            p = strongest([q for q in cand if q[1] == j])
            require(p is not None, "no candidate line for column %d", j)
            take(p)
    # Then the strongest remaining lines of each kind up to its count.
    for flag in (True, False):
        rest = sorted((p for p in cand if p not in chosen and (p in cells) == flag),
                      key=lambda p: (-cand[p], p))
        need = budget[flag] - used[flag]
        require(need >= 0 and len(rest) >= need, "not enough candidate lines")
        for p in rest[:need]:
            take(p)
    # Model values to three digits, within the stated range: the largest stated value stays the
    # largest, and the weakest model line is set to the stated smallest value.
    cap = sig(f_max * (1 - 5e-3), 3)
    out = {}
    for p, f in chosen.items():
        out[p] = f if p in fixed else min(max(sig(f, 3), f_min), cap)
    model = [p for p in out if p not in fixed]
    weakest = min(model, key=lambda p: (out[p], p))
    out[weakest] = f_min
    return out


def check_f(f, fs, cells, K):
    rows, cols = allowed_rows_cols(fs, K)
    require_equal(len(f), fs.int("count"), "oscillator strengths stored")
    require(all(i < j for i, j in f), "an oscillator strength off the upper triangle")
    require_equal(sorted({i for i, _ in f}), rows, "rows with oscillator strengths")
    require_equal(sorted({j for _, j in f}), cols, "columns with oscillator strengths")
    values = list(f.values())
    require(all(v > 0 for v in values), "a non-positive oscillator strength")
    require_equal(min(values), fs.float("min"), "smallest oscillator strength")
    require_equal(max(values), fs.float("max"), "largest oscillator strength")
    top = [p for p, v in f.items() if v == fs.float("max")]
    require_equal(top, [tuple(fs.ints("max_at"))], "position of the largest oscillator strength")
    fixed, complete = stated_f(fs)
    for p, v in fixed.items():
        require_equal(f.get(p), v, f"f_KK{p}")
    for i in complete:
        require_equal(sorted(p for p in f if p[0] == i), sorted(p for p in fixed if p[0] == i),
                      f"complete row {i}")
    both = sum(1 for p in f if p in cells)
    require_equal(both, fs.int("both"), "pairs with both tables")
    require_equal(len(f) - both, fs.int("f_only"), "pairs with only an oscillator strength")
    require_equal(len(cells) - both, fs.int("collision_only"), "pairs with only a collision table")


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def collision_cells(cs):
    """{(i, j): grid name} of every filled cell."""
    cells = {}
    last = cs.int("last_A")
    for i in range(last + 1):
        for j in range(i + 1, last + 1):
            cells[(i, j)] = "A"
    for v in cs.all("B"):
        bar = v.index("|")
        for i in (int(x) for x in v[:bar]):
            for j in (int(x) for x in v[bar + 1:]):
                require((i, j) not in cells, "cell [%d][%d] on two grids", i, j)
                cells[(i, j)] = "B"
    return cells


def collision_strengths(terms, E, g, nstar, f, cells, cs, R, Z):
    """Rows of every filled cell: the stated cells as given; otherwise Van Regemorter for
    dipole-allowed pairs (the stored oscillator strength where there is one) and a mild power law
    fitted to the stated forbidden cells. Grid B cells take the near-threshold course of the
    stated grid B cell [0][39], steeper in proportion to the excitation energy."""
    grids = {v[0]: [float(x) for x in v[1:]] for v in cs.all("grid")}
    stated = {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("cell")}
    t_ref = 1e4
    TA = grids["A"]
    at = {T: c for c, T in enumerate(TA)}

    def kT_factor(dE):
        return K_B * t_ref / (K_B * t_ref + dE)

    # Power law fitted to the stated grid A cells, all of which join levels of equal parity.
    forbidden = [(p, row) for p, row in stated.items() if cells[p] == "A"]
    for (i, j), _ in forbidden:
        require(terms[i].odd == terms[j].odd, "stated cell [%d][%d] is not a forbidden pair", i, j)
    slopes = [math.log10(row[at[1e5]] / row[at[1e4]]) for _, row in forbidden]
    alpha = sum(slopes) / len(slopes)
    # Amplitude c (g_i g_j / (g_i + g_j)) (n*_i n*_j)^beta at t_ref: larger orbitals collide
    # more strongly; c and beta by least squares on the stated cells.
    xs = [math.log(nstar[i] * nstar[j]) for (i, j), _ in forbidden]
    ys = [math.log(row[at[t_ref]] / (g[i] * g[j] / (g[i] + g[j]) * kT_factor(E[j] - E[i])))
          for (i, j), row in forbidden]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    beta = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    c = math.exp(my - beta * mx)

    def model(i, j, temps):
        dE = E[j] - E[i]
        allowed = model_f(terms[i], terms[j], nstar[i], nstar[j], Z) > 0.0
        if allowed:
            fij = f.get((i, j)) or model_f(terms[i], terms[j], nstar[i], nstar[j], Z)
            return van_regemorter(dE, g[i], fij, temps, R)
        # Weaker where the excitation energy exceeds kT: the threshold factor kT / (kT + dE).
        amp = c * g[i] * g[j] / (g[i] + g[j]) * (nstar[i] * nstar[j]) ** beta
        return [v * K_B * T / (K_B * T + dE) for v, T in zip(power_law(amp, alpha, temps, t_ref), temps)]

    y_max = cs.float("max")
    y_min = cs.float("min")
    cap = y_max
    floor = sig(y_min * 1.02, 3)        # ... and above the stated minimum
    max_at = {(int(v[0]), int(v[1])): int(v[2]) for v in cs.all("max_at")}
    min_at = {(int(v[0]), int(v[1])): int(v[2]) for v in cs.all("min_at")}
    TB = grids["B"]
    shape_row = stated[(0, 39)]
    peak = max(range(len(TB)), key=lambda m: shape_row[m])
    shape = [v / shape_row[peak] for v in shape_row]
    dE_ref = E[39] - E[0]

    rows = {}
    for (i, j), grid in sorted(cells.items()):
        if (i, j) in stated:
            rows[(i, j)] = stated[(i, j)]
            continue
        dE = E[j] - E[i]
        # Van Regemorter grows without bound as dE -> 0; like a probability, a collision
        # strength saturates: Y / (1 + Y / cap) stays below the stated maximum.
        if grid == "A":
            row = [v / (1.0 + v / cap) for v in model(i, j, TA)]
        else:
            P = model(i, j, [TB[peak]])[0]
            P = P / (1.0 + P / cap)
            if (i, j) in max_at:
                require_equal(max_at[(i, j)], peak, "point of the stated maximum")
                P = y_max
            q = dE / dE_ref
            if (i, j) in min_at:
                require_equal(min_at[(i, j)], 0, "point of the stated minimum")
                q = math.log(y_min / P) / math.log(shape[0])
            else:
                # Keep the course above the stated minimum.
                q = min(q, math.log(floor / P) / math.log(min(shape)))
            row = [P * s ** q for s in shape]
        # Model rows keep full precision: neighbouring pairs of near-equal excitation energy
        # would otherwise round to the same row.
        if (i, j) in min_at:
            row[0] = y_min
        if (i, j) in max_at:
            row[peak] = y_max
        rows[(i, j)] = row
    return rows, grids


def check_collisions(rows, grids, cells, cs, K):
    require_equal(len(rows), cs.int("count"), "filled cells")
    nA = sum(1 for p in rows if cells[p] == "A")
    require_equal(nA, cs.int("count_A"), "grid A cells")
    require_equal(len(rows) - nA, cs.int("count_B"), "grid B cells")
    require(all(i < j < K for i, j in rows), "a filled cell off the upper triangle")
    r0, r1 = cs.ints("B_rows")
    c0, c1 = cs.ints("B_cols")
    for (i, j), grid in cells.items():
        require(grid == "A" or (r0 <= i <= r1 and c0 <= j <= c1), "grid B cell [%d][%d] out of place", i, j)
    for row in rows.values():
        require_equal(len(row), cs.int("points"), "points per cell")
    vals = [v for row in rows.values() for v in row]
    require(all(v > 0 for v in vals), "a non-positive collision strength")
    require_equal(min(vals), cs.float("min"), "smallest collision strength")
    require_equal(max(vals), cs.float("max"), "largest collision strength")
    for v in cs.all("max_at"):
        require_equal(rows[(int(v[0]), int(v[1]))][int(v[2])], cs.float("max"), "stated maximum")
    for v in cs.all("min_at"):
        require_equal(rows[(int(v[0]), int(v[1]))][int(v[2])], cs.float("min"), "stated minimum")
    where_max = sorted((p, m) for p, row in rows.items() for m, v in enumerate(row) if v == cs.float("max"))
    require_equal(where_max, sorted(((int(v[0]), int(v[1])), int(v[2])) for v in cs.all("max_at")),
                  "positions of the largest collision strength")
    where_min = sorted((p, m) for p, row in rows.items() for m, v in enumerate(row) if v == cs.float("min"))
    require_equal(where_min, sorted(((int(v[0]), int(v[1])), int(v[2])) for v in cs.all("min_at")),
                  "positions of the smallest collision strength")
    for v in cs.all("cell"):
        require_equal(rows[(int(v[0]), int(v[1]))], [float(x) for x in v[2:]], f"cell {v[:2]}")
    require_equal(len({tuple(r) for r in rows.values()}), len(rows), "distinct rows of collision strengths")


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

# C II levels on which the autoionizing series of C I converge (2s 2p2 4P, 2D, 2S, 2P; eV above
# the C II ground), and the carbon K-shell threshold (eV) that the n = 2 tables reach over.
C_II_PARENTS = (5.33, 9.29, 11.96, 13.72)
K_EDGE_EV = 288.0
RESONANCE_N = (3, 9)
RESONANCE_PEAK = 30.0


def table_layout(ps, K):
    """Per-term table numbers (-1: empty) and the member terms of each distinct table."""
    empty = set(ps.ints("empty"))
    groups = [[int(x) for x in v] for v in ps.all("group")]
    table_of = [-1] * K
    members = []
    grouped = {k: grp for grp in groups for k in grp}
    for k in range(K):
        if k in empty or table_of[k] >= 0:
            continue
        grp = grouped.get(k, [k])
        for m in grp:
            require(m not in empty, "term %d is both empty and grouped", m)
            table_of[m] = len(members)
        members.append(grp)
    return table_of, members


def solve_sizes(members, terms, nstar, ps):
    """Table sizes: the stated ones, a - b / n* fitted to the stated sizes of the Rydberg terms for
    the others (a 2s 2p3 term takes the stated size of its configuration), adjusted to the stated
    totals and number of distinct sizes."""
    stated = {int(v[0]): int(v[1]) for v in ps.all("size")}
    k_min, n_min = ps.ints("smallest")
    k_max, n_max = ps.ints("largest")
    stated[k_min], stated[k_max] = n_min, n_max
    parent = [(2, 0, 2), (2, 1, 1)]
    fit = [(1.0 / nstar[k], n) for k, n in stated.items() if terms[k].rydberg_series(parent)]
    mx = sum(x for x, _ in fit) / len(fit)
    my = sum(y for _, y in fit) / len(fit)
    slope = sum((x - mx) * (y - my) for x, y in fit) / sum((x - mx) ** 2 for x, _ in fit)
    by_config = {(tuple(terms[k].subshells), terms[k].S2): n for k, n in sorted(stated.items())}
    T = len(members)
    size = [None] * T
    pinned = set()
    for t, grp in enumerate(members):
        k = grp[0]
        if k in stated:
            size[t] = stated[k]
            pinned.add(t)
        elif terms[k].rydberg_series(parent):
            size[t] = my + slope * (1.0 / nstar[k] - mx)
        else:
            size[t] = by_config[(tuple(terms[k].subshells), terms[k].S2)]
    lo, hi = n_min + 1, n_max - 1
    total_points = ps.int("points")
    total_cols = ps.int("columns")
    extra = total_cols - total_points          # sum over tables of (members - 1) * N
    free = [t for t in range(T) if t not in pinned]
    classes = {}
    for t in free:
        classes.setdefault(len(members[t]), []).append(t)
    # One free two-member group fixes the split between three-member groups and single tables.
    require_equal(sorted(classes), [1, 2, 3], "kinds of free tables")
    require_equal(len(classes[2]), 1, "free two-member groups")
    t2 = classes[2][0]
    size[t2] = 2 * round(size[t2] / 2)
    pinned_extra = sum((len(members[t]) - 1) * size[t] for t in pinned)
    s3 = (extra - pinned_extra - size[t2]) / 2
    require(s3 == int(s3), "odd remainder for the three-member groups")
    s1 = total_points - sum(size[t] for t in pinned) - size[t2] - s3
    for cls, target in ((3, int(s3)), (1, int(s1))):
        ts = classes[cls]
        scale = target / sum(size[t] for t in ts)
        exact = [size[t] * scale for t in ts]
        ints = [math.floor(v) for v in exact]
        order = sorted(range(len(ts)), key=lambda r: (-(exact[r] - ints[r]), ts[r]))
        for r in order[:target - sum(ints)]:
            ints[r] += 1
        for t, v in zip(ts, ints):
            size[t] = v
    size = [int(v) for v in size]
    require(all(lo <= size[t] <= hi for t in free), "a table size outside the stated range")
    # Distinct sizes: split or merge within one kind of free table, keeping both totals.
    want = ps.int("sizes")
    for _ in range(200):
        have = len(set(size))
        if have == want:
            break
        moved = False
        for cls in (1, 3):
            ts = classes[cls]
            if have < want:
                # Two tables of equal size move apart by the same step.
                for a in ts:
                    for b in ts:
                        if a < b and size[a] == size[b] and not moved:
                            for step in range(1, 50):
                                trial = list(size)
                                trial[a] += step
                                trial[b] -= step
                                if (len(set(trial)) == have + 1 and lo <= trial[b] and trial[a] <= hi):
                                    size, moved = trial, True
                                    break
            else:
                # A table takes the size of its nearest neighbour; a third one takes the difference.
                best = None
                for a in ts:
                    for b in ts:
                        if size[a] == size[b]:
                            continue
                        d = size[a] - size[b]
                        for c in ts:
                            if c in (a, b):
                                continue
                            trial = list(size)
                            trial[a] = size[b]
                            trial[c] += d
                            if lo <= trial[c] <= hi and len(set(trial)) == have - 1:
                                key = (abs(d), a, b, c)
                                if best is None or key < best[0]:
                                    best = (key, trial)
                if best is not None:
                    size, moved = best[1], True
            if moved:
                break
        require(moved, "cannot reach the stated number of distinct table sizes")
    return size


def cross_sections(terms, E, nstar, members, size, ps, I, p_defect, R):
    """Every distinct table as (frequencies, cross sections), in stored (descending) order."""
    cols = {}
    for v in ps.all("column"):
        cols[(int(v[0]), int(v[1]))] = (float(v[2]), float(v[3]))
    freqs = {(int(v[0]), int(v[1])): float(v[2]) for v in ps.all("frequency")}
    nu_max = ps.float("nu_max")
    rep = [grp[0] for grp in members]
    T = len(members)
    first_zero = ps.int("first_zero_term")
    zero_tables = [t for t in range(T) if rep[t] >= first_zero]
    require_equal(len(zero_tables), ps.int("zero_tables"), "tables with zero intervals")
    z_lo, z_hi = ps.ints("zero_per_table")
    first_cols = ps.ints("first_zero_columns")
    k87 = first_zero
    b87 = I - E[k87]
    delta_a = H_EV * freqs[(k87, ps.ints("first_interval")[1])] - b87
    delta_b = H_EV * freqs[(k87, ps.ints("first_interval")[1] + 3)] - b87
    k152, _ = ps.ints("largest")
    top152, sig_top152 = cols[(k152, 0)]
    end152, sig_end152 = cols[(k152, -1)]
    delta_top = H_EV * (top152 - end152)
    end0, sig_end0 = cols[(0, -1)]
    top0, sig_top0 = cols[(0, 0)]
    # Threshold exponents: through the stated end points of the ground and term 152 tables,
    # interpolated in n* between them for the others.
    p152 = pi_model.exponent_through(top152, sig_top152, end152, sig_end152)
    nu_k = K_EDGE_EV / H_EV
    sig_above, sig_below = (float(x) for x in ps.one("step")[2:])
    p0 = pi_model.exponent_through(nu_k, sig_below, end0, sig_end0)
    sig_k = sig_above - sig_below
    p_k = pi_model.exponent_through(nu_k, sig_k, top0, sig_top0 - pi_model.power_law(top0, end0, sig_end0, p0))
    n0, n152 = nstar[0], nstar[k152]

    def exponent(k):
        x = min(max((nstar[k] - n0) / (n152 - n0), 0.0), 1.0)
        return p0 + (p152 - p0) * x

    plans = []
    for t in range(T):
        k = rep[t]
        N = size[t]
        plan = {"k": k, "N": N}
        if k == 0:
            nu_th = end0
        elif k == k152:
            nu_th = end152
        else:
            # The stored tables reach no lower than term 152's threshold.
            nu_th = max((I - E[k]) / H_EV, end152)
        top = nu_max if E[k] < E[6] else nu_th + delta_top / H_EV
        if k == k152:
            top = top152
        nu_a = nu_th + delta_a / H_EV
        nu_b = nu_th + delta_b / H_EV
        if k == k87:
            nu_a, nu_b = freqs[(k87, ps.ints("first_interval")[1])], freqs[(k87, ps.ints("first_interval")[1] + 3)]
        zero = t in zero_tables
        if zero:
            zi = zero_tables.index(t)
            S = first_cols[(zi + 2) % 4] - 1     # the first zero follows the repeated column
            if k == k87:
                S = ps.ints("first_interval")[1]
            Z = z_lo if zi % 2 == 0 else z_hi
        else:
            S = first_cols[1]
            Z = 0
        end = nu_th
        extras = 0
        if k == 0:
            extras = 2
        elif (k, N - 2) in freqs:           # the stated end, before a last point out of order
            end = freqs[(k, N - 2)]
            extras = 1
        if zero:
            extras = 1 + 2 * Z + (1 if k == k152 else 0)
        D = N - S - extras
        require(D > 20, "table of term %d too small for its layout", k)
        # Sparse part.
        if k == 0:
            sparse = pi_model.log_grid(top, nu_k, 21) + pi_model.log_grid(nu_k, nu_a, S - 20)[1:]
        else:
            sparse = pi_model.log_grid(top, nu_a, S)
        # Dense part, with the intervals of zero cross section between dense points.
        gaps = [round(m * D / Z) for m in range(1, Z)] if zero else []
        knots = [(0, nu_b), (D - 1, end)]
        stray_after = None
        if k == k152:
            # The stated columns a < s < b: a and b are neighbouring dense points with the stray
            # point s between them.
            a, s_col, b = sorted(c for kk, c in freqs if kk == k)
            for u in range(D):
                col = S + u + 3 + 2 * sum(1 for p in gaps if p < u)
                if col == a:
                    break
            gaps = [p if abs(p - u) > 2 else p + 5 for p in gaps]
            for u in range(D):
                col = S + u + 3 + 2 * sum(1 for p in gaps if p < u)
                if col == a:
                    break
            require_equal(S + u + 3 + 2 * sum(1 for p in gaps if p < u), a, "column of the stated point")
            knots = [(0, nu_b), (u, freqs[(k, a)]), (u + 1, freqs[(k, b)]), (D - 1, end)]
            stray_after = u
            plan["stray_column"] = s_col
        dense = pi_model.knot_grid(knots)
        grid = [sig(v, 6) for v in sparse + dense]
        grid[0] = top if k in (0, k152) else grid[0]
        grid[-1] = end
        plan.update(stray_end=extras == 1 and not zero, nu_th=nu_th, S=S, D=D, Z=Z, gaps=gaps, grid=grid, stray_after=stray_after,
                    p=exponent(k), sigma_th=7.907e-18 * nstar[k])
        plans.append(plan)

    # Resonance strengths: the largest value over all tables is the stated maximum.
    def background(plan, nu):
        k = plan["k"]
        if k == 0:
            s = pi_model.power_law(nu, end0, sig_end0, p0)
            return s + (pi_model.power_law(nu, nu_k, sig_k, p_k) if nu >= nu_k else 0.0)
        if k == k152:
            return pi_model.power_law(nu, end152, sig_end152, p152)
        return pi_model.power_law(nu, plan["nu_th"], plan["sigma_th"], plan["p"])

    # The table whose high-frequency end falls lowest is steepened to end on the stated smallest
    # cross section.
    s_min = ps.float("sigma_min")
    free = [plan for plan in plans if plan["k"] not in (0, k152) and not plan["stray_end"]]
    lowest = min(free, key=lambda plan: (background(plan, plan["grid"][0]), plan["k"]))
    lowest["p"] = pi_model.exponent_through(lowest["grid"][0], s_min, lowest["nu_th"], lowest["sigma_th"])
    def step_of(plan):
        return (plan["grid"][plan["S"]] - plan["grid"][-1]) / max(plan["D"] - 1, 1)

    for plan in plans:
        k = plan["k"]
        grid = plan["grid"]
        step = step_of(plan)
        centres = pi_model.resonance_centres(H_EV * plan["nu_th"], C_II_PARENTS, R, H_EV,
                                             RESONANCE_N[0], RESONANCE_N[1], p_defect)
        widths = [step * max(2.0 * ((RESONANCE_N[0] - p_defect) / n_eff) ** 3, 0.5) for _, n_eff in centres]
        r = []
        for nu in grid:
            acc = 0.0
            for (c, n_eff), w in zip(centres, widths):
                acc += pi_model.lorentz(nu, c, w) / n_eff ** 3
            r.append(acc)
        plan.update(bg=[background(plan, nu) for nu in grid], r=r, centres=centres, widths=widths)
    # Resonance peaks some thirty times the background at the lowest member of
    # each series, falling as n*^-3 along it.
    F0 = RESONANCE_PEAK * (RESONANCE_N[0] - p_defect) ** 3
    for plan in plans:
        plan["sigma"] = [sig(b * (1.0 + F0 * x), 3) for b, x in zip(plan["bg"], plan["r"])]
    lowest["sigma"][0] = s_min
    # The strongest resonance is raised to reach the stated maximum at the grid point nearest its
    # centre.
    target = ps.float("sigma_max")
    t, c = max(((t, c) for t, plan in enumerate(plans) for c in range(len(plan["grid"]))),
               key=lambda tc: (plans[tc[0]]["sigma"][tc[1]], -tc[0], -tc[1]))
    plan = plans[t]
    grid = plan["grid"]
    m = max(range(len(plan["centres"])),
            key=lambda q: pi_model.lorentz(grid[c], plan["centres"][q][0], plan["widths"][q]))
    centre, n_eff = plan["centres"][m]
    w = 0.5 * step_of(plan)     # narrow, so that its wings leave the rest of the table alone
    c = min(range(len(grid)), key=lambda q: abs(grid[q] - centre))
    shape = [pi_model.lorentz(nu, centre, w) for nu in grid]
    base = plan["bg"][c] * (1.0 + F0 * plan["r"][c])
    extra = (target - base) / (plan["bg"][c] * shape[c])
    require(extra > 0, "the strongest resonance already exceeds the stated maximum")
    plan["sigma"] = [sig(b * (1.0 + F0 * x + extra * y), 3) for b, x, y in zip(plan["bg"], plan["r"], shape)]
    plan["sigma"][c] = target
    return plans, dict(cols=cols, freqs=freqs, nu_k=nu_k, sig_above=sig_above, sig_below=sig_below,
                       repeat=tuple(ps.ints("repeat")), step=tuple(int(x) for x in ps.one("step")[:2]),
                       s_min=s_min, background=background)


def assemble(plan, info):
    """Stored columns of one table: the grid with its repeated points, steps, zero intervals and
    stray points."""
    k, S = plan["k"], plan["S"]
    F, sg = list(plan["grid"]), list(plan["sigma"])
    cols, freqs = info["cols"], info["freqs"]
    # The ground table's repeated column and its step (stored columns), in grid columns.
    rk, rc = info["repeat"]
    sk, sc = info["step"]
    nu, sigma = [], []
    zero_after = set()
    if plan["Z"]:
        zero_after = {S - 1} | {S + p for p in plan["gaps"]}
    for c in range(len(F)):
        nu.append(F[c])
        sigma.append(sg[c])
        if k == rk and c == rc:
            nu.append(F[c])
            sigma.append(sg[c])
        if k == sk and c == sc - (1 if rc < sc else 0):
            sigma[-1] = info["sig_above"]
            nu.append(F[c])
            sigma.append(info["sig_below"])
        if plan["Z"] and c == S - 1:
            nu.append(F[c])
            sigma.append(sg[c])
        if c in zero_after:
            nu += [F[c], F[c + 1]]
            sigma += [0.0, 0.0]
        if plan["stray_after"] is not None and c == S + plan["stray_after"]:
            f = freqs[(k, plan["stray_column"])]
            nu.append(f)
            sigma.append(sig(info["background"](plan, f), 3))
    for (kk, c), (f, s) in cols.items():
        if kk == k:
            if c == -1 and plan["stray_end"]:
                nu.append(f)
                sigma.append(s)
            else:
                nu[c], sigma[c] = f, s
    for (kk, c), f in freqs.items():
        if kk == k:
            require_equal(nu[c], f, f"frequency of term {k} column {c}")
    return nu, sigma


def check_cross_sections(table_of, tables, ps, K):
    require_equal(len(table_of), K, "cross-section entries")
    require_equal({k for k in range(K) if table_of[k] < 0}, set(ps.ints("empty")), "empty entries")
    for v in ps.all("group"):
        require_equal(len({table_of[int(k)] for k in v}), 1, f"group {v} shares one table")
    require_equal(len(tables), ps.int("distinct"), "distinct tables")
    require_equal(len({(tuple(a), tuple(b)) for a, b in tables}), len(tables), "tables pairwise different")
    sizes = [len(nu) for nu, _ in tables]
    require(all(len(nu) == len(s) for nu, s in tables), "rows of unequal length")
    require_equal(sum(sizes), ps.int("points"), "points of the distinct tables")
    require_equal(sum(sizes[t] for t in table_of if t >= 0), ps.int("columns"), "columns of all entries")
    require_equal(len(set(sizes)), ps.int("sizes"), "different table sizes")
    for key in ("smallest", "largest"):
        k, n = ps.ints(key)
        require_equal(sizes[table_of[k]], n, f"{key} table")
        require_equal([t for t in range(len(tables)) if sizes[t] == n], [table_of[k]], f"{key} table is unique")
    for v in ps.all("size"):
        require_equal(sizes[table_of[int(v[0])]], int(v[1]), f"size of the table of term {v[0]}")
    require_equal((min(sizes), max(sizes)), (ps.ints("smallest")[1], ps.ints("largest")[1]), "range of sizes")
    all_nu = [x for nu, _ in tables for x in nu]
    require(all(x > 0 for x in all_nu), "a non-positive frequency")
    require_equal(min(all_nu), ps.float("nu_min"), "lowest frequency")
    require_equal(max(all_nu), ps.float("nu_max"), "highest frequency")
    nonzero = [x for _, s in tables for x in s if x != 0.0]
    require(all(x > 0 for _, s in tables for x in s if x != 0.0), "a negative cross section")
    require_equal(min(nonzero), ps.float("sigma_min"), "smallest cross section")
    require_equal(max(nonzero), ps.float("sigma_max"), "largest cross section")
    for v in ps.all("column"):
        nu, s = tables[table_of[int(v[0])]]
        require_equal((nu[int(v[1])], s[int(v[1])]), (float(v[2]), float(v[3])), f"column {v[:2]}")
    for v in ps.all("frequency"):
        nu, _ = tables[table_of[int(v[0])]]
        require_equal(nu[int(v[1])], float(v[2]), f"frequency {v[:2]}")
    # Order of the points, repeated points and zero intervals.
    first_zero = ps.int("first_zero_term")
    rk, rc = ps.ints("repeat")
    step = ps.one("step")
    sk, sc = int(step[0]), int(step[1])
    z_allowed = set(ps.ints("zero_per_table"))
    first_cols = set(ps.ints("first_zero_columns"))
    intervals = 0
    strict = 0
    k5, _ = ps.ints("smallest")
    k152, _ = ps.ints("largest")
    stray152 = [int(v[1]) for v in ps.all("frequency") if int(v[0]) == k152]
    for t, (nu, s) in enumerate(tables):
        k = min(m for m in range(K) if table_of[m] == t)
        n = len(nu)
        require_equal(max(nu), nu[0], f"first frequency of term {k} is the largest")
        if k != k5:
            require_equal(min(nu), nu[-1], f"last frequency of term {k} is the smallest")
        zeros = [c for c in range(n) if s[c] == 0.0]
        runs = []
        c = 0
        while c < n:
            if s[c] == 0.0:
                require(c + 1 < n and s[c + 1] == 0.0 and (c + 2 >= n or s[c + 2] != 0.0),
                        "zero run of term %d at %d is not two columns", k, c)
                a = c - 1
                require(a >= 0 and c + 2 < n, "zero interval of term %d at the table's edge", k)
                require(nu[a] == nu[a + 1] > nu[a + 2] == nu[a + 3] and s[a] > 0 and s[a + 3] > 0,
                        "zero interval of term %d at %d is not four columns", k, a)
                runs.append(a)
                c += 2
            else:
                c += 1
        if k < first_zero:
            require(not zeros, "a zero cross section in the table of term %d", k)
        else:
            require(len(runs) in z_allowed, "term %d has %d zero intervals", k, len(runs))
            require(runs[0] + 1 in first_cols, "first zero of term %d in column %d", k, runs[0] + 1)
            require_equal((nu[runs[0] - 1], s[runs[0] - 1]), (nu[runs[0]], s[runs[0]]),
                          f"repeated column before the first interval of term {k}")
        intervals += len(runs)
        allowed_eq = set()
        for a in runs:
            allowed_eq |= {a, a + 2}
        if runs:
            allowed_eq.add(runs[0] - 1)
        if k == rk:
            allowed_eq.add(rc)
            require_equal((nu[rc], s[rc]), (nu[rc + 1], s[rc + 1]), "repeated column of the ground table")
        if k == sk:
            allowed_eq.add(sc)
            require_equal((nu[sc], nu[sc + 1], s[sc], s[sc + 1]),
                          (nu[sc], nu[sc], float(step[2]), float(step[3])), "step of the ground table")
        ascending = set()
        if k == k5:
            ascending.add(n - 2)
        if k == k152:
            require_equal(len(stray152), 3, "stated columns of term 152")
            ascending.add(stray152[1])
        ok = True
        for c in range(n - 1):
            if c in ascending:
                require(nu[c] < nu[c + 1], "term %d: expected the stated rise at %d", k, c)
                ok = False
            elif c in allowed_eq:
                require(nu[c] == nu[c + 1], "term %d: expected a repeated frequency at %d", k, c)
                ok = False
            else:
                require(nu[c] > nu[c + 1], "term %d: frequencies do not descend at %d", k, c)
        if k == k152:
            require(nu[stray152[0]] > nu[stray152[1]], "term 152: stated fall")
        strict += ok
    require_equal(intervals, ps.int("zero_intervals"), "zero intervals")
    require_equal(strict, ps.int("strict"), "strictly descending tables")
    k87, nz = ps.ints("zeros")
    require_equal(sum(1 for x in tables[table_of[k87]][1] if x == 0.0), nz, f"zero columns of term {k87}")
    k87, c87 = ps.ints("first_interval")
    nu, s = tables[table_of[k87]]
    require(s[c87] > 0 and s[c87 + 1] == 0.0 and s[c87 - 1] == s[c87] and nu[c87 - 1] == nu[c87],
            "first interval of term %d", k87)


# ----------------------------------------------------------------------------------------------
# Output

def generate(out):
    facts = ion.Facts("c_i")
    lv = facts.keyed("levels")
    fs = facts.keyed("oscillator_strengths")
    cs = facts.keyed("collision_strengths")
    ps = facts.keyed("cross_sections")
    sc = facts.scalars
    names, terms, K = facts.names, facts.terms, facts.K
    require_equal(K, lv.int("K"), "number of terms")
    require_equal(sum(1 for t in terms if not t.short and t.J is not None), lv.int("levels_with_J"), "levels with J")
    require_equal(sum(1 for t in terms if not t.short and t.J is None), lv.int("whole_terms"), "whole terms")
    I, Zn = sc["I"], sc["Z"]
    R = rydberg_constant(sc["M"])
    # Term 152's table ends at its ionization threshold: that fixes its energy.
    k152, _ = ps.ints("largest")
    end152 = [float(v[2]) for v in ps.all("column") if int(v[0]) == k152 and v[1] == "-1"][0]
    E, origin, defect = energies(facts, {k152: I - H_EV * end152})
    check_energies(E, facts.per_term("E_K"), lv, I)
    g = weights(facts, lv)
    nstar = [effective_n(I - e, R) for e in E]

    cells = collision_cells(cs)
    f = oscillator_strengths(terms, E, nstar, fs, cells, Zn)
    check_f(f, fs, cells, K)
    rows, grids = collision_strengths(terms, E, g, nstar, f, cells, cs, R, Zn)
    check_collisions(rows, grids, cells, cs, K)

    table_of, members = table_layout(ps, K)
    size = solve_sizes(members, terms, nstar, ps)
    plans, info = cross_sections(terms, E, nstar, members, size, ps, I, defect[(1, 3)], R)
    tables = [assemble(plan, info) for plan in plans]
    check_cross_sections(table_of, tables, ps, K)

    ion.write(out, ion.IonTables(facts, E, g, None, ion.cooling(facts), f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={p: (cells[p], rows[p]) for p in rows}, grids=grids,
                                 sigma=(table_of, tables), origin=origin), physics_checks=False)
