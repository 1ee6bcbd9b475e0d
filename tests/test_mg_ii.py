"""quoral.element.mg_ii: every stated property of the Mg II tables, checked from the values the
module returns (the expected values are written out here, independently of the generator)."""
import re

import numpy as np
import pytest

import quoral
from quoral.element import mg_ii

K = 43
I_MG_II = 15.03327604684507
H_EV = 4.135667696e-15
ORBITALS = "spdfghi"

NAMES = """
    LS_Ne_3s_2S LS_Ne_3p_2Po LS_Ne_4s_2S LS_Ne_3d_2D LS_Ne_4p_2Po2
    LS_Ne_4p_2Po4 LS_Ne_5s_2S LS_Ne_4d_2D LS_Ne_4f_2Fo LS_Ne_5p_2Po
    LS_Ne_6s_2S LS_Ne_5d_2D LS_Ne_5f_2Fo LS_Ne_5g_2G LS_Ne_6p_2Po
    LS_Ne_7s_2S LS_Ne_6d_2D LS_Ne_6f_2Fo LS_Ne_6g_2G LS_Ne_6h_2Ho
    LS_Ne_7p_2Po LS_Ne_8s_2S LS_Ne_7d_2D LS_Ne_7f_2Fo LS_Ne_7g_2G
    LS_Ne_7h_Ne_7i LS_Ne_8p_2Po LS_Ne_9s_2S LS_Ne_8d_2D LS_Ne_8f_2Fo
    LS_Ne_8g_2G LS_Ne_8h_Ne_8i LS_Ne_9p_2Po LS_Ne_10s_2S LS_Ne_9d_2D
    LS_Ne_9f_2Fo LS_Ne_9g_Ne_9i LS_Ne_10p_2Po LS_Ne_10d_2D LS_Ne_10f_2Fo
    LS_Ne_10g_2G LS_Ne_10h_Ne_10i LS_Ne_11g_2G
""".split()

G_K = [2, 6, 2, 10, 2, 4, 2, 10, 14, 6, 2, 10, 14, 18, 6, 2, 10, 14, 18, 22, 6, 2, 10, 14, 18, 22, 6, 2, 10, 14, 18, 48, 6, 2, 10, 14, 66, 6, 10, 14, 18, 48, 18]

E_K = [
    0.0, 4.4294241435290695, 8.65355374396898, 8.862529031283549,
    9.99421313222871, 9.99801794648419, 11.503032903577648, 11.567532776543372,
    11.628140986232568, 12.082435808336879, 12.793071719568818, 12.820735200606759,
    12.854205159051975, 12.856161329859413, 13.094375787593814, 13.485750561781959,
    13.50010132859339, 13.520213080467736, 13.521416559759414, 13.521656428484217,
    13.66205407451143, 13.900405009278906, 13.90882109298532, 13.921761597121622,
    13.922543238311063, 13.922725207688499, 14.01234099040806, 14.168193626514325,
    14.173569994484025, 14.182350016945312, 14.182887653742283, 14.183011723772353,
    14.243657154470569, 14.351126614517202, 14.35477427340126, 14.360994317575436,
    14.36142856268068, 14.404381607090915, 14.484199993102616, 14.488761634541522,
    14.489046995610684, 14.489113166293388, 14.583505645170643,
]

