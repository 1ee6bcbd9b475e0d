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
