"""H I and H II tables: the stated values of inputs/h_i.txt and inputs/h_ii.txt, completed by
Anderson et al.'s effective collision strengths from the ground level where they reach
(inputs/real/h_i/) and otherwise by the hydrogen models of lib/hydrogen.py, and checked against
every stated constraint; the cooling efficiencies are the published columns."""
import bisect
import math

from lib import ion, real
from lib.check import require, require_equal
from lib.hydrogen import collision_strength_model, oscillator_strength
from lib.inputs import flat, index_ranges, sig_round

def rounded(x, digits=3):
    return float(sig_round(x, digits))


def _per_term(sec, K):
    vectors = {}
    for name in ("E_K", "g_K", "n_K"):
        vectors[name] = [float(s) for s in flat(sec[name])]
        require_equal(len(vectors[name]), K, f"{name} entries")
    n = vectors["n_K"]
    require(n == [float(k + 1) for k in range(K)], "n_K must be k + 1")
    E = vectors["E_K"]
    require(E[0] == 0.0, "E_K[0] must be 0")
    require(all(a < b for a, b in zip(E, E[1:])), "E_K not ascending")
    return vectors


def _triplets(lines):
    return [(int(i), int(j), float(v)) for i, j, v in lines]


def oscillator_tables(sec, K):
    stark = _triplets(sec["f_KK_stark"])
    doppler_pairs = []
    for line in sec["f_KK_doppler_pairs"]:
        i = int(line[0])
        doppler_pairs.extend((i, j) for j in index_ranges(line[1:]))
    stated = {(i, j): v for i, j, v in _triplets(sec["f_KK_doppler"])}
    require_equal(len(stated), len(sec["f_KK_doppler"]), "Doppler entries stated once")
    require(set(stated) <= set(doppler_pairs), "stated Doppler entry outside the table")

    doppler = []
    for (i, j) in doppler_pairs:
        value = stated.get((i, j))
        if value is None:  # levels n = i + 1 and j + 1
            value = rounded(float(oscillator_strength(i + 1, j + 1)))
        doppler.append((i, j, value))

    stark_pairs = [(i, j) for i, j, _ in stark]
    upper = {(i, j) for i in range(K) for j in range(i + 1, K)}
    require_equal(len(stark), 21, "Stark entries")
    require_equal(len(doppler), 151, "Doppler entries")
    require_equal(len(set(stark_pairs)), 21, "distinct Stark pairs")
    require_equal(len(set(doppler_pairs)), 151, "distinct Doppler pairs")
    require(set(stark_pairs) | set(doppler_pairs) == upper, "the two tables must cover every pair i < j")
    require(set(stark_pairs) & set(doppler_pairs) == {(0, 1)}, "the tables share only (0, 1)")
    require(dict(((i, j), v) for i, j, v in stark)[(0, 1)] == stated[(0, 1)], "(0, 1) differs between the tables")
    for table, name in ((stark, "Stark"), (doppler, "Doppler")):
        require(all(v > 0 for _, _, v in table), f"{name}: non-positive strength")
        for i in range(K):
            row = [v for (a, _, v) in sorted(table) if a == i]
            require(all(x > y for x, y in zip(row, row[1:])), f"{name} row {i} does not fall")
    for i, j, v in doppler:
        require_equal(rounded(v), v, f"Doppler ({i}, {j}) three significant digits")
    return stark, doppler


