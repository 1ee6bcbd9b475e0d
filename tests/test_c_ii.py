"""quoral.element.c_ii: every stated property of the C II tables, checked from the values the
module returns (the expected values are written out here, independently of the generator)."""
import re

import numpy as np
import pytest

import quoral
from quoral.element import c_ii

K = 77

# (k, STRUCTURE member, g_K, E_K in eV), as stored.
TERMS = [
    (0, "LS_He_2s2_2p_2Po", 6, 0.0),
    (1, "LS_He_2s_2p2_4P2", 2, 5.3304620585741),
    (2, "LS_He_2s_2p2_4P4", 4, 5.3333570259424),
    (3, "LS_He_2s_2p2_4P6", 6, 5.336665560077599),
    (4, "LS_He_2s_2p2_2D", 10, 9.289123151340899),
    (5, "LS_He_2s_2p2_2S", 2, 11.962418732582499),
    (6, "LS_He_2s_2p2_2P2", 2, 13.714701123937798),
    (7, "LS_He_2s_2p2_2P4", 4, 13.7196639251406),
    (8, "LS_He_2s2_3s_2S", 2, 14.447541434884599),
    (9, "LS_He_2s2_3p_2Po", 6, 16.3313380581141),
    (10, "LS_He_2p3_4So4", 4, 17.6080186675344),
    (11, "LS_He_2s2_3d_2D", 10, 18.0447451733808),
    (12, "LS_He_2p3_2Do", 8, 18.6539290210245),
    (13, "LS_He_2s2_4s_2S", 2, 19.4934695578315),
    (14, "LS_He_2s2_4p_2Po2", 2, 20.148559316601098),
    (15, "LS_He_2s2_4p_2Po4", 4, 20.149386450134898),
    (16, "LS_He_2s_2p_3Po_3s_4Po2", 2, 20.700050600262248),
    (17, "LS_He_2s_2p_3Po_3s_4Po4", 4, 20.70298692430724),
    (18, "LS_He_2s_2p_3Po_3s_4Po6", 6, 20.70857007566039),
    (19, "LS_He_2s2_4d_2D4", 4, 20.84347555502317),
    (20, "LS_He_2s2_4d_2D6", 6, 20.843558268376547),
    (21, "LS_He_2p3_2Po2", 2, 20.91857927989221),
    (22, "LS_He_2p3_2Po4", 4, 20.92089525378685),
    (23, "LS_He_2s2_4f_2Fo", 14, 20.94943136070295),
    (24, "LS_He_2s2_5s_2S", 2, 21.491203825341948),
    (25, "LS_He_2s2_5p_2Po2", 2, 21.73165154361761),
    (26, "LS_He_2s2_5p_2Po4", 4, 21.732561390504788),
    (27, "LS_He_2s_2p_3Po_3s_2Po2", 2, 22.04004828169494),
    (28, "LS_He_2s_2p_3Po_3s_2Po4", 4, 22.04240561226627),
    (29, "LS_He_2s2_5d_2D", 10, 22.129420060022028),
    (30, "LS_He_2s2_5f_2Fo", 14, 22.186492273854228),
    (31, "LS_He_2s2_5g_2G", 18, 22.201049824049107),
    (32, "LS_He_2s2_6s_2S", 2, 22.47272183322572),
    (33, "LS_He_2s_2p_3Po_3p_4D2", 2, 22.526320086215957),
    (34, "LS_He_2s_2p_3Po_3p_4D4", 4, 22.52809842331363),
    (35, "LS_He_2s_2p_3Po_3p_4D6", 6, 22.53120017406538),
    (36, "LS_He_2s_2p_3Po_3p_4D8", 8, 22.53570805182459),
    (37, "LS_He_2s_2p_3Po_3p_2P2", 2, 22.566890986048847),
    (38, "LS_He_2s_2p_3Po_3p_2P4", 4, 22.569331029973558),
    (39, "LS_He_2s2_6p_2Po", 6, 22.687114845186677),
    (40, "LS_He_2s2_6d_2D", 10, 22.82119319101566),
    (41, "LS_He_2s2_6f_2Fo", 14, 22.858538270066727),
    (42, "LS_He_2s2_6g_2G", 18, 22.86759538226184),
    (43, "LS_He_2s2_6h_2Ho", 22, 22.869745929449717),
    (44, "LS_He_2s_2p_3Po_3p_4S", 4, 22.89757897286209),
    (45, "LS_He_2s2_7s_2S", 2, 23.02677723084165),
    (46, "LS_He_2s_2p_3Po_3p_4P2", 2, 23.11284047503354),
    (47, "LS_He_2s_2p_3Po_3p_4P4", 4, 23.11486695219135),
    (48, "LS_He_2s_2p_3Po_3p_4P6", 6, 23.11763784952958),
    (49, "LS_He_2s2_7p_2Po", 6, 23.15237745794918),
    (50, "LS_He_2s2_7d_2D", 10, 23.22760525284829),
    (51, "LS_He_2s2_7f_2Fo", 14, 23.26342013486183),
    (52, "LS_He_2s2_7g_He_2s2_7i", 66, 23.26958227968864),
    (53, "LS_He_2s2_8s_2S", 2, 23.3710715642859),
    (54, "LS_He_2s_2p_3Po_3p_2D4", 4, 23.37992189309756),
    (55, "LS_He_2s_2p_3Po_3p_2D6", 6, 23.38409891744325),
    (56, "LS_He_2s2_8p_2Po", 6, 23.452792357425338),
    (57, "LS_He_2s2_8d_2D", 10, 23.51114662823493),
    (58, "LS_He_2s2_8f_2Fo", 14, 23.526407241933537),
    (59, "LS_He_2s2_8g_He_2s2_8k", 96, 23.531370043136338),
    (60, "LS_He_2s2_11d_He_2s2_11k", 242, 23.583148602352217),
    (61, "LS_He_2s2_9s_2S", 2, 23.599070922877868),
    (62, "LS_He_2s2_9p_2Po", 6, 23.6551919331462),
    (63, "LS_He_2s2_9d_2D", 10, 23.695804189655778),
    (64, "LS_He_2s2_9f_2Fo", 14, 23.706474212241798),
    (65, "LS_He_2s2_9g_He_2s2_9l", 130, 23.71003088643714),
    (66, "LS_He_2s2_10p_2Po", 6, 23.75783920469078),
    (67, "LS_He_2s2_10d_2D", 10, 23.82740113488336),
    (68, "LS_He_2s2_10f_2Fo", 14, 23.835176190101077),
    (69, "LS_He_2s2_12d_He_2s2_12k", 288, 23.943323899645428),
    (70, "LS_He_2s2_13f_He_2s2_13k", 338, 24.241439367897623),
    (71, "LS_He_2s_2p_3Po_3d_4Fo4", 4, 24.26903667825286),
    (72, "LS_He_2s_2p_3Po_3d_4Fo6", 6, 24.270678538317455),
    (73, "LS_He_2s_2p_3Po_3d_4Fo8", 8, 24.273147531915846),
    (74, "LS_He_2s_2p_3Po_3d_4Fo10", 10, 24.2766090857548),
    (75, "LS_He_2s_2p_3Po_3d_4Do2_4Do4_4Do6", 12, 24.369971783382475),
    (76, "LS_He_2s_2p_3Po_3d_4Do8", 8, 24.371864678474576),
]

