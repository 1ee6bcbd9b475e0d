"""Spontaneous emission, photoexcitation, collisional excitation, de-excitation and ionization:
stated values, textbook references, the shape of every form and the mended faults."""
import math
from decimal import Decimal, getcontext

import numpy as np
import pytest
import scipy.linalg

from quoral.math import interp1d_log10xy
from quoral.transition import collisional_deexcitation as cd
from quoral.transition import collisional_excitation as ce
from quoral.transition import collisional_ionization as ci
from quoral.transition import photoexcitation_lorentz as pe
from quoral.transition import spontaneous_emission as se

# The constants as the library states them (eV, K, nm).
C_A = 43391988.531763464
C_X = 6.681326651529935e-22
HC_EV_NM = 1239.84197596064
C_R = 8.62913210858377e-6
K_B = 8.617333262e-5

# CODATA 2018, cgs, for references written independently of the library's constants.
E_ESU = 4.803204712570263e-10
M_E_G = 9.1093837015e-28
C_CM = 2.99792458e10
H_ERG = 6.62607015e-27
EV_ERG = 1.602176634e-12
K_B_ERG = 1.380649e-16

EMPTY = np.zeros((2, 0))


def hydrogen(K):
    """Terms n = 1 .. K of hydrogen: energies (eV), weights, and power-law collision strengths."""
    n = np.arange(1, K + 1)
    E = 13.605693122994 * (1 - 1 / n**2)
    g = 2.0 * n**2
    T = np.array([3e3, 1e4, 3e4, 1e5])
    tables = [[EMPTY] * K for _ in range(K)]
    for i in range(K):
        for j in range(i + 1, K):
            tables[i][j] = np.array([T, 0.05 * (i + 1) * (T / 1e4) ** (0.1 * (j - i))])
    return E, g, tables


def upper(M):
    return np.triu(np.ones_like(M, dtype=bool), 1)


# --- spontaneous emission -------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, expected",
    [
        ((1, 1, 1, 1), 43391988.531763464),
        ((0.5, 2, 6, 10), 723199808.8627244),
        ((1, 1, 1, 2), 173567954.12705386),
        ((1, 1, 1, -2), 173567954.12705386),
    ],
)
def test_spontaneous_emission_stated_values(args, expected):
    assert se.R_ji(*args) == expected


def test_spontaneous_emission_of_lyman_alpha():
    f, g_i, g_j, E = 0.41641, 2.0, 8.0, 10.19881
    lambda_A = 12398.419843320026 / E
    A = se.R_ji(f, g_i, g_j, E)
    assert A == pytest.approx(6.670e15 * g_i * f / (g_j * lambda_A**2), rel=1e-3)
    assert A == pytest.approx(4.6986e8, rel=1e-3)


def test_spontaneous_emission_fills_only_downward_cells():
    rng = np.random.default_rng(1)
    K = 5
    E = np.sort(rng.uniform(0, 10, K))
    g = rng.integers(1, 9, K).astype(float)
    f = rng.uniform(0, 1, (K, K))
    f[~upper(f)] = np.nan  # never read
    R = se.R_KK(f, g, E)
    for i in range(K):
        for j in range(K):
            expected = se.R_ji(f[i, j], g[i], g[j], E[j] - E[i]) if i < j else None
            assert R[j, i] == (expected if i < j else 0.0)
    assert not np.isnan(R).any()


def test_spontaneous_emission_terms_out_of_order_without_a_line_are_legal():
    # Terms 1 and 2 descend in energy but no oscillator strength connects them (as in C I's
    # stated energies); a pair with a strength that descends is refused (test_transition_arguments).
    f = np.array([[0, 0.5, 0.25], [0, 0, 0], [0, 0, 0]])
    g, E = np.array([2.0, 6.0, 4.0]), np.array([1.0, 3.0, 2.5])
    R = se.R_KK(f, g, E)
    expected = np.zeros((3, 3))
    expected[1, 0], expected[2, 0] = se.R_ji(0.5, 2, 6, 2.0), se.R_ji(0.25, 2, 4, 1.5)
    np.testing.assert_array_equal(R, expected)


