"""Fe I data against their stated constraints."""
import re

import numpy as np
import pytest

from quoral.element import fe_i, fe_iii

K = 239
I = 7.852419912103682
# Stated energies (eV) of the telling terms.
E_STATED = {
    0: 0.0, 1: 0.8749302721841667, 2: 1.4883610369571627, 6: 2.3831131507120795, 34: 4.3750576489126365,
    36: 4.540638533363337, 158: 6.987973971027197, 205: 7.306342300134606, 206: 7.326826386169193,
    207: 7.327176098227284, 237: 7.761336848258839, 238: 7.76547608087337,
}
# Weights the LS names do not give (the groups of levels) and every short name's.
G_STATED = {
    67: 44, 75: 42, 78: 10, 91: 12, 110: 30, 126: 46, 140: 72, 142: 30, 153: 46, 155: 54, 156: 25, 158: 140,
    168: 40, 169: 112, 170: 22, 171: 18, 173: 18, 174: 84, 176: 18, 178: 56, 179: 28, 182: 26, 184: 34,
    186: 23, 188: 52, 189: 40, 190: 32, 191: 78, 192: 34, 194: 162, 196: 22, 197: 14, 198: 82, 199: 31,
    200: 32, 201: 61, 202: 95, 203: 261, 204: 73, 205: 210, 206: 58, 207: 50, 208: 97, 209: 172, 210: 64,
    211: 194, 212: 74, 213: 62, 214: 181, 215: 163, 216: 76, 217: 158, 218: 135, 219: 16, 220: 71, 221: 200,
    222: 60, 223: 437, 224: 394, 225: 1008, 226: 964, 227: 805, 228: 243, 229: 809, 230: 1226, 231: 2160,
    232: 1903, 233: 1416, 234: 1311, 235: 940, 236: 1102, 237: 1266, 238: 441,
}
N_STATED = {118: 4, 153: 5, 224: 6, 231: 6, 232: 6, 233: 4, 234: 6, 235: 6, 236: 6, 237: 6}
L_LETTERS = "SPDFGHI"


def names():
    return list(fe_i.STRUCTURE.__members__)


def weight_by_rule(name):
    """(2S+1)(2L+1) of an LS name's term token; 14 (2d + 2) for the 4f groups on the 6D parent."""
    if name.startswith("LS_"):
        m = re.match(r"^[a-z]?(\d)([SPDFGHI])o?$", name.rsplit("_", 1)[1])
        return int(m.group(1)) * (2 * L_LETTERS.index(m.group(2)) + 1)
    m = re.match(r"^_s6D(\d)4f$", name)
    return 14 * (2 * int(m.group(1)) + 2) if m else None


def n_by_rule(name):
    """n of the last subshell of an LS name, or of the outer electron of a parent-group name."""
    if name.startswith("LS_"):
        return int([t for t in name.split("_") if re.match(r"^\d[spdf]\d*$", t)][-1][0])
    m = re.match(r"^_(s6D|4F)\d(\d)[a-z]$", name)
    return int(m.group(2)) if m else None


def test_structure():
    s = fe_i.STRUCTURE
    assert len(s.__members__) == K and [int(m) for m in s.__members__.values()] == list(range(K))
    assert (s(0).name, s(35).name, s(206).name, int(s._62377e)) == \
        ("LS_Ar_3d6_4s2_a5D", "LS_Ar_3d7_2F_4s_d3F", "LS_Ar_3d6_4s_4D_4d_3F", 237)
    assert (int(s.LS_Ar_3d7_4F_5p_3F), int(s.LS_Ar_3d7_4F_5p_3Fo)) == (131, 118)
    assert not any(hasattr(fe_i, name) for name in names())
    assert sum(name.startswith("LS_") for name in names()) == 205
    assert sum(name.startswith("_") for name in names()) == 34


def test_energies():
    E = fe_i.E_K()
    assert E.shape == (K,) and E.dtype == np.float64
    assert {k: E[k] for k in E_STATED} == E_STATED
    assert (np.diff(E) > 0).all() and E[-1] < fe_i.I() == I
    assert 4.3750576489126365 < E[35] < 4.540638533363337
    # Term 35's cross section begins at 874026000000000.0 s-1, 1.04 to 1.09 times its threshold.
    assert 1.04 <= round(874026000000000.0 * 4.135667696e-15 / (I - E[35]), 2) <= 1.09