# k: (N, first frequency, last frequency, first, last, smallest, largest cross section)
CROSS_SECTIONS = {
    0: (27, 9.51516e15, 3.56725e15, 1.57e-19, 1.95e-19, 1.57e-19, 2.33e-19),
    1: (28, 9.11604e15, 2.51017e15, 1.96e-19, 4.93e-19, 1.96e-19, 4.93e-19),
    2: (28, 8.11128e15, 1.50541e15, 6.45e-20, 1.43e-19, 6.45e-20, 1.99e-19),
    3: (30, 1.07065e16, 1.46876e15, 4.88e-21, 5.6e-18, 4.88e-21, 5.6e-18),
    4: (27, 7.13014e15, 1.18222e15, 9.78e-20, 1.61e-18, 9.78e-20, 1.61e-18),
    5: (27, 7.13014e15, 1.18222e15, 9.78e-20, 1.61e-18, 9.78e-20, 1.61e-18),
    6: (27, 6.77113e15, 8.23211e14, 3.69e-20, 1.02e-19, 3.69e-20, 1.72e-19),
    7: (29, 8.73576e15, 8.13978e14, 6.04e-21, 1.08e-17, 6.04e-21, 1.08e-17),
    8: (26, 6.08672e15, 7.96762e14, 7.8e-23, 1.05e-19, 7.8e-23, 1.05e-19),
    9: (26, 6.63125e15, 7.09653e14, 4.94e-20, 3.08e-18, 4.94e-20, 3.08e-18),
    10: (28, 7.11921e15, 5.13334e14, 1.84e-20, 6.51e-20, 1.84e-20, 1.48e-19),
    11: (26, 5.79965e15, 5.09689e14, 1.35e-20, 1.59e-17, 1.35e-20, 1.59e-17),
    12: (24, 4.47451e15, 5.00461e14, 1.65e-22, 3.56e-19, 1.65e-22, 3.56e-19),
    14: (28, 7.04639e15, 4.40514e14, 2.48e-20, 6.08e-18, 2.48e-20, 6.08e-18),
    15: (28, 6.95259e15, 3.46714e14, 1.12e-20, 3.46e-20, 1.12e-20, 1.28e-19),
    16: (25, 4.97691e15, 3.44908e14, 1.33e-20, 2.13e-17, 1.33e-20, 2.13e-17),
    17: (22, 2.99762e15, 3.39476e14, 5.72e-22, 8.03e-19, 5.72e-22, 8.03e-19),
    20: (26, 6.252e15, 3.30394e14, 1.74e-20, 7.49e-18, 1.74e-20, 7.49e-18),
    21: (27, 6.85276e15, 2.73203e14, 7.26e-21, 3.21e-20, 7.26e-21, 1.12e-19),
    22: (24, 4.21991e15, 2.45857e14, 1.45e-20, 2.75e-17, 1.45e-20, 2.75e-17),
    23: (23, 3.5585e15, 2.42409e14, 1.94e-22, 1.5e-18, 1.94e-22, 1.5e-18),
    26: (27, 6.16772e15, 2.19802e14, 1.15e-20, 1.39e-17, 1.15e-20, 1.39e-17),
    27: (27, 6.13029e15, 1.82376e14, 5.69e-21, 4.47e-22, 4.47e-22, 9.65e-20),
    28: (23, 3.49783e15, 1.81733e14, 1.8e-20, 3.48e-17, 1.8e-20, 3.48e-17),
    29: (15, 1.91642e15, 1.79413e14, 1.44e-21, 2.53e-18, 1.44e-21, 2.53e-18),
    32: (28, 6.76998e15, 1.64111e14, 6.97e-21, 1.97e-17, 6.97e-21, 1.97e-17),
    33: (27, 6.08621e15, 1.38289e14, 4.05e-21, 6.42e-21, 4.05e-21, 8.29e-20),
    34: (24, 4.11191e15, 1.3786e14, 7.5e-21, 4.37e-17, 7.5e-21, 4.37e-17),
    35: (13, 1.61005e15, 1.36226e14, 1.95e-21, 4.01e-18, 1.95e-21, 4.01e-18),
    37: (28, 6.73127e15, 1.25395e14, 5.01e-21, 2.73e-17, 5.01e-21, 2.73e-17),
    38: (24, 4.08058e15, 1.0653e14, 5.61e-21, 5.46e-17, 5.61e-21, 5.46e-17),
    39: (11, 1.31597e15, 1.05336e14, 2.96e-21, 6.1e-18, 2.96e-21, 6.1e-18),
}

GROUND_SIGMA = [
    1.57e-19, 1.69e-19, 1.82e-19, 1.95e-19, 2.07e-19, 2.19e-19, 2.21e-19,
    2.23e-19, 2.25e-19, 2.27e-19, 2.28e-19, 2.3e-19, 2.31e-19, 2.32e-19,
    2.33e-19, 2.33e-19, 2.33e-19, 2.32e-19, 2.31e-19, 2.29e-19, 2.27e-19,
    2.23e-19, 2.19e-19, 2.13e-19, 2.06e-19, 1.97e-19, 1.95e-19,
]

