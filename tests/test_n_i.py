"""quoral.element.n_i: every stated property of the N I tables, checked from the values the module
returns (the expected values are written out here, independently of the generator)."""
import pathlib
import sys

import numpy as np
import pytest

import quoral
from quoral.element import n_i

# The published data of the real-data extraction, where the generator's sources are beside the tests.
DATAGEN = pathlib.Path(__file__).resolve().parent.parent / "datagen"
if (DATAGEN / "lib" / "real.py").exists():
    sys.path.insert(0, str(DATAGEN))

K = 59
I = 14.534134552992018

# Members whose names end in a full term but carry more than its weight (2S+1)(2L+1).
HEAVIER = {15: 60, 26: 90, 30: 38, 34: 52, 35: 218, 37: 42, 39: 270, 41: 46, 44: 330, 48: 548, 51: 374,
           53: 86, 55: 114, 57: 212}
IRREGULAR = {27: "LS_He_2s2_2p2_3P_4f_D", 36: "LS_He_2s2_2p2_3P2_5f", 40: "LS_He_2s2_2p2_3Po_6f"}
SHORT = {38: "_k2o", 42: "_k1e", 43: "_k3o", 45: "_k4o", 46: "_k5o", 47: "_k6o", 49: "_k7o", 50: "_k8o",
         52: "_k9o", 54: "_k10o", 56: "_k11o", 58: "_k12o"}
# n_K in steps: (first term, last term, n).
N_STEPS = [(0, 5, 1), (6, 16, 2), (17, 26, 3), (27, 34, 4), (35, 40, 5), (41, 44, 6), (45, 48, 7), (49, 51, 8),
           (52, 54, 9), (55, 55, 10), (56, 56, 11), (57, 57, 12), (58, 58, 13)]
L_LETTERS = "SPDFGHIK"


def term_weight(name):
    """(2S + 1)(2L + 1) of the term that ends a regular member name."""
    term = name.rsplit("_", 1)[1].rstrip("o")
    return int(term[0]) * (2 * L_LETTERS.index(term[1]) + 1)


def test_levels_rise_below_the_ionization_energy():
    E = n_i.E_K()
    assert E.shape == (K,) and not E.flags.writeable
    assert E[0] == 0.0 and E[-1] == 14.4543854678428 and E[-1] < I
    assert np.all(np.diff(E) > 0)
    assert np.argmin(np.diff(E)) == 35   # terms 35 and 36 are the closest neighbours


def test_weights_follow_the_names_except_the_stated_ones():
    g = n_i.g_K()
    names = list(n_i.STRUCTURE.__members__)
    assert np.all(g % 2 == 0) and g.min() == 2.0 and g.max() == 548.0
    assert np.flatnonzero(g == 2.0).tolist() == [6, 18, 29] and g.argmax() == 48
    for k, name in enumerate(names):
        if k in SHORT or k in IRREGULAR:
            continue
        assert g[k] == HEAVIER.get(k, term_weight(name)), name
        assert k not in HEAVIER or g[k] > term_weight(name)
    assert g[46] == 8.0 and g[52] == 450.0 and min(g[k] for k in SHORT) == 8.0 and max(g[k] for k in SHORT) == 450.0


def test_principal_quantum_numbers_rise_in_the_stated_steps():
    n = n_i.n_K()
    expected = np.zeros(K)
    for first, last, value in N_STEPS:
        expected[first:last + 1] = value
    assert n.tolist() == expected.tolist()
    assert (n[3], n[13], n[51]) == (1.0, 2.0, 8.0)   # not the shell of the outer electron


def test_structure_members():
    S = n_i.STRUCTURE
    names = list(S.__members__)
    assert len(names) == K and [S.__members__[name].value for name in names] == list(range(K))
    assert (S.LS_He_2s2_2p3_4So.value, S._k2o.value, int(S._k1e), S._k12o.value) == (0, 38, 42, 58)
    assert all(names[k] == name for k, name in {**IRREGULAR, **SHORT}.items())
    assert not any(hasattr(n_i, name) for name in names)
    # The numbers of the "o" members rise with their energies; _k1e lies between _k2o and _k3o.
    E = n_i.E_K()
    odd = sorted((int(name[2:-1]), k) for k, name in SHORT.items() if name.endswith("o"))
    assert [k for _, k in odd] == sorted(k for _, k in odd)
    assert E[S._k2o.value] < E[S._k1e.value] < E[S._k3o.value]