def test_spontaneous_emission_degenerate_sizes():
    assert se.R_KK(np.zeros((0, 0)), [], []).shape == (0, 0)
    np.testing.assert_array_equal(se.R_KK([[7.0]], [1.0], [0.0]), [[0.0]])
    assert se.R_ZKK([], [], []) == []
    assert se.R_XZKK([], [np.eye(2)], [[1.0, 1.0]], [[0.0, 1.0]]) == []


def test_spontaneous_emission_points_are_copies():
    E, g, _ = hydrogen(4)
    f = np.triu(np.full((4, 4), 0.1), 1)
    R = se.R_XZKK(np.zeros(3), [f, f[:2, :2]], [g, g[:2]], [E, E[:2]])
    assert len(R) == 3
    for stages in R:
        for z, expected in enumerate(se.R_ZKK([f, f[:2, :2]], [g, g[:2]], [E, E[:2]])):
            np.testing.assert_array_equal(stages[z], expected)


# --- photoexcitation ------------------------------------------------------------------------

FLAT = np.array([[0.5, 2.0], [1.0, 1.0]])


@pytest.mark.parametrize(
    "args, expected",
    [
        ((1, 1, 1239.84197596064, 1, FLAT, 0), 6.681326651529935e-22),
        ((2, 6, 1239.84197596064, 1e8, FLAT, 0), 2.0043979954589808e-13),
        ((1, 1, 1239.84197596064 / 2, 1, FLAT, 0), 2.1380245284895793e-20),
    ],
)
def test_photoexcitation_stated_values(args, expected):
    assert pe.R_ij(*args) == pytest.approx(expected, rel=1e-15)


def test_photoexcitation_against_absorption_oscillator_strength():
    # R = (pi e^2 / m_e c) f F_nu / (h nu), with A_ji from the Einstein relation, all in cgs.
    f, g_i, g_j, E = 0.41641, 2.0, 8.0, 10.19881
    nu = E * EV_ERG / H_ERG
    lam_cm = C_CM / nu
    A = 8 * math.pi**2 * E_ESU**2 * nu**2 / (M_E_G * C_CM**3) * g_i / g_j * f
    lam_nm = np.geomspace(10, 1000, 41)
    F_lambda = 1e-3 * (lam_nm / 100) ** -2.0  # W m-2 nm-1; a power law is exact on log-log axes
    F_nu = 1e-3 * (lam_cm * 1e7 / 100) ** -2.0 * 1e10 * lam_cm**2 / C_CM  # erg s-1 cm-2 Hz-1
    expected = math.pi * E_ESU**2 / (M_E_G * C_CM) * f * F_nu / (H_ERG * nu)
    assert pe.R_ij(g_i, g_j, E, A, np.array([lam_nm, F_lambda]), 0.0) == pytest.approx(expected, rel=1e-8)


def spectrum():
    rng = np.random.default_rng(7)
    lam = np.sort(rng.uniform(50, 400, 300))
    return np.array([lam, 10 ** rng.uniform(-6, -2, lam.size)])


def test_photoexcitation_matches_the_log_log_interpolation():
    S = spectrum()
    E, g, _ = hydrogen(6)
    A = se.R_KK(np.triu(np.full((6, 6), 0.2), 1), g, E)
    R = pe.R_KK(g, E, A, S, 0.3)
    for i in range(6):
        for j in range(i + 1, 6):
            lam = HC_EV_NM / (E[j] - E[i])
            F = interp1d_log10xy.f(S[0], S[1], lam)
            F = 0.0 if not S[0, 0] <= lam <= S[0, -1] else F
            assert R[i, j] == ((C_X * A[j, i]) * g[j]) / g[i] * lam**5.0 * F * math.exp(-0.3)