def collision_tables(sec):
    grid = [float(s) for s in flat(sec["f_vs_T_KK_grid"])]
    require_equal(len(grid), 12, "collision grid points")
    require(all(a < b for a, b in zip(grid, grid[1:])), "collision grid not ascending")
    terms = index_ranges(flat(sec["f_vs_T_KK_terms"]))
    pairs = [(i, j) for i in terms for j in terms if i < j]  # the stored order
    require_equal(len(pairs), 21, "filled collision cells")
    stated = {}
    for line in sec["f_vs_T_KK"]:
        i, j = int(line[0]), int(line[1])
        stated[(i, j)] = [float(s) for s in line[2:]]
        require_equal(len(stated[(i, j)]), len(grid), f"stated collision row ({i}, {j})")
    require(set(stated) <= set(pairs), "stated collision row outside the filled cells")
    low, high = (float(s) for s in flat(sec["f_vs_T_KK_range"]))

    model = collision_strength_model({(i + 1, j + 1): row for (i, j), row in stated.items()},
                                     [(i + 1, j + 1) for (i, j) in pairs])
    # Anderson et al.'s rows where they reach; the model rows of the same lower level beyond
    # them calibrated on the last of them, temperature by temperature.
    base, origin = {}, {}
    for p in pairs:
        if p in stated:
            base[p], origin[("collision", *p)] = stated[p], "stated"
            continue
        row = [math.exp(x) for x in model[(p[0] + 1, p[1] + 1)][0]]
        published = real.hydrogen_collision_strength(p[1] + 1) if p[0] == 0 else None
        if published is not None:
            base[p], origin[("collision", *p)] = anderson_row(published, grid, row), "real"
        else:
            base[p], origin[("collision", *p)] = row, "model"
    for p in pairs:
        last = max((q for q in pairs if q[0] == p[0] and q[1] < p[1] and origin[("collision", *q)] == "real"),
                   default=None)
        if origin[("collision", *p)] == "model" and last is not None:
            reference = [math.exp(x) for x in model[(last[0] + 1, last[1] + 1)][0]]
            base[p] = [v * r / m for v, r, m in zip(base[p], base[last], reference)]
    # The power law past the widest stated step is open by one exponent: the correction that
    # puts the stated smallest value at the coolest point of the widest extrapolated model step.
    extrapolated = [p for p in pairs if origin[("collision", *p)] == "model" and model[(p[0] + 1, p[1] + 1)][1] > 0]
    require(extrapolated, "collision model: nothing extrapolated to carry the smallest value")
    widest = max(extrapolated, key=lambda p: (model[(p[0] + 1, p[1] + 1)][1], p))
    gamma = (math.log(low) - math.log(base[widest][0])) / model[(widest[0] + 1, widest[1] + 1)][1]
    rows = {}
    for p in pairs:
        if p in stated:
            rows[p] = stated[p]
            continue
        lever = model[(p[0] + 1, p[1] + 1)][1] if origin[("collision", *p)] == "model" else 0.0
        row = [rounded(v * math.exp(gamma * lever)) for v in base[p]]
        for c in range(1, len(row)):  # kept non-decreasing in temperature
            row[c] = max(row[c], row[c - 1])
        rows[p] = row

    values = [v for p in pairs for v in rows[p]]
    require(all(a <= b for p in pairs for a, b in zip(rows[p], rows[p][1:])), "collision row decreases")
    require(all(rounded(v) == v for v in values), "collision strengths to three significant digits")
    require_equal(min(values), low, "smallest collision strength")
    require_equal(max(values), high, "largest collision strength")
    return grid, pairs, rows, origin


def anderson_row(published, grid, model_row):
    """Anderson et al.'s 1s -> n effective collision strengths on the grid: log-log interpolated
    within their temperatures; below them the model's course, scaled to meet their coolest value."""
    T, values = published
    out = []
    for Tg in grid:
        if Tg < T[0]:
            out.append(None)
            continue
        m = min(max(bisect.bisect_right(T, Tg) - 1, 0), len(T) - 2)
        w = math.log(Tg / T[m]) / math.log(T[m + 1] / T[m])
        out.append(math.exp(math.log(values[m]) + w * math.log(values[m + 1] / values[m])))
    # The model at Anderson's coolest temperature, log-log between its grid points.
    m = min(max(bisect.bisect_right(grid, T[0]) - 1, 0), len(grid) - 2)
    w = math.log(T[0] / grid[m]) / math.log(grid[m + 1] / grid[m])
    at_T0 = math.exp(math.log(model_row[m]) + w * math.log(model_row[m + 1] / model_row[m]))
    scale = values[0] / at_T0
    return [v if v is not None else scale * x for v, x in zip(out, model_row)]


def generate(out):
    facts = ion.Facts("h_i")
    sec = facts.sec
    K = facts.K
    vectors = _per_term(sec, K)
    require(vectors["g_K"] == facts.weights(), "H I g_K must be 2 n^2")
    require(vectors["n_K"] == facts.principal(), "H I n_K must follow the member names")
    stark, doppler = oscillator_tables(sec, K)
    grid, pairs, rows, origin = collision_tables(sec)
    ion.write(out, ion.IonTables(facts, vectors["E_K"], vectors["g_K"], vectors["n_K"], ion.cooling(facts),
                                 f={"f_KK_stark": stark, "f_KK_doppler": doppler},
                                 collisions={p: ("A", rows[p]) for p in pairs}, grids={"A": grid},
                                 origin=origin))
    ion.write(out, ion.one_term(ion.Facts("h_ii")))