def test_scalars_and_cooling():
    assert (n_i.i(), n_i.Z(), n_i.M(), n_i.I(), n_i.A_H_sun()) == (0.0, 7.0, 14.0, I, 7.24436e-05)
    L = n_i.Lambda_vs_T()
    assert L.shape == (2, 189) and L.flags.writeable
    row = L[1]
    assert (row[0], row[121], row[188], row[46], row[91], row[138]) == (2.88e-21, 3.63e-18, 3.51e-18, 4.42e-19, 2.68e-18, 3.55e-18)
    assert np.all(np.diff(row[:130]) >= 0) and np.flatnonzero(row == row.max()).tolist() == list(range(121, 130))
    assert np.all(np.diff(row[129:164]) <= 0) and np.all(row[163:173] == 3.32e-18)
    L[1, 0] = 0.0
    assert n_i.Lambda_vs_T()[1, 0] == 2.88e-21


def test_docstrings_frame_their_citations():
    assert n_i.__doc__.startswith("N I data by ") and n_i.__doc__.endswith(".\n")
    assert "N I energies by " in n_i.E_K.__doc__
    assert "N I principal quantum numbers by " in n_i.n_K.__doc__
    assert "N I statistical weights by " in n_i.g_K.__doc__
    assert "N I cooling efficiency by Gnat & Ferland (2012, ApJS 199, 20)." in n_i.Lambda_vs_T.__doc__


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

# Filled pairs: lower terms | upper terms (a-b inclusive).
F_PAIRS = """
    0 | 3-5 13-17 24-26 34 35 39 44 48 51 53 55 57
    1 2 | 3-5 12-17 24-26 34 35 39 44 48 51 53 55 57
    3 | 6-11 19-23 27 30 31 36-38 40 41 43 45-47 49 50 52 54 56 58
    4 | 6-11 18-23 27 29-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    5 | 7-11 18-23 27 29-31 33 36-38 40 41 43 45-47 49 50 52 54 56 58
    6-9 | 13-17 24-26 34 35 39 44 48 51 53 55 57
    10 11 | 12-17 24-26 34 35 39 44 48 51 53 55 57
    12 | 18-23 27-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    13 | 18-23 27 30-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    14 | 18-23 27-30 32 33 36-38 40 41 43 45-47 49 50 52 54 56 58
    15 | 18-23 27-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    16 | 18-23 27 28 30-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    17 | 18-23 27-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    18-23 | 24-26 34 35 39 44 48 51 53 55 57
    24 | 27-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    25 | 28-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    26 | 29-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    27 | 34 35 39 42 44 48 51 53 55 57
    28 | 34 35 39 44 48 53 55 57
    29-31 | 34 35 39 44 48 51 53 55 57
    32 | 34 35 39 42 44 48 51 53 55 57
    33 | 34 35 39 44 48 51 53 55 57
    34 35 | 37 38 40 41 43 45-47 49 50 52 54 56 58
    36 | 39 42 44 48 51 53 55 57
    37 | 39 44 48 51 53 55 57
    38 | 39 42 44 48 51 53 55 57
    39 | 43 45-47 49 50 52 54 56 58
    40 | 42 44 48 51 53 55 57
    41 | 44 48 51 53 55 57
    42 | 47 49 50 52 54 56
    43 | 48 51 53 55 57
    44 | 49 50 52 54 56 58
    45 | 48 51 53 55 57
    46 47 | 51 53 55 57
    48 | 52 54 56 58
    49 | 53 55 57
    50 | 55 57
    51 | 56 58
    52 | 55 57
    53 | 56 58
    54 | 57
    55 | 58
"""
ROW_0 = {3: 0.369, 4: 2.46e-05, 5: 0.263, 13: 0.0267, 14: 6.35e-05, 15: 0.124, 16: 0.00803, 17: 0.000305, 24: 0.011, 25: 0.0002, 26: 0.0665, 34: 0.00723, 35: 0.0355, 39: 0.026, 44: 0.0171, 48: 0.012, 51: 0.00102, 53: 0.00783, 55: 0.00695, 57: 0.0114}
TEN_LARGEST = {(52, 57): 2.49, (31, 35): 2.3, (42, 47): 2.12, (22, 26): 1.91, (24, 30): 1.81, (37, 39): 1.63, (32, 35): 1.62, (54, 57): 1.54, (44, 49): 1.42, (29, 34): 1.37}


