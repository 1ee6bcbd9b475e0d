"""H I and H II tables: the stated values of inputs/h_i.txt and inputs/h_ii.txt, completed by
the hydrogen models of lib/hydrogen.py and checked against every stated constraint."""
import math

from lib import cpp
from lib.anchored import monotonic_through
from lib.check import require, require_equal
from lib.grid import temperature_grid
from lib.hydrogen import (collision_strength_model, h_i_cooling_curve, h_ii_cooling_curve,
                          oscillator_strength)
from lib.inputs import flat, index_ranges, sections, sig_round

SCALARS = ("i", "Z", "M", "I", "A_H_sun")


def rounded(x, digits=3):
    return float(sig_round(x, digits))


def _next_below(x, digits=3):
    """The largest value of `digits` significant digits below x (x itself of that many digits)."""
    mantissa, exponent = sig_round(x, digits).split("e")
    unit = 10.0 ** (int(exponent) - (digits - 1))
    return rounded(x - unit, digits)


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


def _scalars(sec):
    values = {line[0]: float(line[1]) for line in sec["scalars"]}
    require(sorted(values) == sorted(SCALARS), "scalars: %s", sorted(values))
    return values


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


def cooling_h_i(sec, grid, ionization_ev):
    anchors = {int(i): float(v) for i, v in sec["Lambda_vs_T"]}
    first, last, peak = sec["Lambda_vs_T_peak"][0]
    first, last, peak = int(first), int(last), float(peak)
    model = [h_i_cooling_curve(T, ionization_ev) for T in grid]
    below = {k: v for k, v in anchors.items() if k < first}
    above = {k: v for k, v in anchors.items() if k > last}
    rise = monotonic_through(model, {**below, first: peak}, True)
    fall = monotonic_through(model, {last: peak, **above}, False)
    # The model is flat near its top, so the entries beside the plateau can round up onto it;
    # there the table steps down to the next three-digit value below the peak.
    step_down = _next_below(peak)
    if rounded(rise[-2]) >= peak:
        rise = monotonic_through(model, {**below, first - 1: step_down, first: peak}, True)
    if rounded(fall[1]) >= peak:
        fall = monotonic_through(model, {last: peak, last + 1: step_down, **above}, False)
    table = [rounded(v) for v in rise[:-1]] + [peak] * (last - first + 1) + [rounded(v) for v in fall[1:]]
    require_equal(len(table), 189, "H I cooling entries")
    for k, v in anchors.items():
        require_equal(table[k], v, f"H I cooling entry {k}")
    require(all(v > 0 and rounded(v) == v for v in table), "H I cooling not positive to three digits")
    require(all(a <= b for a, b in zip(table[:first + 1], table[1:first + 1])), "H I cooling does not rise to its peak")
    require(all(a >= b for a, b in zip(table[last:], table[last + 1:])), "H I cooling does not fall after its peak")
    require(max(table) == peak, "H I cooling exceeds its peak")
    require([k for k, v in enumerate(table) if v == peak] == list(range(first, last + 1)),
            "H I cooling holds its peak outside the stated entries")
    return table


def cooling_h_ii(sec, grid):
    anchors = {int(i): float(v) for i, v in sec["Lambda_vs_T"]}
    require(min(anchors) == 0 and max(anchors) == 188, "H II cooling anchors must span the grid")
    table = [rounded(v) for v in monotonic_through([h_ii_cooling_curve(T) for T in grid], anchors, True)]
    for k, v in anchors.items():
        require_equal(table[k], v, f"H II cooling entry {k}")
    require(all(v > 0 and rounded(v) == v for v in table), "H II cooling not positive to three digits")
    require(all(a <= b for a, b in zip(table, table[1:])), "H II cooling decreases")
    return table


def _scalar_parts(scalars):
    return "".join(f"inline constexpr double {name} = {cpp.literal(scalars[name])};\n" for name in SCALARS)


def _pair_values(name, triplets):
    body = "\n".join(f"    {{{i}, {j}, {cpp.literal(v)}}}," for i, j, v in triplets)
    return f"inline constexpr PairValue {name}[] = {{\n{body}\n}};\n"


def _pair_tables(name, cells):
    body = "\n".join(f"    {{{i}, {j}, {g}, {o}}}," for i, j, g, o in cells)
    return f"inline constexpr PairTable {name}[] = {{\n{body}\n}};\n"


def generate(out):
    T = temperature_grid()

    sec = sections("h_i.txt")
    K = 19
    scalars = _scalars(sec)
    vectors = _per_term(sec, K)
    require(vectors["g_K"] == [2.0 * n * n for n in vectors["n_K"]], "H I g_K must be 2 n^2")
    require(all(e < scalars["I"] for e in vectors["E_K"]), "H I energies must lie below I")
    stark, doppler = oscillator_tables(sec, K)
    grid, pairs, rows = collision_tables(sec)
    lam = cooling_h_i(sec, T, scalars["I"])
    names = [f"LS_{int(n)}" for n in vectors["n_K"]]
    cells = [(i, j, 0, c * len(grid)) for c, (i, j) in enumerate(pairs)]
    parts = [
        cpp.int_constant("K", K),
        _scalar_parts(scalars),
        cpp.double_array("E_K", vectors["E_K"]),
        cpp.double_array("g_K", vectors["g_K"]),
        cpp.double_array("n_K", vectors["n_K"]),
        _pair_values("f_KK_stark", stark),
        _pair_values("f_KK_doppler", doppler),
        "// Effective collision strengths: one temperature grid shared by every filled cell.\n"
        + cpp.int_array("f_vs_T_grid_offset", [0, len(grid)]),
        cpp.double_array("f_vs_T_grid", grid),
        _pair_tables("f_vs_T_cells", cells),
        cpp.double_array("f_vs_T_values", [v for p in pairs for v in rows[p]]),
        cpp.double_array("Lambda", lam),
        cpp.string_array("structure_names", names),
    ]
    out.header("quoral/element/data/h_i.hpp",
               cpp.header("inputs/h_i.txt", "quoral::element::h_i::data", [_using()] + parts,
                          includes=['"quoral/element/detail/tables.hpp"']))

    sec = sections("h_ii.txt")
    scalars = _scalars(sec)
    vectors = _per_term(sec, 1)
    lam = cooling_h_ii(sec, T)
    parts = [
        cpp.int_constant("K", 1),
        _scalar_parts(scalars),
        cpp.double_array("E_K", vectors["E_K"]),
        cpp.double_array("g_K", vectors["g_K"]),
        cpp.double_array("n_K", vectors["n_K"]),
        cpp.double_array("Lambda", lam),
        cpp.string_array("structure_names", ["LS_1"]),
    ]
    out.header("quoral/element/data/h_ii.hpp", cpp.header("inputs/h_ii.txt", "quoral::element::h_ii::data", parts))


def _using():
    return "using ::quoral::element::detail::PairTable;\nusing ::quoral::element::detail::PairValue;\n"