def test_photoexcitation_reads_A_at_the_downward_cell_only():
    S = spectrum()
    E, g, _ = hydrogen(5)
    A = se.R_KK(np.triu(np.full((5, 5), 0.3), 1), g, E)
    A_marked = A.copy()
    A_marked[upper(A) | np.eye(5, dtype=bool)] = np.nan
    R = pe.R_KK(g, E, A_marked, S, 0.0)
    assert not np.isnan(R).any()
    assert (R[~upper(R)] == 0).all()
    for i in range(5):
        for j in range(i + 1, 5):
            assert R[i, j] == pe.R_ij(g[i], g[j], E[j] - E[i], A[j, i], S, 0.0)


def test_photoexcitation_optical_depth_is_the_last_factor():
    S = spectrum()
    E, g, _ = hydrogen(5)
    A = se.R_KK(np.triu(np.full((5, 5), 0.3), 1), g, E)
    R0 = pe.R_KK(g, E, A, S, 0.0)
    for tau in (0.5, 3.0):
        np.testing.assert_array_equal(pe.R_KK(g, E, A, S, tau), R0 * math.exp(-tau))
    np.testing.assert_array_equal(pe.R_KK(g, E, A, S, math.inf), np.zeros((5, 5)))
    tau_X = [0.0, 1.0, 0.25]
    R_X = pe.R_XZKK(np.zeros(3), [g, g[:3]], [E, E[:3]], [A, A[:3, :3]], S, tau_X)
    for x, tau in enumerate(tau_X):
        for got, expected in zip(R_X[x], pe.R_ZKK([g, g[:3]], [E, E[:3]], [A, A[:3, :3]], S, tau)):
            np.testing.assert_array_equal(got, expected)
    assert pe.R_XZKK([], [g], [E], [A], S, []) == []


@pytest.mark.parametrize(
    "E_ij, A_ji, S",
    [
        (1239.84197596064 / 0.4, 1e8, FLAT),  # line at 0.4 nm, below the spectrum
        (1239.84197596064 / 3.0, 1e8, FLAT),  # line at 3 nm, above the spectrum
        (1239.84197596064, 1e8, EMPTY),
        (0.0, 1e8, FLAT),  # equal energies: infinite wavelength
        (0.0, 0.0, FLAT),
        (-1.0, 0.0, FLAT),  # descending pair without a line (with one, it is refused)
    ],
)
def test_photoexcitation_without_a_line_in_the_spectrum_is_zero(E_ij, A_ji, S):
    """Fault: out-of-range irradiance 1 W m-2 nm-1, and inf/NaN for pairs with E_j - E_i <= 0."""
    assert pe.R_ij(2.0, 6.0, E_ij, A_ji, S, 0.0) == 0.0
    R = pe.R_KK([2.0, 6.0], [1.0, 1.0 + E_ij], [[0.0, 0.0], [A_ji, 0.0]], S, 0.0)
    np.testing.assert_array_equal(R, np.zeros((2, 2)))


def test_photoexcitation_reads_a_spectrum_in_wavelength_order():
    # fault: a spectrum stored descending, or stepping back as several built-in spectra do, left
    # the line outside any bracket (0, or the out-of-range value 1 W m-2 nm-1)
    E_ij = 1239.84197596064
    ascending = pe.R_ij(2.0, 6.0, E_ij, 1e8, FLAT, 0.0)
    assert ascending > 0.0
    assert pe.R_ij(2.0, 6.0, E_ij, 1e8, FLAT[:, ::-1], 0.0) == ascending
    stepping_back = np.array([[0.5, 0.9, 0.8, 2.0], [1.0, 1.0, 1.0, 1.0]])
    assert pe.R_ij(2.0, 6.0, E_ij, 1e8, stepping_back, 0.0) == ascending