def ranges(tokens):
    out = []
    for token in tokens:
        a, _, b = token.partition("-")
        out += list(range(int(a), int(b or a) + 1))
    return out


def filled_pairs():
    out = set()
    for line in F_PAIRS.strip().splitlines():
        lower, upper = line.split("|")
        out |= {(i, j) for i in ranges(lower.split()) for j in ranges(upper.split())}
    return out


def test_oscillator_strengths_fill_the_stated_pairs():
    f = n_i.f_KK()
    assert f.shape == (K, K) and not f.flags.writeable
    assert set(zip(*map(list, np.nonzero(f)))) == filled_pairs()
    assert np.count_nonzero(f) == 743 and not np.tril(f).any()
    assert not f[56:].any() and not f[:, :3].any()
    assert all(f[k].any() or f[:, k].any() for k in range(K))
    assert np.array_equal(np.nonzero(f[6:10])[1].reshape(4, 17), np.tile(np.nonzero(f[6])[0], (4, 1)))


def test_oscillator_strength_values():
    f = n_i.f_KK()
    values = f[f > 0]
    assert {j: f[0, j] for j in np.flatnonzero(f[0])} == ROW_0
    assert (f[1, 3], f[1, 4], f[1, 12]) == (8.05e-06, 0.0994, 0.102)
    top = sorted(((f[i, j], (i, j)) for i, j in filled_pairs()), reverse=True)[:10]
    assert {p: v for v, p in top} == TEN_LARGEST
    assert (values > 1).sum() == 21
    assert values.min() == 1.22e-06 and np.argwhere(f == values.min()).tolist() == [[3, 36]]
    assert values.max() == 2.49 and np.argwhere(f == values.max()).tolist() == [[52, 57]]
    assert all(float(f"{v:.2e}") == v for v in values)   # three significant digits
    for i, j in [(0, 1), (1, 2), (0, 6), (3, 4)]:
        assert f[i, j] == 0.0


def test_oscillator_strengths_take_nist_where_it_lists_the_multiplet():
    # The 4P -> 4D multiplet 3s -> 3p at 8680-8730 A: NIST's g-weighted sum over its lines, 0.478.
    assert n_i.f_KK()[3, 7] == 0.478


# ----------------------------------------------------------------------------------------------
# Effective collision strengths
#
# The source rows are collision rate coefficients q (cm3 s-1); the table holds the effective
# collision strengths they stand for, Upsilon = q g_i sqrt(T) exp(dE / kT) / C_R.

C_R = 8.62913210858377e-6          # collisional-excitation constant of the kernels
K_B = 8.617333262e-5               # eV K-1
GRID = [5000, 8000, 11000, 14000, 17000, 20000, 23000, 26000, 29000, 32000, 35000, 38000, 41000, 44000, 47000]
STATED_RATES = {
    (0, 1): [4.142e-11, 3.902e-10, 1.081e-09, 1.925e-09, 2.78e-09, 3.577e-09, 4.289e-09, 4.91e-09, 5.447e-09, 5.906e-09, 6.298e-09, 6.631e-09, 6.914e-09, 7.152e-09, 7.353e-09],
    (0, 2): [7.677e-13, 2.066e-11, 9.283e-11, 2.185e-10, 3.784e-10, 5.527e-10, 7.277e-10, 8.949e-10, 1.05e-09, 1.192e-09, 1.319e-09, 1.432e-09, 1.533e-09, 1.622e-09, 1.7e-09],
    (1, 2): [4.319e-10, 1.24e-09, 2.015e-09, 2.669e-09, 3.208e-09, 3.652e-09, 4.02e-09, 4.327e-09, 4.584e-09, 4.8e-09, 4.982e-09, 5.135e-09, 5.265e-09, 5.374e-09, 5.466e-09],
    (14, 15): [1.798e-06, 2.134e-06, 2.422e-06, 2.688e-06, 2.939e-06, 3.17e-06, 3.378e-06, 3.561e-06, 3.722e-06, 3.862e-06, 3.983e-06, 4.088e-06, 4.18e-06, 4.259e-06, 4.328e-06],
    (22, 23): [3.273e-08, 2.259e-08, 1.705e-08, 1.373e-08, 1.162e-08, 1.02e-08, 9.184e-09, 8.423e-09, 7.824e-09, 7.332e-09, 6.914e-09, 6.549e-09, 6.224e-09, 5.931e-09, 5.664e-09],
}