# Stated oscillator strengths (i, j): f, and the pairs of the s-p, p-d, d-f rule that stay empty.
STATED_F = {(0, 4): 0.000351, (0, 5): 0.000621, (0, 9): 0.001385, (1, 6): 0.01817, (1, 7): 0.0305,
            (1, 10): 0.006267, (2, 4): 0.462, (2, 5): 0.927, (3, 4): 0.151, (3, 5): 0.182, (3, 12): 0.163,
            (4, 6): 0.2717, (5, 6): 0.2717, (4, 7): 1.23, (5, 7): 1.252, (7, 8): 0.0683, (7, 12): 0.782,
            (10, 20): 0.0107, (10, 37): 1.725e-07, (33, 37): 3.89, (38, 39): 0.374}
EMPTY_F = [(0, 1), (1, 2), (1, 3), (3, 8)]
ROW_COUNTS = {0: 8, 1: 13, 2: 8, 3: 14, 4: 13, 5: 13, 6: 6, 7: 13, 8: 6, 9: 11, 10: 5, 11: 11, 12: 5, 14: 9,
              15: 4, 16: 9, 17: 4, 20: 7, 21: 3, 22: 7, 23: 3, 26: 5, 27: 2, 28: 5, 29: 2, 32: 3, 33: 1,
              34: 3, 35: 1, 37: 1, 38: 1}
# Entries below 1e-3, 1e-3..1e-2, 1e-2..1e-1, 1e-1..1 and from 1 up.
F_BANDS = [36, 49, 55, 40, 16]

T_GRID = [1000.0, 3000.0, 5000.0, 10000.0, 20000.0, 30000.0]
STATED_ROWS = {
    (0, 1): [15.1, 15.5, 15.9, 16.9, 18.6, 20.2],
    (1, 3): [30.8, 32.2, 33.1, 34.9, 38.1, 41.5],
    (2, 4): [32.5, 38.4, 43.6, 54.6, 74.8, 93.4],
    (2, 5): [32.5, 38.4, 43.6, 54.6, 74.8, 93.4],
    (4, 7): [52.0, 53.4, 57.9, 71.9, 101.0, 128.0],
    (5, 7): [52.0, 53.4, 57.9, 71.9, 101.0, 128.0],
    (0, 9): [0.311, 0.33, 0.34, 0.345, 0.346, 0.345],
    (7, 8): [1720.0, 1840.0, 1980.0, 2280.0, 2720.0, 3010.0],
    (8, 9): [83.0, 82.4, 80.6, 77.2, 74.4, 73.2],
}
EMPTY_SIGMA = [13, 18, 19, 24, 25, 30, 31, 36, 40, 41, 42]


def orbital(name):
    """l of the outer electron named after "LS_Ne_"."""
    return ORBITALS.index(re.match(r"LS_Ne_\d+([a-z])", name).group(1))


def merged(name):
    return name.count("Ne") == 2


def digits_at_most(x, n):
    return float(f"{x:.{n - 1}e}") == x


@pytest.fixture(scope="module")
def f():
    return mg_ii.f_KK()


@pytest.fixture(scope="module")
def sigma():
    return mg_ii.sigma_vs_nu_K()


@pytest.fixture(scope="module")
def ups():
    return mg_ii.f_vs_T_KK()


# ----------------------------------------------------------------------------------------------
# Module, terms, levels


def test_structure():
    S = mg_ii.STRUCTURE
    assert list(S.__members__) == NAMES
    assert [m.value for m in S.__members__.values()] == list(range(K))
    assert S(0).name == "LS_Ne_3s_2S" and S(25).name == "LS_Ne_7h_Ne_7i" and int(S.LS_Ne_11g_2G) == 42
    assert int(S.LS_Ne_4p_2Po2) == 4 and int(S.LS_Ne_4p_2Po4) == 5 and not hasattr(S, "LS_Ne_4p_2Po")
    assert not any(hasattr(mg_ii, name) for name in NAMES)


def test_scalars():
    values = [mg_ii.i(), mg_ii.Z(), mg_ii.M(), mg_ii.I(), mg_ii.A_H_sun()]
    assert values == [1.0, 12.0, 24.304, I_MG_II, 3.46737e-05]
    assert all(type(v) is float for v in values)