def test_weights_follow_the_names_but_where_stated():
    g = fe_i.g_K()
    expected = [G_STATED.get(k, weight_by_rule(name)) for k, name in enumerate(names())]
    assert g.tolist() == [float(v) for v in expected]
    assert (g[35], g[206], g.min(), g.max()) == (21.0, 58.0, 3.0, 2160.0)
    assert g[[158, 169, 174, 178, 179]].tolist() == [140.0, 112.0, 84.0, 56.0, 28.0]
    # The stated LS weights all exceed their names'.
    assert all(G_STATED[k] > weight_by_rule(n) for k, n in enumerate(names()) if k in G_STATED and n.startswith("LS_"))
    assert sum(1 for k, n in enumerate(names()) if n.startswith("LS_") and k not in G_STATED) == 166


def test_principal_quantum_numbers():
    n = fe_i.n_K()
    assert n.tolist() == [float(N_STATED.get(k, n_by_rule(name))) for k, name in enumerate(names())]
    assert (n[35], n[206]) == (4.0, 4.0)
    assert {int(v): int((n == v).sum()) for v in np.unique(n)} == {3: 2, 4: 163, 5: 44, 6: 28, 7: 2}


def test_scalars_and_docstrings():
    assert (fe_i.i(), fe_i.Z(), fe_i.M(), fe_i.I(), fe_i.A_H_sun()) == (0.0, 26.0, 55.845, I, 3.01995e-05)
    assert (fe_i.M(), fe_i.A_H_sun()) == (fe_iii.M(), fe_iii.A_H_sun())
    assert fe_i.__doc__.startswith("Fe I data by ") and fe_i.__doc__.endswith(".\n")
    for fn, title, axes in [(fe_i.E_K, "energies", "Energy in eV"), (fe_i.g_K, "statistical weights", "Statistical weight in 1"),
                            (fe_i.n_K, "principal quantum numbers", "Principal quantum number in 1")]:
        doc = fn.__doc__.split("\n", 2)[2]
        # The binding layer ends a docstring with one more line break.
        assert doc.startswith(f"Fe I {title} by ") and doc.endswith(f".\n\n- Axis 0: Term.\n  - {axes}.\n\n")
    doc = fe_i.Lambda_vs_T.__doc__.split("\n", 2)[2]
    assert doc.startswith("Fe I cooling efficiency by ") and doc.endswith(
        ".\n\n- Axis 0: Bivariate data (row).\n  - 0: Temperature in K.\n  - 1: Cooling efficiency in erg s-1 cm3.\n"
        "- Axis 1: Bivariate pair index (column).\n\n")


def test_cooling_efficiency():
    T, L = fe_i.Lambda_vs_T()
    assert (T[0], T[122], T[123], T[188]) == (1e4, 5e6, 5.01e6, 1e8)
    assert (L[0], L[84], L[122], L[123], L[188]) == (2.18e-20, 5.03e-18, 3.13e-18, 3.13e-18, 9.92e-19)
    assert np.flatnonzero(L == L.max()).tolist() == [84, 85, 86] and T[84] == 7.12e5
    steps = np.sign(np.diff(L))
    assert ((steps[:84] > 0).all(), (steps[86:] <= 0).all()) == (True, True)
    assert ((steps > 0).sum(), (steps < 0).sum(), (steps == 0).sum()) == (84, 101, 3)
    assert (L > 0).all() and [float(f"{v:.2e}") for v in L] == L.tolist()


def test_arrays_are_read_only_but_the_cooling_table_is_a_copy():
    for a in (fe_i.E_K(), fe_i.g_K(), fe_i.n_K()):
        with pytest.raises(ValueError):
            a[0] = 1.0
    L = fe_i.Lambda_vs_T()
    L[1, 0] = 1.0
    assert fe_i.Lambda_vs_T()[1, 0] == 2.18e-20