def test_photoexcitation_zero_irradiance_next_to_the_line_is_not_nan():
    """Fault: a zero irradiance at the far end of the bracket gave log10(0) * 0 = NaN."""
    E = 10.0
    lam = HC_EV_NM / E
    S = np.array([[lam, 2 * lam], [1e-3, 0.0]])
    assert pe.R_ij(1.0, 1.0, E, 1.0, S, 0.0) == pytest.approx(C_X * lam**5 * 1e-3, rel=1e-14)


# --- collisional excitation and de-excitation -----------------------------------------------

STEP = np.array([[1000.0, 100000.0], [1.0, 4.0]])


def test_collisional_excitation_without_data_uses_strength_one():
    assert ce.R_ij(10000, 1, 1, 0, EMPTY) == 8.62913210858377e-8


@pytest.mark.parametrize(
    "table, T, Y, exact",
    [
        (STEP, 100, 1, True),
        (STEP, 1e6, 4, True),
        (STEP, 1e5, 4, False),
        (STEP, 1e4, 2, False),
        (STEP[:, ::-1], 1e4, 2, False),  # a reversed table reads as the table forward
    ],
)
def test_collisional_strength_ends_are_held(table, T, Y, exact):
    R = ce.R_ij(T, 1, 1, 0, table)
    unit = ce.R_ij(T, 1, 1, 0, EMPTY)
    if exact:
        assert R == unit * Y
    else:
        assert R == pytest.approx(unit * Y, rel=1e-14)


def test_collisional_strength_matches_the_log_log_interpolation():
    _, _, tables = hydrogen(3)
    t = tables[0][2]
    for T in np.concatenate([t[0], np.geomspace(3e3, 1e5, 23)]):
        Y = interp1d_log10xy.f(t[0], t[1], T)
        expected = ((((C_R * 100.0) * T**-0.5) / 2.0) * math.exp((-1.5) / (K_B * T))) * Y
        assert ce.R_ij(T, 100.0, 2.0, 1.5, t) == expected


@pytest.mark.parametrize(
    "table",
    [np.array([[1e3, 1e4, 1e5], [0.0, 0.0, 0.0]]), np.array([[1e3, 1e4], [2.0, 0.0]]), np.array([[1e3, 1e4], [0.0, 2.0]])],
)
@pytest.mark.parametrize("T", [1e3, 3e3, 1e4])
def test_collisional_strength_zeros_give_zero_not_nan(table, T):
    """Fault: zeros in a collision-strength table went through log10(0) and gave NaN."""
    Y = ce.R_ij(T, 1, 1, 0, table) / ce.R_ij(T, 1, 1, 0, EMPTY)
    at_point = table[1][list(table[0]).index(T)] if T in table[0] else 0.0
    assert Y == pytest.approx(at_point, rel=1e-14)


def test_collisional_stated_detailed_balance_values():
    R = ce.R_ij(10000, 1000, 2, 1, EMPTY)
    assert R == 1.3519458709118662e-05
    assert cd.R_x_z_ji(10000, R, 2, 6, 1) == 1.4381886847639618e-05
    assert cd.R_x_z_ji(10000, R, 2, 6, 1) == pytest.approx(C_R * 1000 * 10000**-0.5 / 6, rel=1e-15)
    assert cd.R_x_z_ji(5000, 0.123, 1, 1, 0) == 0.123


def collisional_pair_matrices(T, N_e, K=6):
    E, g, tables = hydrogen(K)
    up = ce.R_KK(T, N_e, g, E, tables)
    return E, g, up, cd.R_KK(T, up, g, E)


def test_collisional_matrices_fill_opposite_triangles():
    _, _, up, down = collisional_pair_matrices(1e4, 1e3)
    assert (up[~upper(up)] == 0).all() and (up[upper(up)] > 0).all()
    lower = upper(down).T
    assert (down[~lower] == 0).all() and (down[lower] > 0).all()
    marked = up.copy()
    marked[~upper(up)] = np.nan  # the de-excitation reads only the upward cells
    E, g, _ = hydrogen(6)
    np.testing.assert_array_equal(cd.R_KK(1e4, marked, g, E), down)