# Filled pairs by lower term: (lower terms, upper terms, entries per row), as "a-b" ranges.
F_PAIRS = [
    ("0", "4-8, 11, 13, 19, 20, 24, 29, 32, 37, 38, 40, 45, 50, 53, 54, 57, 61, 63, 67, 71, 72, 75", 26),
    ("1-3", "10", 1),
    ("4", "9, 12, 14-17, 21-23, 25, 26, 30, 39, 41, 49, 51, 56, 58, 62, 64, 66, 68", 22),
    ("5", "9, 12, 14, 15, 21, 22, 25-28, 39, 49, 56, 62, 66", 15),
    ("6", "9, 12, 14-17, 21, 22, 25-28, 39, 49, 56, 62, 66", 17),
    ("7", "9, 10, 12, 14, 15, 17, 21, 22, 25-28, 39, 56, 62, 66, 72, 75", 18),
    ("8", "9, 11, 14, 15, 21, 22, 25-28, 39, 49, 56, 62, 66", 15),
    ("9", "11, 13, 19, 23, 24, 29, 32-34, 37, 38, 40, 45, 48, 50, 53-55, 61, 67", 20),
    ("10", "46-48", 3),
    ("11", "12, 14, 15, 21-23, 25-28, 30, 31, 39, 41, 42, 49, 51, 56, 58, 62, 64, 66, 68", 23),
    ("12", "19, 20, 29, 33, 34, 37, 38, 40, 50, 54, 55, 57, 63, 67", 14),
    ("13", "14-17, 21, 22, 25-28, 39, 49, 56, 62, 66", 15),
    ("14", "19, 24, 29, 30, 32-34, 37, 38, 40, 45-47, 50, 53, 54, 61, 67", 18),
    ("15", "19, 20, 24, 29, 30, 32-35, 37, 38, 40, 45, 46, 48, 50, 53-55, 61, 67", 21),
    ("16", "19, 24, 29, 33, 34, 37, 38, 44-47, 50", 12),
    ("17", "20, 24, 29, 33-35, 37, 38, 44-48, 50, 54, 73", 16),
    ("18", "34-36, 38, 44, 47, 48, 50, 55", 9),
    ("19", "21-23, 25-28, 30, 31, 39, 41, 49, 51, 56, 58, 62, 64, 66, 68", 19),
    ("20", "22, 23, 26, 28, 30, 31, 39, 41, 49, 51, 56, 58, 62, 64, 66, 68", 16),
    ("21", "24, 29, 32-34, 37, 38, 40, 44, 45, 47, 50, 53, 54, 61, 64, 67", 17),
    ("22", "24, 29, 32-35, 37, 38, 40, 44-47, 50, 53-55, 61, 64, 67", 20),
    ("23", "29, 31, 40, 42, 43, 50, 52, 54, 55, 57, 59, 63, 65, 67", 14),
    ("24", "25-28, 39, 49, 56, 62, 66", 9),
    ("25", "29, 32-34, 37, 38, 40, 44, 45, 48, 50, 53, 54, 61, 67", 15),
    ("26", "29, 32-34, 37, 38, 40, 44, 45, 48, 50, 53-55, 61, 67", 16),
    ("27", "29, 32-34, 37, 38, 40, 44, 45, 50, 54, 64", 12),
    ("28", "29, 32-34, 37, 38, 40, 44, 45, 48, 50, 54, 55, 64", 14),
    ("29", "30, 39, 41, 42, 49, 51, 56, 58, 62, 64, 66, 68", 12),
    ("30", "40, 42, 43, 50, 52, 54, 55, 57, 59, 63, 65, 67", 12),
    ("31", "41, 43, 51, 52, 58, 64", 6),
    ("32", "39, 49, 56, 62, 66", 5),
    ("33", "39, 49, 71, 75", 4),
    ("34", "39, 49, 71, 72, 75", 5),
    ("35", "71-73, 75, 76", 5),
    ("36", "72-76", 5),
    ("37", "39, 49, 56, 62, 66, 71, 75", 7),
    ("38", "39, 41, 49, 56, 62, 66, 71, 72, 75", 9),
    ("39", "40, 45-48, 50, 53-55, 57, 61, 63", 12),
    ("40", "41, 49, 51, 52, 56, 58, 62, 64, 66, 68", 10),
    ("41", "50, 52, 54, 55, 57, 59, 63, 65, 67", 9),
    ("42", "51, 52, 58, 64", 4),
    ("43", "52, 59, 65", 3),
    ("44", "75", 1),
    ("45", "49, 56, 62, 66, 75", 5),
    ("46", "49, 71, 75", 3),
    ("47", "51, 71, 72, 75", 4),
    ("48", "49, 51, 71-73, 75, 76", 7),
    ("49", "50, 53-55, 57, 61, 63", 7),
    ("50", "51, 56, 58, 62, 64, 66, 68", 7),
    ("51", "54, 55, 57, 59, 63, 65, 67", 7),
    ("52", "58, 59, 64, 65", 4),
    ("53", "56, 62, 66", 3),
    ("54", "56, 58, 62, 64, 66, 68, 71, 75", 8),
    ("55", "56, 58, 62, 64, 66, 68, 73, 75, 76", 9),
    ("56", "57, 61, 63", 3),
    ("57", "58, 62, 64, 66, 68", 5),
    ("58", "63, 65, 67", 3),
    ("59", "64", 1),
    ("61", "62, 66", 2),
    ("62", "63", 1),
    ("63", "64, 66, 68", 3),
    ("64", "67", 1),
    ("67", "68", 1),
]
F_ROW_0 = {
    4: 0.128, 5: 0.118, 6: 0.463, 7: 0.0467, 8: 0.328, 11: 0.337, 13: 0.00612, 19: 0.0583, 20: 0.0583,
    24: 0.00233, 29: 0.057, 32: 0.00112, 37: 0.0165, 38: 0.0167, 40: 0.0348, 45: 0.000603, 50: 0.0298,
    53: 0.000345, 54: 0.0362, 57: 5.77e-05, 61: 0.000198, 63: 0.0034, 67: 0.00333, 71: 3e-06, 72: 3e-06,
    75: 1.7e-06
}
F_TOP = [
    (61, 62, 3.32), (53, 56, 2.94), (45, 49, 2.57), (62, 63, 2.27), (32, 39, 2.19), (56, 57, 1.87), (31,
    43, 1.68), (16, 34, 1.65), (30, 42, 1.16), (39, 40, 1.15)
]