# Collision strengths: grid, the cells left out, the multiplicity rule of the zero cells and the
# stated rows.
GRID = [3000.0, 5000.0, 8000.0, 10000.0, 15000.0, 20000.0]
MISSING = {(35, 36), (35, 37), (36, 37), (42, 43)}
SWAP = {5: 6, 6: 5, 9: 10, 10: 9, 11: 12, 12: 11, 22: 23, 23: 22, 35: 37, 37: 35, 42: 43, 43: 42}
MULTIPLICITY = {1: [14, 19, 20, 21, 22, 25, 32], 3: [2, 4, 5, 7, 8, 9, 11, 13, 16, 17, 24, 26, 27, 28, 31, 34, 35, 37, 38, 43],
                5: [0, 1, 3, 15, 18, 23, 29, 30, 33, 36, 39, 41, 42, 44, 45], 7: [6, 10, 12, 40]}
UPS_ROWS = {
    (0, 1): [5.41, 6.387, 6.837, 6.963, 7.114, 7.159],
    (1, 2): [27.34, 31.1, 32.73, 32.72, 31.39, 29.52],
    (29, 30): [25.61, 33.62, 41.36, 44.97, 51.21, 55.21],
    (13, 23): [6.267e-08, 3.782e-07, 3.113e-06, 7.783e-06, 2.964e-05, 6.069e-05],
    (2, 10): [0.9433, 0.9171, 0.8782, 0.8552, 0.8118, 0.7823],
    (4, 6): [0.003962, 0.01267, 0.02161, 0.02506, 0.03018, 0.03384],
    (0, 22): [2.574, 3.105, 3.678, 3.948, 4.405, 4.698],
    (0, 35): [0.003016, 0.005087, 0.01051, 0.01511, 0.02696, 0.03724],
    (34, 35): [0.01983, 0.04606, 0.1185, 0.1775, 0.3254, 0.4519],
    (35, 38): [0.1934, 0.2966, 0.4568, 0.5627, 0.8032, 0.9918],
    (44, 45): [0.002595, 0.007707, 0.02028, 0.03019, 0.05537, 0.07856],
}
FALLING = {(1, 26), (2, 10), (2, 31), (3, 18), (3, 26), (4, 10), (4, 18), (4, 27), (6, 14), (10, 27), (19, 26)}
ZERO_PER_ROW = {0: 7, 1: 7, 3: 7, 2: 4, 4: 4, 5: 25, 6: 3, 7: 3, 8: 3, 9: 22, 10: 2, 11: 21, 14: 13, 15: 6, 18: 6,
                19: 11, 20: 11, 21: 11, 22: 3, 23: 10, 25: 10, 29: 1, 30: 1, 32: 8, 40: 1,
                **{i: 1 for i in (12, 13, 16, 17, 24, 26, 27, 28, 31, 34, 35, 37, 38)}}


@pytest.fixture(scope="module")
def ups():
    return fe_i.f_vs_T_KK()


def test_collision_cells(ups):
    assert len(ups) == K and all(len(row) == K for row in ups)
    filled = {(i, j) for i in range(K) for j in range(K) if ups[i][j].shape[1]}
    assert filled == {(i, j) for i in range(46) for j in range(i + 1, 46)} - MISSING and len(filled) == 1031
    assert all(ups[i][j].shape == (2, 0) for i, j in [(35, 36), (35, 37), (36, 37), (42, 43), (0, 0), (1, 0), (0, 46), (45, 46), (205, 206)])
    assert all(ups[i][j].shape == (2, 6) and ups[i][j][0].tolist() == GRID for i, j in filled)
    assert [sum(1 for j in range(K) if (i, j) in filled) for i in range(46)] == \
        [8 if i in (35, 36) else 2 if i == 42 else 45 - i for i in range(46)]