@pytest.mark.parametrize("T", [3e3, 1e4, 1e5])
def test_collisional_rates_obey_detailed_balance(T):
    E, g, up, down = collisional_pair_matrices(T, 1e3)
    i, j = np.nonzero(upper(up))
    ratio = down[j, i] / up[i, j]
    np.testing.assert_allclose(ratio, g[i] / g[j] * np.exp((E[j] - E[i]) / (K_B * T)), rtol=1e-13)


def test_collisional_rates_alone_give_boltzmann_populations():
    T = 2e4
    E, g, up, down = collisional_pair_matrices(T, 1e6)
    S = up + down  # (row, column) = rate from the row's term to the column's
    Q = S.T - np.diag(S.sum(axis=1))
    n = scipy.linalg.null_space(Q)[:, 0]
    n /= n.sum()
    boltzmann = g * np.exp(-E / (K_B * T))
    np.testing.assert_allclose(n, boltzmann / boltzmann.sum(), rtol=1e-8)


def test_collisional_point_forms_evaluate_each_point():
    E, g, tables = hydrogen(4)
    T_X, N_e_X = [3e3, 1e4, 4e4], [1e2, 1e3, 1e5]
    up_X = ce.R_XZKK(T_X, N_e_X, [g, g[:2]], [E, E[:2]], [tables, [r[:2] for r in tables[:1]]])
    down_X = cd.R_XZKK(T_X, up_X, [g, g[:2]], [E, E[:2]])
    for x in range(3):
        up = ce.R_ZKK(T_X[x], N_e_X[x], [g, g[:2]], [E, E[:2]], [tables, [r[:2] for r in tables[:1]]])
        down = cd.R_ZKK(T_X[x], up, [g, g[:2]], [E, E[:2]])
        for z in range(2):
            np.testing.assert_array_equal(up_X[x][z], up[z])
            np.testing.assert_array_equal(down_X[x][z], down[z])
    assert ce.R_XZKK([], [], [g], [E], [tables]) == []
    assert cd.R_XZKK([], [], [g], [E]) == []


@pytest.mark.parametrize("T, E_ij, R_ij", [(500.0, 40.0, 1e-300), (300.0, 20.0, 1e-250), (100.0, 8.0, 5e-200)])
def test_deexcitation_at_low_temperature_is_finite(T, E_ij, R_ij):
    """Fault: exp(E/kT) overflowed to inf although R_ij exp(E/kT) is finite."""
    getcontext().prec = 40
    expected = Decimal(R_ij) * (Decimal(E_ij) / (Decimal(K_B) * Decimal(T))).exp() * 2 / 6
    assert cd.R_x_z_ji(T, R_ij, 2.0, 6.0, E_ij) == pytest.approx(float(expected), rel=1e-12)


def test_deexcitation_of_an_underflowed_excitation_rate_is_zero():
    """Fault: 0 * exp(E/kT) = 0 * inf gave NaN at low temperature."""
    E, g, _ = hydrogen(3)
    up = ce.R_KK(20.0, 1e3, g, E, [[EMPTY] * 3] * 3)
    assert (up == 0).all()
    np.testing.assert_array_equal(cd.R_KK(20.0, up, g, E), np.zeros((3, 3)))


# --- collisional ionization -----------------------------------------------------------------

SIGMA = np.array([[1.0, 3.0], [1e-16, 1e-16]])
HALF = np.array([[1.0, 3.0], [0.5, 0.5]])
FROM_ZERO = np.array([[0.0, 1.0, 3.0], [0.0, 0.5, 0.5]])  # a speed distribution vanishing at v = 0