I_C_II = 24.3793473419881
# Cooling efficiency (erg s-1 cm3) at columns of the shared grid.
LAMBDA_AT = {0: 1.6e-21, 46: 6.66e-19, 91: 2.62e-18, **{c: 2.71e-18 for c in range(99, 105)}, 138: 2.16e-18,
             188: 1.19e-18}


def test_terms_weights_and_energies_as_stored():
    E, g = c_ii.E_K(), c_ii.g_K()
    assert list(c_ii.STRUCTURE.__members__) == [name for _, name, _, _ in TERMS]
    assert [m.value for m in c_ii.STRUCTURE.__members__.values()] == list(range(K))
    assert E.tolist() == [e for *_, e in TERMS]
    assert g.tolist() == [float(w) for _, _, w, _ in TERMS]


def test_level_properties():
    E, g = c_ii.E_K(), c_ii.g_K()
    assert E[0] == 0.0 and E[-1] == 24.371864678474576
    assert np.all(np.diff(E) > 0) and np.all(E < c_ii.I())
    assert g.sum() == 1630.0
    # Merged runs: 2(2l + 1) summed over the run's letters, or 2 n^2 of the whole shell.
    assert [g[k] for k in (52, 59, 65)] == [sum(2 * (2 * l + 1) for l in range(4, last + 1)) for last in (6, 7, 8)]
    assert [g[k] for k in (60, 69, 70)] == [2 * n * n for n in (11, 12, 13)]
    assert g[12] == 8.0 and g[75] == 12.0 and g[76] == 8.0