def test_zero_cells_follow_the_exchanged_multiplicities(ups):
    mult = {k: m for m, ks in MULTIPLICITY.items() for k in ks}
    zero = {(i, j) for i in range(46) for j in range(46) if ups[i][j].shape[1] and not ups[i][j][1].any()}
    assert zero == {(i, j) for i in range(46) for j in range(i + 1, 46) if (i, j) not in MISSING
                    and abs(mult[SWAP.get(i, i)] - mult[SWAP.get(j, j)]) in (4, 6)}
    assert len(zero) == 213 and {i: sum(1 for a, _ in zero if a == i) for i, _ in zero} == ZERO_PER_ROW
    assert {(4, 5), (5, 6), (9, 10), (11, 12), (22, 23), (0, 23), (35, 40), (40, 42)} <= zero
    assert not {(4, 6), (0, 22), (40, 43)} & zero
    # The rule does not hold on the indices as they stand.
    assert abs(mult[4] - mult[6]) == 4


def test_collision_values(ups):
    rows = {(i, j): ups[i][j][1] for i in range(46) for j in range(46) if ups[i][j].shape[1] and ups[i][j][1].any()}
    assert len(rows) == 818 and len({tuple(r) for r in rows.values()}) == 818
    for p, v in UPS_ROWS.items():
        assert rows[p].tolist() == v, p
    values = np.concatenate(list(rows.values()))
    assert (values > 0).all() and [float(f"{v:.3e}") for v in values] == values.tolist()
    assert (values.min(), values.max()) == (6.267e-08, 55.21)
    assert np.flatnonzero(np.concatenate(list(rows.values())) == 55.21).size == 1
    assert max(r[0] for r in rows.values()) == 27.34
    steps = {p: np.diff(r) for p, r in rows.items()}
    rising = {p for p, d in steps.items() if (d > 0).all()}
    falling = {p for p, d in steps.items() if (d < 0).all()}
    assert (len(rising), falling) == (737, FALLING)
    assert rows[(19, 31)][0] == rows[(19, 31)][1] == 0.01529 and (steps[(19, 31)][1:] > 0).all()
    assert len(rows) - len(rising) - len(falling) - 1 == 69 and int(np.argmax(rows[(1, 2)])) == 2


# Oscillator strengths: entries per row, the columns given in full and the stated entries.
F_ROW_COUNTS = [85, 84, 87, 85, 87, 70, 49, 93, 80, 78, 44, 81, 47, 76, 63, 63, 63, 82, 59, 54, 59, 38, 20, 55, 71, 44,
                48, 51, 79, 61, 59, 42, 34, 47, 44, 64, 60, 45, 48, 65, 29, 61, 35, 67, 45, 29, 7, 28, 6, 51, 47, 45, 50, 71, 41]
ONLY_INITIAL = set(range(10)) | {11, 12, 13, 14, 16, 17, 19, 20, 21, 22, 24, 25, 32}
COLUMN_206 = [6, 12, 15, 18, 23, 26, 27, 29, 30, 31, 33, 34, 36, 37, 38, 39, 41, 42, 44, 45, 49, 50, 51, 52, 54]
F_STATED = {(0, 10): 0.0001315, (3, 136): 0.149, (7, 221): 0.659, (47, 86): 0.7105, (10, 186): 0.0001, (26, 206): 0.135,
            (26, 35): 0.0001255, (27, 206): 0.187, (27, 35): 0.0002011, (6, 206): 0.163, (10, 35): 0.201, (54, 206): 0.008201}


def odd(name):
    short_odd = name.startswith("_") and (name[-1] in "fh" or name in ("_58906e", "_61724e", "_62192e"))
    return name.endswith("o") or short_odd or name == "LS_Ar_3d7_4F_5p_3F"


@pytest.fixture(scope="module")
def f():
    return fe_i.f_KK()


def test_oscillator_strength_cells(f):
    assert f.shape == (K, K) and np.count_nonzero(f) == 3076
    assert not np.tril(f).any() and not f[55:].any()
    assert (f != 0).sum(axis=1)[:55].tolist() == F_ROW_COUNTS
    per_column = (f != 0).sum(axis=0)
    assert set(np.flatnonzero(per_column).tolist()) == set(range(10, K)) - ONLY_INITIAL - {211, 215, 220, 237}
    assert per_column.max() == 27 and np.flatnonzero(per_column == 27).tolist() == [181, 192, 212, 225, 233, 235]
    assert np.flatnonzero(f[:, 35]).tolist() == [10, 26, 27] and np.flatnonzero(f[:, 206]).tolist() == COLUMN_206
    parity = [odd(n) for n in names()]
    assert sum(parity) == 142
    i, j = np.nonzero(f)
    E = fe_i.E_K()
    assert all(parity[a] != parity[b] and E[a] < E[b] for a, b in zip(i, j))