@pytest.mark.parametrize(
    "sigma, f, v_ij, N_e, expected",
    [
        (SIGMA, HALF, 1.0, 1.0, 2e-11),
        (SIGMA, HALF, 1.0, 1000.0, 2e-8),
        (SIGMA, np.array([[1.0, 2.0, 3.0], [0.5, 0.5, 0.5]]), 1.0, 1.0, 2e-11),
        (SIGMA[:, :1], HALF[:, :1], 1.0, 1.0, 0.0),
        # fault: the grid point 0.5 lies outside both tables and took the value 1 (about 62500 s-1)
        (SIGMA, HALF, 0.5, 1.0, 1.875e-11),
        # fault: a zero cross section at the far end of the first bracket gave NaN
        (np.array([[1.0, 3.0], [1e-16, 0.0]]), HALF, 1.0, 1.0, 5e-12),
        # fault: an empty table has no largest velocity
        (EMPTY, HALF, 1.0, 1.0, 0.0),
        (SIGMA, EMPTY, 1.0, 1.0, 0.0),
        # fault: a lower limit above the end of the data ran the grid backwards, a negative rate
        (SIGMA, HALF, 5.0, 1.0, 0.0),
        # fault: a lower limit of 0 (or below) met log10(0) of a distribution tabulated from v = 0
        # (or log10 of a negative velocity) and made the whole rate NaN, though no cross section is there
        (SIGMA, FROM_ZERO, 0.0, 1.0, 2.25e-11),
        (SIGMA, FROM_ZERO, -1.0, 1.0, 2.5e-11),
        (SIGMA, HALF, -1.0, 1.0, 3e-11),  # grid (-1, 3)
    ],
)
def test_collisional_ionization_cases(sigma, f, v_ij, N_e, expected):
    assert ci.R_ik(sigma, f, v_ij, N_e) == pytest.approx(expected, rel=1e-14, abs=0.0)


@pytest.mark.parametrize("T, E_0", [(1e5, 13.6), (3e4, 5.0), (1e6, 100.0)])
def test_collisional_ionization_of_a_maxwellian_with_constant_cross_section(T, E_0):
    # N_e sigma <v> (1 + x) e^-x for sigma constant above the threshold E_0, x = E_0 / kT.
    m = M_E_G
    kT = K_B_ERG * T
    v_mean = math.sqrt(8 * kT / (math.pi * m)) / 1e5  # km s-1
    v_0 = math.sqrt(2 * E_0 * EV_ERG / m) / 1e5
    v = np.linspace(v_0, v_0 + 12 * math.sqrt(2 * kT / m) / 1e5, 4000)
    v_cm = v * 1e5
    f = 4 * math.pi * v_cm**2 * (m / (2 * math.pi * kT)) ** 1.5 * np.exp(-m * v_cm**2 / (2 * kT)) * 1e5  # km-1 s
    sigma = np.array([[v[0], v[-1]], [2e-17, 2e-17]])
    x = E_0 * EV_ERG / kT
    N_e = 1e4
    expected = N_e * 2e-17 * v_mean * 1e5 * (1 + x) * math.exp(-x)
    assert ci.R_ik(sigma, np.array([v, f]), v_0, N_e) == pytest.approx(expected, rel=1e-5)


def test_collisional_ionization_stage_and_point_forms():
    sigma_ZK = [[SIGMA, SIGMA * [[1], [2]]], [SIGMA], [EMPTY]]
    v_ZK = [[1.0, 2.0], [1.5]]  # the highest stage has no entry: it is never read
    R_Z = ci.R_ZK(sigma_ZK, HALF, v_ZK, 10.0)
    assert len(R_Z) == 3 and R_Z[2].shape == (0,)
    np.testing.assert_array_equal(R_Z[0], ci.R_K(sigma_ZK[0], HALF, v_ZK[0], 10.0))
    assert R_Z[1][0] == ci.R_ik(SIGMA, HALF, 1.5, 10.0)
    N_e_X = [1.0, 10.0, 1e6]
    R_X = ci.R_XZK(sigma_ZK, HALF, v_ZK, N_e_X)
    for x, N_e in enumerate(N_e_X):
        for got, expected in zip(R_X[x], ci.R_ZK(sigma_ZK, HALF, v_ZK, N_e)):
            np.testing.assert_array_equal(got, expected)
    assert ci.R_XZK(sigma_ZK, HALF, v_ZK, []) == []
    assert [r.shape for r in ci.R_ZK([[EMPTY]], EMPTY, [], 1.0)] == [(0,)]
    assert ci.R_ZK([], HALF, [], 1.0) == []