def test_structure_members():
    S = c_ii.STRUCTURE
    assert S.LS_He_2s2_2p_2Po.value == 0 and S.LS_He_2s_2p_3Po_3d_4Do8.value == 76
    assert int(S.LS_He_2s2_11d_He_2s2_11k) == 60
    assert S(12) == S.LS_He_2p3_2Do and S(12).name == "LS_He_2p3_2Do"
    assert not hasattr(c_ii, "LS_He_2p3_2Do")


def test_element_constants_and_carbon_neighbours():
    assert [c_ii.i(), c_ii.Z(), c_ii.M(), c_ii.I(), c_ii.A_H_sun()] == [1.0, 6.0, 12.0, I_C_II, 0.000316228]
    c_iii = quoral.element.c_iii
    assert (c_iii.Z(), c_iii.M(), c_iii.A_H_sun()) == (c_ii.Z(), c_ii.M(), c_ii.A_H_sun())
    np.testing.assert_array_equal(c_iii.Lambda_vs_T()[0], c_ii.Lambda_vs_T()[0])
    assert not hasattr(c_ii, "n_K")


def test_cooling_efficiency_course():
    T, Lam = c_ii.Lambda_vs_T()
    for c, v in LAMBDA_AT.items():
        assert Lam[c] == v, c
    assert np.all(Lam > 0) and all(float(f"{v:.2e}") == v for v in Lam)
    assert np.all(np.diff(Lam[:105]) >= 0) and np.all(np.diff(Lam[99:]) <= 0)
    assert np.flatnonzero(Lam == Lam.max()).tolist() == list(range(99, 105))
    assert (T[99], T[104]) == (1.54e6, 1.99e6)