def test_energies_and_weights():
    E, g = mg_ii.E_K(), mg_ii.g_K()
    assert E.shape == g.shape == (K,) and not E.flags.writeable and not g.flags.writeable
    assert E.tolist() == E_K and g.tolist() == [float(v) for v in G_K]
    assert E[0] == 0.0 and (np.diff(E) > 0).all() and E[42] < mg_ii.I()
    assert g.sum() == 556 and g.min() == 2 and g.max() == 66
    # Weights: 2(2L + 1) from the name, the 4p levels by their number, merged members summed,
    # except 7h-7i, which keeps one H term's weight.
    for k, name in enumerate(NAMES):
        m = re.match(r"LS_Ne_(\d+)([a-z])_2([SPDFGH])o?(\d?)$", name)
        if m and m.group(4):
            assert g[k] == int(m.group(4))
        elif m:
            assert g[k] == 2 * (2 * "SPDFGH".index(m.group(3)) + 1)
    assert [g[k] for k in (4, 5, 25, 31, 36, 41)] == [2.0, 4.0, 22.0, 48.0, 66.0, 48.0]


def test_cooling_efficiency():
    T, L = mg_ii.Lambda_vs_T()
    assert mg_ii.Lambda_vs_T().flags.writeable
    assert T[0] == 10000.0 and T[188] == 100000000.0
    assert (L[0], L[46], L[91], L[122], L[138], L[188]) == (3.11e-20, 1.32e-18, 1.28e-18, 1.12e-18, 1.05e-18, 6.05e-19)
    assert np.flatnonzero(L == L.max()).tolist() == list(range(57, 68)) and L.max() == 1.41e-18
    assert (np.diff(L[:58]) >= 0).all() and (np.diff(L[67:]) <= 0).all()


# ----------------------------------------------------------------------------------------------
# Oscillator strengths


def test_oscillator_strength_cells(f):
    assert f.shape == (K, K) and not f.flags.writeable
    rule = {(i, j) for i in range(K) for j in range(i + 1, K)
            if not merged(NAMES[i]) and not merged(NAMES[j])
            and {orbital(NAMES[i]), orbital(NAMES[j])} in ({0, 1}, {1, 2}, {2, 3})}
    assert len(rule) == 200
    filled = set(zip(*map(list, np.nonzero(f))))
    assert filled == rule - set(EMPTY_F)
    assert {i: int((f[i] != 0).sum()) for i in range(K) if (f[i] != 0).any()} == ROW_COUNTS
    assert np.flatnonzero(f[0]).tolist() == [4, 5, 9, 14, 20, 26, 32, 37]
    zero_cols = [0, 1, 2, 3, 13, 18, 19, 24, 25, 30, 31, 36, 40, 41, 42]
    assert not f[:, zero_cols].any() and not f[42].any()
    # Every entry joins an odd and an even term, the lower to the higher.
    odd = [n.endswith("o") or n.startswith("LS_Ne_4p") for n in NAMES]
    assert all(odd[i] != odd[j] for i, j in filled)


@pytest.mark.parametrize("pair, value", sorted(STATED_F.items()))
def test_stated_oscillator_strengths(f, pair, value):
    assert f[pair] == value


def test_oscillator_strength_values(f):
    values = f[f != 0]
    assert values.min() == 1.725e-07 and values.max() == 3.89
    assert np.argwhere(f == values.max()).tolist() == [[33, 37]]
    assert np.argwhere(f == values.min()).tolist() == [[10, 37]]
    assert np.histogram(values, [0, 1e-3, 1e-2, 1e-1, 1, np.inf])[0].tolist() == F_BANDS
    assert all(digits_at_most(v, 4) for v in values)
    # The two 4p levels take the same strength upward, except to 4d.
    differs = np.flatnonzero(f[4] != f[5]).tolist()
    assert differs == [7]


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections


def test_cross_section_entries(sigma):
    assert len(sigma) == K
    assert [k for k, t in enumerate(sigma) if t.shape == (2, 0)] == EMPTY_SIGMA
    assert all(not t.flags.writeable for t in sigma)
    assert sigma[4] is not sigma[5] and np.array_equal(sigma[4], sigma[5])
    distinct = {(t.shape, t.tobytes()) for t in sigma if t.shape[1]}
    assert len(distinct) == 31 and sum(t.shape[1] for t in sigma) == 803
    nu = np.concatenate([t[0] for t in sigma])
    s = np.concatenate([t[1] for t in sigma])
    assert (nu.min(), nu.max(), s.min(), s.max()) == (1.05336e14, 1.07065e16, 7.8e-23, 5.46e-17)
    assert all(digits_at_most(x, 6) for x in nu) and all(x > 0 and digits_at_most(x, 3) for x in s)