# --- tables in either order -------------------------------------------------------------------

STRENGTHS = np.array([[1e3, 1e4, 3e4, 1e5], [1.0, 2.0, 2.5, 4.0]])
# a step in velocity: zero up to 2 km s-1, then 1e-16 cm2; descending it is written (3, s), (2, s),
# (2, 0), (1, 0), and read ascending it must keep the step where it is
V_STEP = np.array([[1.0, 2.0, 2.0, 3.0], [0.0, 0.0, 1e-16, 1e-16]])


@pytest.mark.parametrize("T", [1e2, 1e3, 5e3, 1e4, 2e4, 1e5, 1e6])
def test_collisional_excitation_reads_a_table_in_either_order(T):
    # fault: a reversed f_vs_T changed the rates 1.7-3x (the end strengths and the bracket swapped)
    forward = ce.R_ij(T, 1e10, 2.0, 1.0, STRENGTHS)
    assert ce.R_ij(T, 1e10, 2.0, 1.0, STRENGTHS[:, ::-1]) == forward
    f_vs_T_KK = [[EMPTY, STRENGTHS[:, ::-1]], [EMPTY, EMPTY]]
    assert ce.R_KK(T, 1e10, [2.0, 4.0], [0.0, 1.0], f_vs_T_KK)[0, 1] == forward


@pytest.mark.parametrize("sigma, f", [(SIGMA, HALF), (V_STEP, np.array([[0.5, 1.5, 3.5], [0.2, 0.5, 0.3]]))])
@pytest.mark.parametrize("v_ij", [0.5, 1.0, 1.5])
def test_collisional_ionization_reads_tables_in_either_order(sigma, f, v_ij):
    # fault: a descending sigma_vs_v or f_vs_v put every grid point outside it: the rate was 0
    forward = ci.R_ik(sigma, f, v_ij, 1e3)
    assert forward > 0
    for s, d in [(sigma[:, ::-1], f), (sigma, f[:, ::-1]), (sigma[:, ::-1], f[:, ::-1])]:
        assert ci.R_ik(s, d, v_ij, 1e3) == forward
        assert ci.R_ZK([[s], []], d, [[v_ij]], 1e3)[0][0] == forward


# --- short inputs ---------------------------------------------------------------------------

G2, E2, M2 = [1.0, 2.0], [0.0, 1.0], np.ones((2, 2))
G3, E3, M3 = [1.0, 2.0, 3.0], [0.0, 1.0, 2.0], np.ones((3, 3))
T3 = [[EMPTY] * 3] * 2