@pytest.mark.parametrize("name, title, axes", [
    ("Lambda_vs_T", "C II cooling efficiency by ", ".\n\n- Axis 0: Bivariate data (row).\n  - 0: Temperature in K.\n"
     "  - 1: Cooling efficiency in erg s-1 cm3.\n- Axis 1: Bivariate pair index (column).\n"),
    ("f_vs_T_KK", "C II effective collision strengths by ", ".\n\n- Axis 0: Initial term (i-index).\n"
     "- Axis 1: Final term (j-index).\n- Axis 2: Bivariate data (row).\n  - Row 0: Temperature in K.\n"
     "  - Row 1: Effective collision strength in 1.\n- Axis 3: Bivariate pair index (column).\n"),
    ("E_K", "C II energies by ", ".\n\n- Axis 0: Term.\n  - Energy in eV.\n"),
    ("f_KK", "C II oscillator strengths by ", ".\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n"
     "  - Oscillator strength in 1.\n"),
    ("sigma_vs_nu_K", "C II photoionization cross sections by ", ".\n\n- Axis 0: Initial term (i-index).\n"
     "- Axis 1: Bivariate data (row)\n  - Row 0: Frequency in s-1.\n  - Row 1: Cross section in cm2.\n"
     "- Axis 2: Bivariate pair index (column).\n"),
    ("g_K", "C II statistical weights by ", ".\n\n- Axis 0: Term.\n  - Statistical weight in 1.\n"),
])
def test_docstrings(name, title, axes):
    body = getattr(c_ii, name).__doc__.split("\n\n", 1)[1]
    assert body.startswith(title) and body.endswith(axes + "\n")
    assert c_ii.__doc__.startswith("C II data by ") and c_ii.__doc__.endswith(".\n")


def ranges(text):
    out = []
    for part in text.replace(",", " ").split():
        a, _, b = part.partition("-")
        out += list(range(int(a), int(b or a) + 1))
    return out


@pytest.fixture(scope="module")
def f():
    return c_ii.f_KK()


def test_f_filled_pairs(f):
    expected = set()
    for lower, upper, per_row in F_PAIRS:
        assert len(ranges(upper)) == per_row
        expected |= {(i, j) for i in ranges(lower) for j in ranges(upper)}
    assert len(expected) == 612
    assert set(zip(*np.nonzero(f))) == expected
    assert f.shape == (K, K) and np.all(np.tril(f) == 0)
    for i in (60, 65, 66, *range(68, 77)):
        assert not f[i].any(), i
    for j in (0, 1, 2, 3, 18, 60, 69, 70):
        assert not f[:, j].any(), j


def test_f_stated_values(f):
    assert {j: f[0, j] for j in np.flatnonzero(f[0])} == F_ROW_0
    for i in (1, 2, 3):
        assert np.flatnonzero(f[i]).tolist() == [10] and f[i, 10] == 0.173
    values = f[f > 0]
    order = np.argsort(-f, axis=None)[:11]
    top = [(int(i), int(j), f[i, j]) for i, j in zip(*np.unravel_index(order, f.shape))]
    assert top[:10] == F_TOP and top[10][2] < 1.15
    assert (values.max(), f[61, 62], values.min(), f[7, 10]) == (3.32, 3.32, 1.23e-07, 1.23e-07)
    assert np.count_nonzero(values > 1) == 13
    assert all(float(f"{v:.3e}") == v for v in values)
    assert (f[0, 8], f[8, 0], f[0, 1], f[0, 9], f[4, 10]) == (0.328, 0.0, 0.0, 0.0, 0.0)


# NIST ASD multiplet and line values where the table takes them: (i, j, f).
F_NIST = [(8, 9, 0.714), (13, 15, 0.745), (16, 33, 0.21), (17, 35, 0.265), (4, 12, 0.1284), (5, 9, 0.1194)]