def test_oscillator_strength_values(f):
    assert {p: f[p] for p in F_STATED} == F_STATED and f[36, 35] == 0.0 and not f[:10, :10].any() and not f[0, :10].any()
    v = f[f != 0]
    assert (v.min(), v.max()) == (0.0001, 0.7105)
    assert (np.count_nonzero(v == 0.7105), np.count_nonzero(v == 0.0001)) == (1, 1)
    assert [int(((v >= lo) & (v < hi)).sum()) for lo, hi in [(0, 1e-3), (1e-3, 1e-2), (1e-2, 0.1), (0.1, 1)]] == [1167, 1210, 618, 81]
    assert [float(f"{x:.3e}") for x in v] == v.tolist()



def test_open_strengths_are_spread_not_clamped_to_the_band_edges(f):
    # Five band-edge values once held 72 % of the entries (0.000999 alone 875 times).
    _, counts = np.unique(f[f != 0], return_counts=True)
    assert counts.max() <= 3


def continuum_f(table):
    """Oscillator strength of a photoionization table: integral of sigma dnu over pi e^2 / (m_e c)."""
    from scipy import constants as sc
    per_unit_f = np.pi * sc.physical_constants["classical electron radius"][0] * 100.0 * sc.c * 100.0   # cm2 Hz
    return np.trapezoid(table[1], table[0]) / per_unit_f if table.shape[1] else 0.0


@pytest.mark.parametrize("k,low,high", [
    (17, 1.5, 2.25),    # a3D, 3d7 4s: about 2 (once 4.84 from four lines of 0.7098)
    (35, 1.5, 2.25),    # d3F, 3d7 4s too: its lines and continuum once came to 10.3, above its 8 electrons
])
def test_upward_sum_rule_of_the_telling_terms(f, k, low, high):
    total = f[k].sum() + continuum_f(fe_i.sigma_vs_nu_K()[k])
    assert low <= total <= high


def test_no_term_moves_more_than_the_eight_electrons_outside_the_argon_core(f):
    sigma = fe_i.sigma_vs_nu_K()
    totals = [f[k].sum() + continuum_f(sigma[k]) for k in range(K)]
    assert max(totals) <= fe_i.Z() - 18


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections: points per table, the two kinds, the extremes, the threshold
# ratios and the stated columns ((term, column): (frequency, cross section); -1 the last column).
POINTS = {0: 1165, 1: 1294, 2: 1338, 3: 1481, 4: 1451, 5: 1463, 6: 1497, 7: 1487, 8: 1507, 9: 1519, 10: 1545,
          11: 1543, 12: 1578, 13: 1547, 14: 1297, 15: 1612, 16: 1582, 17: 1580, 18: 1630, 19: 1348, 20: 1368,
          21: 1371, 22: 1379, 23: 1668, 24: 1630, 25: 1386, 26: 1670, 27: 1676, 28: 1679, 29: 1737, 30: 1747,
          31: 1676, 32: 1470, 33: 1764, 34: 1693, 35: 1763, 36: 1798, 37: 1757, 38: 796, 39: 831, 40: 801, 41: 831,
          42: 857, 44: 868, 45: 853, 46: 854, 48: 852, 49: 874, 52: 927, 53: 846, 57: 865, 58: 872, 59: 878, 60: 888,
          61: 882, 62: 884, 63: 891, 67: 876, 68: 889, 69: 893, 70: 863, 71: 879, 74: 911, 75: 2031, 79: 873,
          84: 881, 85: 907, 86: 885, 87: 888, 88: 910, 90: 899, 91: 760, 92: 898, 93: 901, 94: 897, 95: 899, 97: 902,
          99: 903, 100: 908, 101: 919, 102: 901, 103: 898, 104: 891, 106: 764, 109: 905, 110: 913, 112: 899,
          113: 911, 114: 949, 116: 947, 117: 760, 118: 910, 119: 789, 121: 933, 122: 929, 124: 929, 125: 910,
          126: 933, 127: 929, 128: 787, 129: 949, 131: 930, 132: 929, 133: 910, 134: 951, 137: 910, 138: 914,
          139: 926, 141: 795, 143: 920, 144: 1992, 145: 920, 146: 926, 147: 805, 148: 815, 149: 826, 151: 946,
          156: 939}