def rate_coefficients(ups, i, j, E, g):
    """The source row q of a returned cell, to the four digits the source gives."""
    T = ups[0]
    q = C_R * ups[1] * np.exp(-(E[j] - E[i]) / (K_B * T)) / (g[i] * np.sqrt(T))
    return np.array([float(f"{v:.3e}") for v in q])


def shape(row):
    steps = np.diff(row) > 0
    return "rising" if steps.all() else "never" if not steps.any() else "changing"


@pytest.fixture(scope="module")
def rates():
    ups, E, g = n_i.f_vs_T_KK(), n_i.E_K(), n_i.g_K()
    return {(i, j): rate_coefficients(ups[i][j], i, j, E, g)
            for i in range(K) for j in range(K) if ups[i][j].shape[1]}


def test_collision_cells_and_grid():
    ups = n_i.f_vs_T_KK()
    assert len(ups) == K and all(len(row) == K for row in ups)
    filled = {(i, j) for i in range(K) for j in range(K) if ups[i][j].shape[1]}
    assert filled == {(i, j) for i in range(24) for j in range(i + 1, 24)}
    for i in range(K):
        for j in range(K):
            cell = ups[i][j]
            assert not cell.flags.writeable
            assert cell.shape == ((2, 15) if (i, j) in filled else (2, 0))
            if (i, j) in filled:
                assert cell[0].tolist() == GRID and np.isfinite(cell[1]).all() and (cell[1] > 0).all()


def test_stored_values_are_the_transformed_rate_coefficients():
    ups, E, g = n_i.f_vs_T_KK(), n_i.E_K(), n_i.g_K()
    T = np.array(GRID)
    for (i, j), q in STATED_RATES.items():
        expected = np.array(q) * g[i] * np.sqrt(T) * np.exp((E[j] - E[i]) / (K_B * T)) / C_R
        np.testing.assert_allclose(ups[i][j][1], expected, rtol=1e-13)


def test_source_rows_meet_their_stated_course(rates):
    for p, q in STATED_RATES.items():
        assert rates[p].tolist() == q
    values = np.array(list(rates.values()))
    assert values.min() == 4.274e-24 and np.argwhere(values == values.min()).tolist() == [[list(rates).index((0, 17)), 0]]
    assert values.max() == 4.328e-06 and np.argwhere(values == values.max()).tolist() == [[list(rates).index((14, 15)), 14]]
    shapes = [shape(q) for q in rates.values()]
    assert (shapes.count("rising"), shapes.count("never"), shapes.count("changing")) == (143, 17, 116)
    assert shape(rates[(22, 23)]) == "never"
    assert len({tuple(q) for q in rates.values()}) == 276


@pytest.mark.parametrize("column", [0, 5, 14])
def test_collisional_excitation_returns_n_e_times_the_rate_coefficient(column):
    # The fault this pins: the rate coefficients were stored as collision strengths, so every N I
    # collisional rate came out 1e8-1e10 times too small.
    ce = quoral.transition.collisional_excitation
    ups, E, g = n_i.f_vs_T_KK(), n_i.E_K(), n_i.g_K()
    T, N_e = GRID[column], 1e10
    C = ce.R_KK(T, N_e, g, E, ups)
    for (i, j), q in STATED_RATES.items():
        assert C[i, j] == pytest.approx(N_e * q[column], rel=1e-9)
        assert ce.R_ij(T, N_e, g[i], E[j] - E[i], ups[i][j]) == pytest.approx(N_e * q[column], rel=1e-9)


# Largest ratio of the transformed stated rows to the R-matrix values at 5e3-2e4 K: 4S-2D is
# 1.9x at 5000 K falling to 1.5x at 2e4 K, 2D-2P 1.5x falling to 1.15x; 4S-2P is within 30 %.
RATIO_LIMIT = {(0, 1): 1.95, (0, 2): 1.3, (1, 2): 1.55}