@pytest.mark.parametrize("i, j, value", F_NIST)
def test_f_published_values(f, i, j, value):
    assert f[i, j] == value


def test_f_lines_split_as_ls_coupling(f):
    # The levels of one lower term carry equal total strength into one upper term (LS sum rule):
    # 4s 2S -> 4p 2Po_J share 1 : 2, and 4p 2Po_J -> 4d 2D sum alike over J.
    assert f[13, 15] / f[13, 14] == pytest.approx(2.0, rel=0.01)
    assert f[14, 19] == pytest.approx(f[15, 19] + f[15, 20], rel=0.1)
    # Intercombination lines (doublet to quartet) stay weak.
    quartets = [k for k, name, *_ in TERMS if re.search(r"_4[SPDF]o?\d*$", name)]
    doublets = [k for k in range(K) if k not in quartets]
    weak = [f[i, j] for i in doublets for j in quartets if f[i, j] > 0 and (i, j) not in {(0, 71), (0, 72), (0, 75)}]
    assert weak and max(weak) < 1e-3


# Effective collision strengths.
CELLS_STATED = {
    (0, 1): [0.229, 0.23, 0.231, 0.229, 0.228, 0.228, 0.221, 0.205, 0.181, 0.154, 0.126],
    (0, 2): [0.51, 0.512, 0.511, 0.506, 0.504, 0.503, 0.487, 0.452, 0.401, 0.344, 0.285],
    (0, 3): [0.894, 0.894, 0.894, 0.881, 0.875, 0.876, 0.847, 0.787, 0.696, 0.596, 0.491],
    (0, 4): [2.79, 2.86, 2.97, 3.11, 3.3, 3.51, 3.75, 4.02, 4.41, 5.01, 5.85],
    (1, 2): [0.847, 0.844, 0.842, 0.861, 0.92, 0.99, 1.04, 1.08, 1.12, 1.13, 1.05],
    (10, 21): [0.0046, 0.00353, 0.00316, 0.00302, 0.00295, 0.00289, 0.0028, 0.00265, 0.00243, 0.0021, 0.00168],
    (20, 23): [318, 254, 241, 254, 287, 351, 464, 654, 926, 1220, 1390],
}
T_GRID = [1000, 1780, 3160, 5620, 10000, 17780, 31622, 56230, 100000, 177830, 316230]
HOLES = {(5, 10), (8, 10), (10, 13)}


@pytest.fixture(scope="module")
def ups():
    return c_ii.f_vs_T_KK()


def test_collision_cells(ups):
    assert len(ups) == K and all(len(row) == K for row in ups)
    filled = {(i, j) for i in range(K) for j in range(K) if ups[i][j].shape[1]}
    assert filled == {(i, j) for i in range(24) for j in range(i + 1, 24)} - HOLES and len(filled) == 273
    for i, j in filled:
        assert ups[i][j].shape == (2, 11) and ups[i][j][0].tolist() == T_GRID
    for i, j in HOLES | {(1, 0), (0, 0), (23, 23), (0, 24), (23, 24), (76, 76)}:
        assert ups[i][j].shape == (2, 0)
    assert all(ups[i][j + 1].shape == (2, 11) for i, j in ((5, 10), (10, 13))) and ups[9][10].shape == (2, 11)


def test_collision_values(ups):
    rows = {(i, j): ups[i][j][1] for i in range(24) for j in range(24) if ups[i][j].shape[1]}
    for cell, row in CELLS_STATED.items():
        assert rows[cell].tolist() == row
    values = np.concatenate(list(rows.values()))
    assert (values.min(), rows[10, 21][10], values.max(), rows[20, 23][10]) == (0.00168, 0.00168, 1390.0, 1390.0)
    assert np.all(values > 0) and all(float(f"{v:.2e}") == v for v in values)
    assert len({tuple(row) for row in rows.values()}) == 273


# Blum & Pradhan (1992), R-matrix, summed over the levels of each term, at 10000 K: (i, j, value).
UPS_PUBLISHED = [(4, 5, 1.67), (0, 5, 2.08), (2, 3, 1.98)]


