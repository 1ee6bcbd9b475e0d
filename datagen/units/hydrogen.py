"""H I and H II tables: the stated values of inputs/h_i.txt and inputs/h_ii.txt, completed by
the hydrogen models of lib/hydrogen.py and checked against every stated constraint; the cooling
efficiencies are the published columns."""
import math

from lib import ion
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
    # The power law past the widest stated step is open by one exponent: the correction that
    # puts the stated smallest value at the coolest point of the widest extrapolated step.
    extrapolated = [p for p in pairs if p not in stated and model[(p[0] + 1, p[1] + 1)][1] > 0]
    require(extrapolated, "collision model: nothing extrapolated to carry the smallest value")
    widest = max(extrapolated, key=lambda p: (model[(p[0] + 1, p[1] + 1)][1], p))
    log_row, lever = model[(widest[0] + 1, widest[1] + 1)]
    gamma = (math.log(low) - log_row[0]) / lever
    rows = {}
    for p in pairs:
        if p in stated:
            rows[p] = stated[p]
            continue
        log_row, lever = model[(p[0] + 1, p[1] + 1)]
        row = [rounded(math.exp(x + gamma * lever)) for x in log_row]
        for c in range(1, len(row)):  # kept non-decreasing in temperature
            row[c] = max(row[c], row[c - 1])
        rows[p] = row

    values = [v for p in pairs for v in rows[p]]
    require(all(a <= b for p in pairs for a, b in zip(rows[p], rows[p][1:])), "collision row decreases")
    require(all(rounded(v) == v for v in values), "collision strengths to three significant digits")
    require_equal(min(values), low, "smallest collision strength")
    require_equal(max(values), high, "largest collision strength")
    return grid, pairs, rows


def generate(out):
    facts = ion.Facts("h_i")
    sec = facts.sec
    K = facts.K
    vectors = _per_term(sec, K)
    require(vectors["g_K"] == facts.weights(), "H I g_K must be 2 n^2")
    require(vectors["n_K"] == facts.principal(), "H I n_K must follow the member names")
    stark, doppler = oscillator_tables(sec, K)
    grid, pairs, rows = collision_tables(sec)
    ion.write(out, ion.IonTables(facts, vectors["E_K"], vectors["g_K"], vectors["n_K"], ion.cooling(facts),
                                 f={"f_KK_stark": stark, "f_KK_doppler": doppler},
                                 collisions={p: ("A", rows[p]) for p in pairs}, grids={"A": grid}))
    ion.write(out, ion.one_term(ion.Facts("h_ii")))
