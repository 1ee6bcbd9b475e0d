"""quoral.element.c_ii: every stated property of the C II tables, checked from the values the
module returns (the expected values are written out here, independently of the generator)."""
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