def test_ground_configuration_against_the_r_matrix_values():
    # The stated rate coefficients of the 2p3 pairs, transformed, against the effective collision
    # strengths of the real-data extraction summed over J. The source runs 1.3-1.9x above them
    # at 5000 K and closer at 2e4 K: the stated rows are kept as given.
    real = pytest.importorskip("lib.real")
    ups = n_i.f_vs_T_KK()
    names = list(n_i.STRUCTURE.__members__)
    for i, j in [(0, 1), (0, 2), (1, 2)]:
        T_ref, Y_ref = real.collision_strength("n_i", names[i], names[j])
        for T, Y in zip(T_ref, Y_ref):
            if T in GRID or 5000 <= T <= 20000:
                ours = np.interp(T, ups[i][j][0], ups[i][j][1])
                assert 1 / 1.3 < ours / Y < RATIO_LIMIT[(i, j)], (i, j, T, ours / Y)


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections

H = 4.135667696e-15                # eV s
# k: (N, first frequency, last frequency)
LAYOUT = {
    0: (114, 3.52137e15, 6.53495e15),
    1: (236, 2.9379e15, 6.1662e15),
    2: (282, 2.64976e15, 6.33661e15),
    3: (397, 1.016e15, 5.63315e15),
    4: (582, 9.30343e14, 5.88252e15),
    5: (329, 8.72194e14, 5.51673e15),
    6: (441, 7.08834e14, 5.66888e15),
    7: (240, 6.71173e14, 5.86212e15),
    8: (220, 6.51025e14, 5.90654e15),
    9: (368, 6.13821e14, 6.54808e15),
    10: (483, 6.11343e14, 5.5664e15),
    11: (543, 5.82549e14, 5.53624e15),
    12: (491, 5.26498e14, 5.41668e15),
    13: (404, 4.05674e14, 6.56295e15),
    14: (550, 3.9062e14, 6.56078e15),
    15: (461, 3.73516e14, 6.55847e15),
    16: (300, 3.66299e14, 6.55357e15),
    17: (429, 3.62495e14, 6.55515e15),
    18: (578, 3.22214e14, 6.50455e15),
    19: (278, 3.11855e14, 6.53163e15),
    20: (284, 3.0614e14, 6.53597e15),
    21: (567, 2.99814e14, 6.45781e15),
    22: (367, 2.93199e14, 6.28397e15),
    23: (620, 2.88121e14, 6.48044e15),
    24: (427, 2.20092e14, 6.4456e15),
    25: (568, 2.14189e14, 6.41412e15),
    26: (308, 2.06815e14, 6.40846e15),
    27: (513, 2.03184e14, 6.39938e15),
    28: (422, 1.95238e14, 6.10623e15),
    29: (614, 1.84816e14, 6.47551e15),
    30: (376, 1.79418e14, 6.52801e15),
    31: (420, 1.71611e14, 6.53502e15),
    32: (666, 1.61228e14, 6.50406e15),
}


def test_cross_section_layout():
    sigma = n_i.sigma_vs_nu_K()
    E = n_i.E_K()
    assert len(sigma) == K
    assert [k for k, t in enumerate(sigma) if t.shape == (2, 0)] == list(range(33, K))
    for k, (N, first, last) in LAYOUT.items():
        nu, s = sigma[k]
        assert sigma[k].shape == (2, N) and not sigma[k].flags.writeable
        assert (nu[0], nu[-1]) == (first, last)
        assert np.all(np.diff(nu) > 0) and np.all(s > 0)
        assert all(float(f"{v:.5e}") == v for v in nu) and all(float(f"{v:.2e}") == v for v in s)
    for k in range(1, 32):
        assert sigma[k][0, 0] == float(f"{(I - E[k]) / H:.5e}")
    assert round(100 * (sigma[0][0, 0] * H / I - 1), 1) == 0.2
    assert round(100 * (sigma[32][0, 0] * H / (I - E[32]) - 1), 1) == 0.7
    assert sum(t.shape[1] for t in sigma) == 13878
    assert len({t[0].tobytes() for t in sigma[:33]}) == 33 and len({t.tobytes() for t in sigma[:33]}) == 33