@pytest.mark.parametrize("k", sorted(CROSS_SECTIONS))
def test_cross_section_table(sigma, k):
    N, nu_first, nu_last, first, last, smallest, largest = CROSS_SECTIONS[k]
    nu, s = sigma[k]
    assert (len(nu), nu[0], nu[-1], s[0], s[-1], s.min(), s.max()) == (N, nu_first, nu_last, first, last, smallest, largest)
    assert (np.diff(nu) < 0).all()
    l = orbital(NAMES[k])
    if l == 0:
        assert max(s[0], s[-1]) < s.max()
    elif k == 1:
        assert s.argmax() == N - 1 and not (np.diff(s) > 0).all()
    else:
        assert (np.diff(s) > 0).all()
    threshold = I_MG_II - mg_ii.E_K()[k]
    assert H_EV * nu[-1] < threshold
    assert 0.800 <= round(nu[-1] * H_EV / threshold, 3) <= 0.997
    assert 0.003 <= round(threshold - H_EV * nu[-1], 3) <= 0.280


def test_ground_cross_section_table(sigma):
    nu, s = sigma[0]
    assert s.tolist() == GROUND_SIGMA
    steps = np.round(-np.diff(nu), -8)
    assert set(steps[:5]) <= {6.5795e14, 6.5796e14}
    assert set(steps[5:25]) <= {1.3159e14, 1.316e14}
    assert steps[25] == 2.632e13 and nu[5] == 6.22539e15 and nu[25] == 3.59357e15


# ----------------------------------------------------------------------------------------------
# Effective collision strengths


def test_collision_cells(ups):
    assert len(ups) == K and all(len(row) == K for row in ups)
    filled = {(i, j) for i in range(K) for j in range(K) if ups[i][j].shape[1]}
    assert filled == {(i, j) for i in range(10) for j in range(i + 1, 10)} - {(4, 5)}
    assert [sum(1 for j in range(K) if (i, j) in filled) for i in range(9)] == [9, 8, 7, 6, 4, 4, 3, 2, 1]
    for i, j in filled:
        assert ups[i][j].shape == (2, 6) and ups[i][j][0].tolist() == T_GRID and not ups[i][j].flags.writeable
    for i, j in [(0, 0), (4, 5), (5, 4), (1, 0), (0, 10), (9, 10), (42, 41)]:
        assert ups[i][j].shape == (2, 0)


@pytest.mark.parametrize("pair, row", sorted(STATED_ROWS.items()))
def test_stated_collision_rows(ups, pair, row):
    assert ups[pair[0]][pair[1]][1].tolist() == row


def test_collision_values(ups):
    cells = {(i, j): ups[i][j][1] for i in range(10) for j in range(10) if ups[i][j].shape[1]}
    for i in range(4):
        assert np.array_equal(cells[(i, 4)], cells[(i, 5)])
    for j in range(6, 10):
        assert np.array_equal(cells[(4, j)], cells[(5, j)])
    rows = {tuple(r) for r in cells.values()}
    assert len(rows) == 36
    values = np.concatenate(list(cells.values()))
    assert values.min() == 0.311 and values.max() == 3010.0
    assert [(p, int(np.argmin(r))) for p, r in cells.items() if r.min() == 0.311] == [((0, 9), 0)]
    assert [(p, int(np.argmax(r))) for p, r in cells.items() if r.max() == 3010.0] == [((7, 8), 5)]
    assert all(digits_at_most(v, 3) for v in values)
    d = [np.diff(r) for r in rows]
    assert (sum((x > 0).all() for x in d), sum((x < 0).all() for x in d)) == (12, 8)


def test_calls_are_independent():
    a, b = mg_ii.f_vs_T_KK(), mg_ii.f_vs_T_KK()
    assert a is not b and a[0][1] is not b[0][1] and np.array_equal(a[0][1], b[0][1])
    s = mg_ii.sigma_vs_nu_K()
    s[0] = None
    assert mg_ii.sigma_vs_nu_K()[0].shape == (2, 27)
    with pytest.raises(ValueError):
        mg_ii.f_KK()[0, 4] = 1.0