FIRST_KIND = {*range(0, 38), 75, 144}
EMPTY_LISTED = {43, 47, 50, 51, *range(54, 57), *range(64, 67), 72, 73, *range(76, 79), *range(80, 84), 89} | \
    {96, 98, 105, 107, 108, 111, 115, 120, 123, 130, 135, 136, 140, 142, 150, *range(152, 156), *range(157, 239)}
# (term, first frequency) at each end of a kind's first frequencies; its last frequencies; steps.
FIRST_FREQUENCY = {"first": ((75, 401364000000000.0), (0, 1915700000000000.0)),
                   "second": ((134, 201857000000000.0), (91, 829403000000000.0))}
LAST_FREQUENCY = {"first": (3864800000000000.0, 3867090000000000.0), "second": (3324480000000000.0, 3327720000000000.0)}
COLUMNS = {"first": 62719, "second": 68989}
NARROW, NARROW_COUNT, FIRST_STEPS, WIDEST = (1.64e12, 1.65e12), 58165, 62679, 9.87e12
COARSE = (3.28e12, 3.30e12)
DIGITS = {"first": (6, 6), "second": (6, 4)}
SMALLEST = (48, 17, 581070000000000.0, 8.981e-26)
LARGEST = (68, 165, 948955000000000.0, 1.007e-14)
RATIO_LOWEST, RATIO_HIGHEST, RATIO_OF = (52, 0.4849), (147, 2.8484), (75, 0.8719)
# Tables from 1 to 1.1 times the threshold (of them of the first kind), below it (of them of the
# second kind), above 1.1 times it.
RATIO_COUNTS = (37, 27, 52, 51, 28)
SINGLETS, SINGLET_RATIOS = [14, 19, 20, 21, 22, 25, 32], (1.42, 1.56)
HIGHEST_LAST = (3867090000000000.0, [8, 21])
STATED_COLUMNS = {
    (0, 0): (1915700000000000.0, 1.26782e-19),
    (0, -1): (3865880000000000.0, 2.14926e-17),
    (35, 0): (874026000000000.0, 2.00856e-16),
    (35, -1): (3866740000000000.0, 9.81886e-18),
    (75, 0): (401364000000000.0, 6.33289e-19),
    (156, 0): (241887000000000.0, 7.904e-18),
    (156, -1): (3327720000000000.0, 2.525e-18),
}
H = 4.135667696e-15



@pytest.fixture(scope="module")
def sigma():
    return fe_i.sigma_vs_nu_K()


def kind(k):
    return "first" if k in FIRST_KIND else "second"


def test_cross_section_tables(sigma):
    assert len(sigma) == K and all(t.dtype == np.float64 and t.shape[0] == 2 for t in sigma)
    assert {k: t.shape[1] for k, t in enumerate(sigma) if t.shape[1]} == POINTS
    empty = set(range(K)) - set(POINTS)
    assert len(POINTS) == 118 and len(empty) == 121 and EMPTY_LISTED == empty and {43, 157, 206, 238} <= empty
    assert sum(POINTS.values()) == 131708 and len(set(POINTS.values())) == 96
    assert max(POINTS) == 156 and POINTS[75] == max(POINTS.values())
    assert [k for k, n in POINTS.items() if n == min(POINTS.values())] == [91, 117]
    tables = [sigma[k] for k in POINTS]
    assert all((np.diff(t[0]) > 0).all() and (t[1] > 0).all() for t in tables)
    # Every table its own: no frequency row and no cross-section row shared.
    for row in (0, 1):
        assert len({t[row].tobytes() for t in tables}) == len(tables)
    for (k, c), (nu, s) in STATED_COLUMNS.items():
        assert tuple(sigma[k][:, c]) == (nu, s), (k, c)