@pytest.mark.parametrize("i, j, value", UPS_PUBLISHED)
def test_collision_published_values(ups, i, j, value):
    assert ups[i][j][1][4] == value


# Photoionization cross sections: term -> (N, first frequency, last frequency), or (N, term whose
# table it shares).
SIGMA_LAYOUT = {
    1: (166, 5.11324e16, 6.04396e15),
    2: (166, 1),
    3: (166, 1),
    4: (519, 6.95228e16, 3.48635e15),
    5: (688, 6.45344e16, 2.94081e15),
    6: (667, 6.1648e16, 2.38998e15),
    7: (667, 6),
    8: (513, 4.18198e16, 2.25424e15),
    9: (368, 5.41554e16, 1.94091e15),
    10: (458, 5.37311e16, 3.16645e15),
    11: (432, 5.48218e16, 1.39451e15),
    12: (1071, 5.35045e16, 1.35073e15),
    13: (454, 7.50143e16, 1.04715e15),
    14: (580, 3.54469e16, 9.98641e14),
    15: (580, 14),
    16: (167, 3.47901e16, 2.31902e15),
    17: (167, 16),
    18: (167, 16),
    19: (393, 5.30666e16, 7.21116e14),
    20: (393, 19),
    21: (896, 3.44132e16, 7.97864e14),
    22: (896, 21),
    23: (565, 5.30422e16, 8.17885e14),
    24: (499, 7.00102e16, 5.6617e14),
    25: (748, 3.3598e16, 5.59337e14),
    26: (748, 25),
    27: (877, 3.31973e16, 5.37204e14),
    28: (877, 27),
    29: (404, 5.27579e16, 5.11789e14),
    30: (508, 5.27449e16, 4.98769e14),
    32: (537, 6.69644e16, 7.00102e16),
    33: (105, 5.26379e16, 1.88329e15),
    34: (105, 33),
    35: (105, 33),
    36: (105, 33),
    37: (677, 5.26247e16, 2.99091e14),
    38: (677, 37),
    39: (604, 3.2595e16, 3.55211e14),
    40: (410, 5.25912e16, 3.44967e14),
    41: (463, 5.2583e16, 3.6794e14),
    44: (68, 5.25475e16, 1.78541e15),
    45: (568, 6.54719e16, 2.74283e14),
    46: (160, 5.24818e16, 1.73628e15),
    47: (160, 46),
    48: (160, 46),
    49: (505, 2.78845e16, 2.32813e14),
    50: (512, 3.19861e16, 2.77525e14),
    51: (447, 5.24853e16, 2.70121e14),
    53: (546, 6.40743e16, 2.02151e14),
    54: (636, 3.17602e16, 3.19861e16),
    55: (636, 54),
    56: (467, 2.75923e16, 2.24488e14),
    57: (637, 3.16452e16, 2.04462e14),
    58: (460, 5.24219e16, 2.06663e14),
    61: (550, 6.14974e16, 1.47249e14),
    62: (431, 5.23909e16, 1.75693e14),
    63: (519, 2.73465e16, 1.63888e14),
    64: (457, 5.23785e16, 1.63181e14),
    66: (412, 5.23565e16, 1.41197e14),
}
SIGMA_GROUPS = [(1, 2, 3), (6, 7), (14, 15), (16, 17, 18), (19, 20), (21, 22), (25, 26), (27, 28), (33, 34, 35, 36),
                (37, 38), (46, 47, 48), (54, 55)]
GAPS_TWO = [30, 32, 39, 40, 41, 45, 51, 53, 58, 61, 64]
GAPS_FOUR = [49, 50, 54, 55, 56, 57, 62, 63, 66]


@pytest.fixture(scope="module")
def sig():
    return c_ii.sigma_vs_nu_K()