def test_cross_section_extremes_and_the_ground_row():
    sigma = n_i.sigma_vs_nu_K()[:33]
    nu = np.concatenate([t[0] for t in sigma])
    s = np.concatenate([t[1] for t in sigma])
    assert (nu.min(), nu.max()) == (1.61228e14, 6.56295e15) and sigma[13][0, -1] == nu.max()
    assert s.min() == 2.97e-23 and [(k, t[0, c]) for k, t in enumerate(sigma) for c in np.flatnonzero(t[1] == s.min())] == [(28, 5.62522e15)]
    assert s.max() == 4.6e-15 and [(k, t[0, c]) for k, t in enumerate(sigma) for c in np.flatnonzero(t[1] == s.max())] == [(13, 4.65931e15)]
    ground = sigma[0]
    assert (ground[1, 0], ground[1, -1]) == (1.27e-17, 1.21e-17)
    assert ground[1].argmax() == 47 and (ground[0, 47], ground[1, 47]) == (4.84123e15, 4.78e-17)


def verner_table():
    """The ground-state fit of Verner et al. (1996) for N I on a fine grid, as (frequency, sigma)."""
    real = pytest.importorskip("lib.real")
    p = real.verner_fit("n_i")
    E = np.geomspace(p["Eth"] * (1 + 1e-9), p["Emax"], 4000)
    return np.array([E / H, [real.verner_sigma("n_i", e) for e in E]])


def test_ground_term_rate_near_the_fit_of_verner():
    pi = quoral.transition.photoionization
    sun = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    ours = pi.R_ik(n_i.sigma_vs_nu_K()[0], sun, 0.0)
    fit = pi.R_ik(verner_table(), sun, 0.0)
    assert 0.5 < ours / fit < 2.0


def test_continuum_oscillator_strengths_within_the_sum_rule():
    # Integral of sigma over photon energy / 1.0976e-16 eV cm2, within the Thomas-Reiche-Kuhn
    # bound of the seven electrons. The ground term's, with its one resonance, stays near the
    # three 2p electrons; term 13's holds the stated 4.6e-15 cm2 resonance and comes closest.
    df = [np.trapezoid(t[1], H * t[0]) / 1.0976e-16 for t in n_i.sigma_vs_nu_K()[:33]]
    assert all(0 < v < 7.0 for v in df)
    assert df[0] < 3.0


# ----------------------------------------------------------------------------------------------
# Nitrogen end to end: N I with N II through the kernels and one balance step

@pytest.mark.parametrize("T", [5000.0, 20000.0])
def test_nitrogen_through_the_kernels_and_one_balance_step(T):
    t = quoral.transition
    n_ii = quoral.element.n_ii
    sun = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    N_e = 1e10
    E_Z, g_Z = [n_i.E_K(), n_ii.E_K()], [n_i.g_K(), n_ii.g_K()]
    A = t.spontaneous_emission.R_KK(n_i.f_KK(), g_Z[0], E_Z[0])
    P = t.photoexcitation_lorentz.R_KK(g_Z[0], E_Z[0], A, sun, 0.0)
    C = t.collisional_excitation.R_KK(T, N_e, g_Z[0], E_Z[0], n_i.f_vs_T_KK())
    D = t.collisional_deexcitation.R_KK(T, C, g_Z[0], E_Z[0])
    for R in (A, P, C, D):
        assert R.shape == (K, K) and np.isfinite(R).all() and (R >= 0).all()
    # Collisions now compete with radiation among the close-lying levels: the 4S-2D rate at
    # N_e = 1e10 cm-3 is of order 1e0 s-1, not 1e-9.
    assert 1e-2 < C[0, 1] < 1e2
    R_ik = [t.photoionization.R_K(n_i.sigma_vs_nu_K(), sun, 0.0), np.zeros(0)]
    assert np.isfinite(R_ik[0]).all() and R_ik[0][0] > 0 and (R_ik[0][33:] == 0).all()
    R_ki = t.radiative_recombination.R_ZK(R_ik, T, [n_i.I(), n_ii.I()], g_Z, E_Z)
    assert np.isfinite(R_ki[0]).all() and (R_ki[0] >= 0).all()
    one = np.zeros((1, 1))
    n = [np.zeros(K), np.zeros(1)]
    n[0][0] = 0.9
    n[1][0] = 0.1
    new = quoral.population.balance_equation.n_t_plus_Delta_t_ZK(n, [C + P, one], [A + D, one], R_ik, R_ki, 1.0)
    assert [v.shape for v in new] == [(K,), (1,)]
    assert all(np.isfinite(v).all() and (v > -1e-12).all() for v in new)
    assert sum(v.sum() for v in new) == pytest.approx(1.0, rel=1e-9)