# ----------------------------------------------------------------------------------------------
# The models against references nobody here wrote

def test_ground_photoionization_rate_agrees_with_the_verner_fit(sigma):
    # Verner et al. (1996), Mg II ground state: E_th 15.04 eV, E0 8.139 eV, sigma0 3.278 Mb,
    # y_a 4.341e7, P 3.610 (the other parameters 0).
    E = np.geomspace(15.04, 65.69, 400)
    y = E / 8.139
    verner = 3.278e-18 * (y - 1) ** 2 * y ** (0.5 * 3.610 - 5.5) * (1 + np.sqrt(y / 4.341e7)) ** -3.610
    spectrum = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    pi = quoral.transition.photoionization
    ratio = pi.R_ik(sigma[0], spectrum, 0.0) / pi.R_ik(np.vstack([E / H_EV, verner]), spectrum, 0.0)
    assert 0.5 < ratio < 2.0


def test_continuum_oscillator_strengths_keep_the_sum_rule(sigma):
    # One valence electron: its continuum oscillator strength, the integral of sigma over
    # frequency divided by pi e^2 / (m c), stays below the Thomas-Reiche-Kuhn sum of 1.
    for t in sigma:
        if t.shape[1]:
            f_continuum = -np.trapezoid(t[1], t[0]) / 0.026540
            assert 0 < f_continuum < 1.0


def test_coulomb_approximation(datagen):
    coulomb = datagen.coulomb
    R = 13.605693122994
    # Exact hydrogen (integer n*): 1s-2p 0.4162, 2s-3p 0.4349, 2p-3d 0.6958, 3d-4f 1.0175.
    for (n1, l1, n2, l2), exact in [((1, 0, 2, 1), 0.4162), ((2, 0, 3, 1), 0.4349), ((2, 1, 3, 2), 0.6958),
                                    ((3, 2, 4, 3), 1.0175)]:
        assert coulomb.oscillator_strength(R / n1 ** 2, l1, R / n2 ** 2, l2, 1.0, R, 1e-3) == pytest.approx(exact, rel=2e-3)


def test_coulomb_approximation_against_nist_multiplets(datagen):
    # Where NIST's lines cover a Mg II pair, the model strength on the stated energies agrees
    # within 30 % for nine in ten multiplets (3s - np, a cancelling integral, is the exception).
    facts = datagen.ion.Facts("mg_ii")
    E, g = datagen.ion.levels(facts), facts.weights()
    ratios = []
    for i, j in datagen.unit.dipole_pairs(facts):
        nist = datagen.real.oscillator_strength("mg_ii", datagen.coulomb.term_name(facts, i), datagen.coulomb.term_name(facts, j))
        if nist is None:
            continue
        I, R = facts.scalars["I"], datagen.rydberg_constant(facts.scalars["M"])
        model = datagen.coulomb.oscillator_strength(
            I - datagen.coulomb.term_energy(facts, E, g, i), datagen.coulomb.orbital_l(facts, i),
            I - datagen.coulomb.term_energy(facts, E, g, j), datagen.coulomb.orbital_l(facts, j),
            datagen.unit.CORE_CHARGE, R, datagen.unit.CORE_RADIUS)
        ratios.append(model / nist[0])
    ratios = np.array(ratios)
    assert len(ratios) >= 150
    assert np.mean(np.abs(np.log(ratios)) < np.log(1.3)) > 0.9
    assert abs(np.median(np.log10(ratios))) < 0.05


@pytest.fixture(scope="module")
def datagen():
    import pathlib
    import sys
    import types
    root = pathlib.Path(__file__).resolve().parent.parent / "datagen"
    if not (root / "lib" / "coulomb.py").exists():
        pytest.skip("generator sources not next to the tests")
    sys.path.insert(0, str(root))
    from lib import coulomb, ion, real
    from lib.levels import rydberg_constant
    from units import mg_ii as unit
    return types.SimpleNamespace(coulomb=coulomb, ion=ion, real=real, unit=unit, rydberg_constant=rydberg_constant)