def test_sigma_layout(sig):
    assert len(sig) == K
    assert [k for k in range(K) if sig[k].shape == (2, 0)] == [0, 31, 42, 43, 52, 59, 60, 65, *range(67, 77)]
    for k, (N, *rest) in SIGMA_LAYOUT.items():
        assert sig[k].shape == (2, N), k
        if len(rest) == 2:
            assert (sig[k][0, 0], sig[k][0, -1]) == tuple(rest), k
        else:
            np.testing.assert_array_equal(sig[k], sig[rest[0]])
    for group in SIGMA_GROUPS:
        assert all(np.array_equal(sig[group[0]], sig[k]) and not np.shares_memory(sig[group[0]], sig[k]) for k in group[1:])
    distinct = {k: sig[k] for k in SIGMA_LAYOUT if len(SIGMA_LAYOUT[k]) == 3}
    assert len(distinct) == 42 and len({t[0].tobytes() for t in distinct.values()}) == 42
    assert sum(t.shape[1] for t in distinct.values()) == 21144 and sum(t.shape[1] for t in sig) == 27919
    assert len({t.shape[1] for t in distinct.values()}) == 41
    assert sig[4].shape == sig[63].shape and not np.array_equal(sig[4], sig[63])


def test_sigma_values(sig):
    nu = np.concatenate([t[0] for t in sig])
    s = np.concatenate([t[1] for t in sig])
    assert (nu.min(), sig[66][0, -1], nu.max(), sig[13][0, 0]) == (1.41197e14, 1.41197e14, 7.50143e16, 7.50143e16)
    positive = s[s > 0]
    assert (positive.min(), sig[23][1, 0], positive.max()) == (1.76e-30, 1.76e-30, 3.11e-14)
    assert sig[61][1, sig[61][0] == 3.09664e15].max() == 3.11e-14
    assert all(float(f"{v:.5e}") == v for v in nu) and all(float(f"{v:.2e}") == v for v in positive)
    t = sig[1]
    assert (t[0, 0], t[1, 0], t[0, -1], t[1, -1]) == (5.11324e16, 2.65e-20, 6.04396e15, 9.76e-18)
    assert (t[0, 84], t[1, 84], np.argmax(t[1])) == (8.60593e15, 7.07e-17, 84)
    assert np.all(np.diff(t[0]) < 0)


def test_sigma_order_gaps_and_stray_columns(sig):
    strict = [k for k in SIGMA_LAYOUT if np.all(np.diff(sig[k][0]) < 0)]
    assert len(strict) == 39 and not set(strict) & set(GAPS_TWO + GAPS_FOUR)
    for k in GAPS_TWO + GAPS_FOUR:
        nu, s = sig[k]
        if k in (32, 54, 55):
            assert nu[-1] > nu[:-1].max()
            nu, s = nu[:-1], s[:-1]
        zeros = np.flatnonzero(s == 0)
        assert len(zeros) == 10 and np.all(s[s != 0] > 0)
        runs = np.split(zeros, np.flatnonzero(np.diff(zeros) > 1) + 1)
        assert [len(r) for r in runs] == ([2] * 5 if k in GAPS_TWO else [4, 2, 2, 2]), k
        for r in runs:
            assert nu[r[0] - 1] == nu[r[0]] and nu[r[-1]] == nu[r[-1] + 1], k
        before = runs[0][0] - 1
        assert (nu[before - 1] == nu[before] and s[before - 1] == s[before]) == (k != 30), k
    nu = sig[30][0]
    assert np.all(np.diff(nu) <= 0) and np.count_nonzero(np.diff(nu) == 0) == 10
    first = np.flatnonzero(sig[49][1] == 0)[:4]
    assert sig[49][0, first].tolist() == [5.84545e15, 4.55448e15, 5.84545e15, 4.54051e15]
    assert sig[32][:, -1].tolist() == [7.00102e16, 5.72e-22] == sig[24][:, 0].tolist() and sig[32][0, -2] == 6.30647e14
    for k in (54, 55):
        assert sig[k][:, -1].tolist() == [3.19861e16, 2.58e-22] == sig[50][:, 0].tolist() and sig[k][0, -2] == 2.82173e14


def test_sigma_within_the_sum_rule(sig):
    for k in range(K):
        nu, s = sig[k]
        if not nu.size:
            continue
        down = np.diff(nu) < 0
        # Thomas-Reiche-Kuhn: a term's continuum oscillator strength stays below the ion's 5 electrons.
        f_cont = np.sum(0.5 * (s[:-1] + s[1:])[down] * -np.diff(nu)[down]) / 0.026540
        assert 0 < f_cont < 5, k