@pytest.mark.parametrize(
    "function, args, name",
    [
        (se.R_KK, (M2, G3, E3), "f_KK"),
        (se.R_KK, (M3, G3, E2), "E_K"),
        (se.R_ZKK, ([], [G2], [E2]), "f_ZKK"),
        (se.R_ZKK, ([M2], [G2], []), "E_ZK"),
        (se.R_XZKK, ([0.0], [M2], [G2], []), "E_ZK"),
        (pe.R_KK, (G3, E3, M2, FLAT, 0.0), "A_KK"),
        (pe.R_KK, (G3, E2, M3, FLAT, 0.0), "E_K"),
        (pe.R_ZKK, ([G2], [E2], [], FLAT, 0.0), "A_ZKK"),
        (pe.R_ZKK, ([G2], [], [M2], FLAT, 0.0), "E_ZK"),
        (pe.R_XZKK, ([0.0, 1.0], [G2], [E2], [M2], FLAT, [0.0]), "tau_X"),
        (ce.R_KK, (1e4, 1.0, G3, E2, T3), "E_K"),
        (ce.R_KK, (1e4, 1.0, G3, E3, T3[:1]), "f_vs_T_KK"),
        (ce.R_KK, (1e4, 1.0, G3, E3, [[EMPTY] * 3, [EMPTY] * 2]), "f_vs_T_KK"),
        (ce.R_ZKK, (1e4, 1.0, [G3], [E3], []), "f_vs_T_ZKK"),
        (ce.R_ZKK, (1e4, 1.0, [G3], [], [T3]), "E_ZK"),
        (ce.R_XZKK, ([1e4, 2e4], [1.0], [G3], [E3], [T3]), "N_e_X"),
        (cd.R_KK, (1e4, M2, G3, E3), "R_KK"),
        (cd.R_KK, (1e4, M3, G3, E2), "E_K"),
        (cd.R_ZKK, (1e4, [], [G2], [E2]), "R_ZKK"),
        (cd.R_ZKK, (1e4, [M2], [G2], []), "E_ZK"),
        (cd.R_XZKK, ([1e4, 2e4], [[M2]], [G2], [E2]), "R_XZKK"),
        (ci.R_K, ([SIGMA, SIGMA], HALF, [1.0]), "v_K"),
        (ci.R_ZK, ([[SIGMA], [SIGMA], []], HALF, [[1.0]]), "v_ZK"),
        (ci.R_ZK, ([[SIGMA, SIGMA], []], HALF, [[1.0]]), "v_ZK"),
        (ci.R_XZK, ([[SIGMA], []], HALF, [], [1.0]), "v_ZK"),
    ],
)
def test_short_inputs_are_value_errors(function, args, name):
    """Fault: inputs shorter than the counts taken from other arguments were read out of bounds."""
    if function is ci.R_K or function is ci.R_ZK:
        args = args + (1.0,)
    with pytest.raises(ValueError, match=rf"\b{name}\b"):
        function(*args)


def test_surplus_entries_are_legal_and_unread():
    E, g, tables = hydrogen(3)
    big = np.full((5, 5), np.nan)
    big[:3, :3] = se.R_KK(np.triu(np.full((3, 3), 0.1), 1), g, E)
    assert not np.isnan(pe.R_KK(g, np.append(E, np.nan), big, spectrum(), 0.0)).any()
    wide = [row + [EMPTY] for row in tables[:2]]
    np.testing.assert_array_equal(ce.R_KK(1e4, 1.0, g, E, wide), ce.R_KK(1e4, 1.0, g, E, tables))
    np.testing.assert_array_equal(ci.R_K([SIGMA], HALF, [1.0, np.nan], 1.0), [2e-11])


def test_one_term_ion_data_pass_through_the_pair_forms():
    # fault: a one-term stage's 0 x 0 oscillator strengths (as the one-term ion modules return
    # them) were refused as smaller than K x K although no cell is read
    from quoral.element import h_i, h_ii
    from quoral.transition import photoexcitation_lorentz, spontaneous_emission

    g_ZK, E_ZK = [h_i.g_K(), h_ii.g_K()], [h_i.E_K(), h_ii.E_K()]
    A_ZKK = spontaneous_emission.R_ZKK([h_i.oscillator_strengths_doppler.f_KK(), h_ii.f_KK()], g_ZK, E_ZK)
    assert A_ZKK[1].shape == (1, 1) and A_ZKK[1][0, 0] == 0.0
    F = np.array([[100.0, 200.0], [1.0, 1.0]])
    P = photoexcitation_lorentz.R_ZKK(g_ZK, E_ZK, [A_ZKK[0], np.zeros((0, 0))], F, 0.0)
    assert P[1].shape == (1, 1) and P[1][0, 0] == 0.0