def test_cross_section_kinds(sigma):
    steps = {"first": [], "second": []}
    for kind_, ((k_lo, nu_lo), (k_hi, nu_hi)) in FIRST_FREQUENCY.items():
        ks = [k for k in POINTS if kind(k) == kind_]
        assert sum(POINTS[k] for k in ks) == COLUMNS[kind_]
        first = {k: sigma[k][0, 0] for k in ks}
        assert (min(first.values()), max(first.values())) == (nu_lo, nu_hi) and (first[k_lo], first[k_hi]) == (nu_lo, nu_hi)
        assert (min(sigma[k][0, -1] for k in ks), max(sigma[k][0, -1] for k in ks)) == LAST_FREQUENCY[kind_]
        digits = DIGITS[kind_]
        for k in ks:
            nu, s = sigma[k]
            steps[kind_] += np.diff(nu).tolist()
            assert [float(f"{v:.{digits[0] - 1}e}") for v in nu] == nu.tolist(), k
            assert [float(f"{v:.{digits[1] - 1}e}") for v in s] == s.tolist(), k
    first = np.array(steps["first"])
    assert first.size == FIRST_STEPS and ((first >= NARROW[0]) & (first <= NARROW[1])).sum() == NARROW_COUNT
    assert first.min() >= NARROW[0] and first.max() == WIDEST
    second = np.array(steps["second"])
    assert ((second >= COARSE[0]) & (second <= COARSE[1])).all()
    assert sorted(k for k in POINTS if sigma[k][0, -1] == HIGHEST_LAST[0]) == HIGHEST_LAST[1]


def test_cross_section_extremes(sigma):
    values = {(k, c): v for k in POINTS for c, v in enumerate(sigma[k][1])}
    for (k, c, nu, v), pick in ((SMALLEST, min), (LARGEST, max)):
        assert pick(values.values()) == v and [p for p, x in values.items() if x == v] == [(k, c)]
        assert sigma[k][0, c] == nu


def test_threshold_ratios(sigma):
    E = fe_i.E_K()
    ratio = {k: sigma[k][0, 0] * H / (I - E[k]) for k in POINTS}
    assert 1.04 <= ratio.pop(35) <= 1.09
    assert len(ratio) == 117
    assert (min(ratio, key=ratio.get), round(min(ratio.values()), 4)) == RATIO_LOWEST
    assert (max(ratio, key=ratio.get), round(max(ratio.values()), 4)) == RATIO_HIGHEST
    assert round(ratio[RATIO_OF[0]], 4) == RATIO_OF[1]
    near = [k for k, r in ratio.items() if 1.0 <= r <= 1.1]
    below = [k for k, r in ratio.items() if r < 1.0]
    above = [k for k, r in ratio.items() if r > 1.1]
    assert (len(near), sum(kind(k) == "first" for k in near), len(below), sum(kind(k) == "second" for k in below),
            len(above)) == RATIO_COUNTS
    assert [k for k in below if kind(k) == "first"] == [RATIO_OF[0]]
    assert set(SINGLETS) <= set(above) and all(kind(k) == "first" for k in SINGLETS)
    assert all(SINGLET_RATIOS[0] <= round(ratio[k], 2) <= SINGLET_RATIOS[1] for k in SINGLETS)


def test_cross_sections_new_and_read_only(sigma):
    again = fe_i.sigma_vs_nu_K()
    assert all(np.array_equal(a, b) and not np.shares_memory(a, b) for a, b in zip(sigma, again) if a.size)
    with pytest.raises(ValueError):
        again[0][1, 0] = 1.0
    doc = fe_i.sigma_vs_nu_K.__doc__.split("\n", 2)[2]
    head, tail = doc.split(".\n\n", 1)
    # The citation runs over two lines.
    assert head.startswith("Fe I photoionization cross sections by ") and head.count("\n") == 1
    assert tail == ("- Axis 0: Initial term (i-index).\n- Axis 1: Bivariate data (row)\n  - Row 0: Frequency in s-1.\n"
                    "  - Row 1: Cross section in cm2.\n- Axis 2: Bivariate pair index (column).\n\n")
    assert list(fe_i.__dict__).index("sigma_vs_nu_K") == list(fe_i.__dict__).index("f_KK") + 1
