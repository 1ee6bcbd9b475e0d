"""LTE populations: the Boltzmann distribution over terms and the Saha balance over ion stages."""
import math

import numpy as np
import pytest
from scipy import constants as sc
from scipy.special import logsumexp

from quoral.population import boltzmann_distribution as bd
from quoral.population import saha_ionization_equation as saha

from docstrings import doc_body

# Boltzmann constant in eV K-1 to the 10 digits the library works with; at I/kT ~ 700 the
# remaining digits would move exp(I/kT) by 1e-8.
K_B_EV = 8.617333262e-5


DOCS = [
    (bd.n_K, "Calculates LTE electrons population using Boltzmann distribution.\n\n:param T: Temperature in K.\n:param g_K: Statistical weights in 1.\n:param E_K: Energies in eV.\n:return: Electrons population in 1.\n"),
    (bd.n_ZK, "Calculates LTE electrons population using Boltzmann distribution.\n\n:param T: Temperature at coordinate x in K.\n:param g: Statistical weights in 1.\n:param E: Energies in eV.\n:return: Electrons population at point x in 1.\n"),
    (bd.n_XZK, "Calculates LTE electrons population using Boltzmann distribution.\n\n:param T_X: Temperatures in K.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Electrons population in 1.\n"),
    (saha.Sigma_Z, "Saha equation helper function.\n\n:param T: Temperature in K.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Helper quantities in 1.\n"),
    (saha.Phi_Z, "Elements population relations N_z / N_{z + 1}.\n\n:param T: Temperature in K.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Relative elements populations in cm3.\n"),
    (saha.Pi_Z, "Saha equation helper function.\n\n:param T: Temperature in K.\n:param N_e: Electron number density in cm-3.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Helper quantities in 1.\n"),
    (saha.Sigma_Pi, "Saha equation helper function.\n\n:param T: Temperature in K.\n:param N_e: Electron number density in cm-3.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Helper quantity in 1.\n"),
    (saha.N_Z, "Calculates LTE elements population using Saha equation.\n\n:param T: Temperature in K.\n:param N_e: Electron number density in cm-3.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Elements populations in 1.\n"),
    (saha.n_ZK, "Calculates LTE electrons population using Saha equation.\n\n:param n_ZK: Per element electrons populations in 1.\n:param T: Temperature in K.\n:param N_e: Electron number density in cm-3.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Electrons populations in 1.\n"),
    (saha.n_XZK, "Calculates LTE electrons population using Saha equation.\n\n:param n_XZK: Per element electrons populations in 1.\n:param T_X: Temperature in K.\n:param N_e_X: Electron number density in cm-3.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Electrons populations in 1.\n"),
]


@pytest.mark.parametrize("function,doc", DOCS, ids=lambda v: getattr(v, "__name__", ""))
def test_docstrings(function, doc):
    assert doc_body(function) == doc


def test_leaf_docstrings_and_order():
    assert bd.__doc__ == "LTE electrons population calculation."
    assert saha.__doc__ == "LTE elements population calculation.\n"
    names = [n for n in vars(saha) if not n.startswith("__")]
    assert names == ["Sigma_Z", "Phi_Z", "Pi_Z", "Sigma_Pi", "N_Z", "n_ZK", "n_XZK"]
    assert [n for n in vars(bd) if not n.startswith("__")] == ["n_K", "n_ZK", "n_XZK"]


# A carbon-like element: C I (3 terms), C II (2 terms), C III (1 term).
I_Z = np.array([11.2603, 24.3833, 47.888])
G_ZK = [np.array([1.0, 3.0, 5.0]), np.array([2.0, 4.0]), np.array([1.0])]
E_ZK = [np.array([0.0, 0.002, 0.0054]), np.array([0.0, 0.0079]), np.array([0.0])]


def partition(T, g, E):
    return float(np.sum(g * np.exp(-E / (K_B_EV * T))))


def log_phi_textbook(T, z, I_Z=I_Z, g_ZK=G_ZK, E_ZK=E_ZK):
    """log of (U_z / 2 U_z+1) (h^2 / 2 pi m_e k T)^(3/2) exp(I / kT), in cgs (cm3), from the CODATA
    constants (they and the library's eV-based ones agree to about 1e-9)."""
    h = sc.h * 1e7  # erg s
    m_e = sc.m_e * 1e3  # g
    k = sc.k * 1e7  # erg K-1
    shift = [min(E) for E in E_ZK]
    log_U = [math.log(partition(T, g, E - s)) - s / (K_B_EV * T) for g, E, s in zip(g_ZK, E_ZK, shift)]
    return (log_U[z] - math.log(2.0) - log_U[z + 1] + 1.5 * math.log(h * h / (2 * math.pi * m_e * k * T))
            + I_Z[z] / (K_B_EV * T))


# --- Boltzmann ---------------------------------------------------------------------------------

@pytest.mark.parametrize("T", [1.0, 300.0, 1e4, 1e8])
def test_boltzmann_equal_energies_give_weight_fractions(T):
    np.testing.assert_allclose(bd.n_K(T, [2.0, 8.0], [0.0, 0.0]), [0.2, 0.8], rtol=1e-15)


@pytest.mark.parametrize("T", [2e3, 1e4, 5e4])
def test_boltzmann_matches_law(T):
    g, E = G_ZK[0], E_ZK[0] + np.array([0.0, 1.3, 2.7])
    w = g * np.exp(-E / (K_B_EV * T))
    n = bd.n_K(T, g, E)
    np.testing.assert_allclose(n, w / w.sum(), rtol=1e-12)
    assert abs(n.sum() - 1.0) < 1e-15


def test_boltzmann_empty_and_surplus_energies():
    assert bd.n_K(1e4, [], []).shape == (0,)
    np.testing.assert_array_equal(bd.n_K(1e4, [2.0, 8.0], [0.0, 0.0, 5.0]), bd.n_K(1e4, [2.0, 8.0], [0.0, 0.0]))


@pytest.mark.parametrize("T,E", [
    (100.0, [10.0, 10.05, 10.2]),      # sum underflows to 0: 0/0
    (100.0, [-10.0, -9.95, -9.8]),     # sum overflows: inf/inf
    (30.0, [5.0, 5.0, 5.0]),
    (100.0, [6.38, 6.385, 6.39]),      # factors subnormal: a finite sum of digits lost, off by %
])
def test_boltzmann_keeps_fractions_when_exponentials_leave_range(T, E):
    # exp(-E/kT) under- or overflowing made the fractions NaN.
    g, E = np.array([1.0, 3.0, 5.0]), np.array(E)
    w = g * np.exp(-(E - E.min()) / (K_B_EV * T))
    np.testing.assert_allclose(bd.n_K(T, g, E), w / w.sum(), rtol=1e-10)


def test_boltzmann_wide_forms_map_the_narrow_one():
    T_X = np.array([3e3, 1e4])
    out = bd.n_XZK(T_X, G_ZK, E_ZK)
    assert len(out) == 2 and all(len(point) == 3 for point in out)
    for T, point in zip(T_X, out):
        for z, n in enumerate(point):
            np.testing.assert_array_equal(n, bd.n_K(T, G_ZK[z], E_ZK[z]))
    assert bd.n_XZK([], G_ZK, E_ZK) == []
    assert bd.n_ZK(1e4, [], []) == []


# --- Saha --------------------------------------------------------------------------------------

def test_sigma_z_single_term_and_empty_stage():
    for T in (10.0, 1e4, 1e7):
        np.testing.assert_array_equal(saha.Sigma_Z(T, [[7.0], []], [[0.0], []]), [7.0, 0.0])


@pytest.mark.parametrize("T", [3e3, 8e3, 2e4, 1e6])
def test_phi_matches_textbook_saha(T):
    phi = saha.Phi_Z(T, I_Z, G_ZK, E_ZK)
    expected = [math.exp(log_phi_textbook(T, z)) for z in range(2)] + [0.0]
    np.testing.assert_allclose(phi, expected, rtol=1e-8)
    assert phi[-1] == 0.0


@pytest.mark.parametrize("T", [500.0, 1e4, 3e6])
def test_phi_with_u_z_twice_u_next_is_lambda_cubed_times_exponential(T):
    # lambda from the stored constants, in the order the ratio is formed.
    lam = math.sqrt(1.710374729173795e-29 / (((5.685630103608401e-16 * 6.283185307179586) * 8.617333262e-5) * T))
    phi = saha.Phi_Z(T, [13.6, 0.0], [[2.0], [1.0]], [[0.0], [0.0]])
    assert phi[0] == lam ** 3 * math.exp(13.6 / (8.617333262e-5 * T))


def test_phi_empty_stage_and_small_stage_counts():
    # A stage without terms has no population to relate: its ratio is 0, not NaN.
    phi = saha.Phi_Z(1e4, I_Z, [np.array([]), G_ZK[1], G_ZK[2]], [np.array([]), E_ZK[1], E_ZK[2]])
    assert phi[0] == 0.0 and phi[1] > 0.0 and phi[2] == 0.0
    assert saha.Phi_Z(1e4, [], [], []).shape == (0,)
    np.testing.assert_array_equal(saha.Phi_Z(1e4, [5.0], G_ZK[:1], E_ZK), [0.0])


def test_phi_stays_finite_where_only_the_exponential_overflows():
    # exp(I/kT) overflows below ~182 K for C I although the ratio itself fits in a double.
    T = 11.2603 / (K_B_EV * 720.0)
    phi = saha.Phi_Z(T, I_Z[:2], G_ZK[:2], E_ZK[:2])
    assert math.isfinite(phi[0])
    np.testing.assert_allclose(phi[0], math.exp(log_phi_textbook(T, 0, I_Z[:2], G_ZK[:2], E_ZK[:2])), rtol=1e-8)
    assert saha.Phi_Z(50.0, I_Z, G_ZK, E_ZK)[0] == math.inf  # the true value exceeds double


def test_phi_keeps_its_digits_where_partition_sums_fall_below_double_range():
    # Partition sums of stages listed with offset energies went subnormal: a finite Phi off by %.
    g_ZK, E_ZK = [np.array([1.0, 3.0]), np.array([2.0])], [np.array([6.38, 6.385]), np.array([6.382])]
    I = np.array([5.0, 0.0])
    phi = saha.Phi_Z(100.0, I, g_ZK, E_ZK)
    np.testing.assert_allclose(phi[0], math.exp(log_phi_textbook(100.0, 0, I, g_ZK, E_ZK)), rtol=1e-8)


def test_pi_sigma_pi_and_fractions_for_two_stages():
    T, N_e = 1e4, 1e12
    phi0 = saha.Phi_Z(T, I_Z[:2], G_ZK[:2], E_ZK)[0]
    a = N_e * phi0
    np.testing.assert_array_equal(saha.Pi_Z(T, N_e, I_Z[:2], G_ZK[:2], E_ZK), [a, 1.0])
    assert saha.Sigma_Pi(T, N_e, I_Z[:2], G_ZK[:2], E_ZK) == 1.0 + a
    np.testing.assert_allclose(saha.N_Z(T, N_e, I_Z[:2], G_ZK[:2], E_ZK), [a / (1 + a), 1 / (1 + a)], rtol=1e-15)
    np.testing.assert_array_equal(saha.N_Z(T, N_e, I_Z[:1], G_ZK[:1], E_ZK), [1.0])
    assert saha.N_Z(T, N_e, [], [], E_ZK).shape == (0,)
    assert saha.Sigma_Pi(T, N_e, [], [], E_ZK) == 0.0


def textbook_fractions(T, N_e, I_Z=I_Z, g_ZK=G_ZK, E_ZK=E_ZK):
    Z = len(I_Z)
    log_ratio = [math.log(N_e) + log_phi_textbook(T, z, I_Z, g_ZK, E_ZK) for z in range(Z - 1)]
    log_pi = np.array([sum(log_ratio[i:]) for i in range(Z)])
    return np.exp(log_pi - logsumexp(log_pi))


@pytest.mark.parametrize("T,N_e", [
    (5e3, 1e10), (1.5e4, 1e12), (3e4, 1e8), (1e6, 1e14),
    (150.0, 1e6),      # exp(I/kT) overflows: Phi is inf, N was inf/inf = NaN
    (450.0, 1e10),     # Phi finite, but the product N_e Phi N_e Phi overflows in Pi
    (300.0, 1e-170),   # Phi of C II exceeds double, the fractions (about 1/2, 1/2, 0) do not
])
def test_stage_fractions_match_textbook_and_never_nan(T, N_e):
    # Fractions went NaN once Pi overflowed.
    N = saha.N_Z(T, N_e, I_Z, G_ZK, E_ZK)
    assert np.all(np.isfinite(N))
    assert abs(N.sum() - 1.0) < 1e-14
    np.testing.assert_allclose(N, textbook_fractions(T, N_e), rtol=1e-8, atol=1e-300)


def test_fractions_when_every_pi_is_finite_but_their_sum_is_not():
    # Pi = (1e308, 1e308, 1) summed to inf, and Pi / inf gave finite zeros for every stage.
    T, N_e, g, E = 1e4, 1.0, [[1.0], [1.0], [1.0]], [[0.0], [0.0], [0.0]]
    log_half_lambda3 = math.log(saha.Phi_Z(T, [0.0, 0.0], [[1.0], [1.0]], [[0.0], [0.0]])[0])
    I = [K_B_EV * T * (0.0 - log_half_lambda3), K_B_EV * T * (math.log(1e308) - log_half_lambda3), 0.0]
    Pi = saha.Pi_Z(T, N_e, I, g, E)
    assert np.all(np.isfinite(Pi)) and saha.Sigma_Pi(T, N_e, I, g, E) == math.inf
    N = saha.N_Z(T, N_e, I, g, E)
    np.testing.assert_allclose(N, [0.5, 0.5, 0.5e-308], rtol=1e-6)
    out = saha.n_ZK([np.array([0.25, 0.75]), np.array([1.0]), np.array([1.0])], T, N_e, I, g, E)
    np.testing.assert_allclose(out[0], [0.125, 0.375], rtol=1e-6)


def test_saha_term_populations_total_one_and_input_untouched():
    T, N_e = 1.2e4, 1e11
    boltzmann = bd.n_ZK(T, G_ZK, E_ZK)
    before = [n.copy() for n in boltzmann]
    out = saha.n_ZK(boltzmann, T, N_e, I_Z, G_ZK, E_ZK)
    assert out is not boltzmann and len(out) == 3
    assert abs(sum(n.sum() for n in out) - 1.0) < 1e-14
    N = saha.N_Z(T, N_e, I_Z, G_ZK, E_ZK)
    for z in range(3):
        np.testing.assert_array_equal(boltzmann[z], before[z])
        np.testing.assert_array_equal(out[z], boltzmann[z] * N[z])


def test_saha_per_point_form():
    T_X, N_e_X = np.array([8e3, 2e4]), np.array([1e10, 1e13])
    n_XZK = [bd.n_ZK(T, G_ZK, E_ZK) for T in T_X]
    out = saha.n_XZK(n_XZK, T_X, N_e_X, I_Z, G_ZK, E_ZK)
    for x in range(2):
        for a, b in zip(out[x], saha.n_ZK(n_XZK[x], T_X[x], N_e_X[x], I_Z, G_ZK, E_ZK)):
            np.testing.assert_array_equal(a, b)
    assert saha.n_XZK([], [], [], I_Z, G_ZK, E_ZK) == []


# --- rejected input ----------------------------------------------------------------------------

G_BAD = [G_ZK[0], np.array([2.0, -4.0]), G_ZK[2]]  # a sign slip in one weight of stage 1
ONE_ION = (np.array([13.6, 0.0]), [np.array([2.0]), np.array([1.0])], [np.zeros(1)] * 2)

REFUSALS = [
    # (call, error, the start of the message: the argument and its first bad entry)
    (lambda: bd.n_K(0.0, [1.0], [0.0]), ValueError, "T must be positive"),
    (lambda: bd.n_K(-5.0, [1.0], [0.0]), ValueError, "T must be positive"),
    (lambda: bd.n_K(1e4, [1.0, 2.0], [0.0]), ValueError, "E_K has 1 entry, at least 2 needed"),
    (lambda: bd.n_K(1e4, [-1.0, 2.0], [0.0, 1.0]), ValueError, "g_K[0] must not be negative"),
    (lambda: bd.n_ZK(1e4, G_ZK, E_ZK[:2]), ValueError, "E_ZK has 2 entries, at least 3 needed"),
    (lambda: bd.n_ZK(1e4, G_ZK, [E_ZK[0], E_ZK[1][:1], E_ZK[2]]), ValueError, "E_ZK[1] has 1 entry"),
    (lambda: bd.n_ZK(1e4, G_BAD, E_ZK), ValueError, "g_ZK[1][1] must not be negative"),
    (lambda: bd.n_XZK([1e4, 0.0], G_ZK, E_ZK), ValueError, "T_X[1] must be positive"),
    (lambda: bd.n_XZK([1e4, 2e4], G_BAD, E_ZK), ValueError, "g_ZK[1][1] must not be negative"),
    (lambda: saha.Sigma_Z(0.0, G_ZK, E_ZK), ValueError, "T must be positive"),
    (lambda: saha.Sigma_Z(1e4, G_BAD, E_ZK), ValueError, "g_ZK[1][1] must not be negative"),
    (lambda: saha.Phi_Z(1e4, I_Z, G_ZK[:2], E_ZK), ValueError, "g_ZK has 2 entries, at least 3 needed"),
    (lambda: saha.Phi_Z(1e4, I_Z, G_ZK, E_ZK[:2]), ValueError, "E_ZK has 2 entries, at least 3 needed"),
    (lambda: saha.Phi_Z(-1.0, I_Z, G_ZK, E_ZK), ValueError, "T must be positive"),
    (lambda: saha.Phi_Z(1e4, I_Z, G_BAD, E_ZK), ValueError, "g_ZK[1][1] must not be negative"),
    (lambda: saha.Pi_Z(1e4, -1.0, I_Z, G_ZK, E_ZK), ValueError, "N_e must not be negative"),
    (lambda: saha.Sigma_Pi(1e4, -1e-300, I_Z, G_ZK, E_ZK), ValueError, "N_e must not be negative"),
    (lambda: saha.N_Z(0.0, 1e10, I_Z, G_ZK, E_ZK), ValueError, "T must be positive"),
    # fault: gave [-2.96e-05, 1.0000296]
    (lambda: saha.N_Z(1e4, -1e10, *ONE_ION), ValueError, "N_e must not be negative"),
    (lambda: saha.N_Z(1e4, 1e10, I_Z, G_BAD, E_ZK), ValueError, "g_ZK[1][1] must not be negative"),
    (lambda: saha.n_ZK(G_ZK[:2], 1e4, 1e10, I_Z, G_ZK, E_ZK), ValueError, "n_ZK has 2 entries, at least 3 needed"),
    (lambda: saha.n_ZK(G_ZK, 1e4, -1e10, I_Z, G_ZK, E_ZK), ValueError, "N_e must not be negative"),
    (lambda: saha.n_ZK(G_ZK, 1e4, 1e10, I_Z, G_BAD, E_ZK), ValueError, "g_ZK[1][1] must not be negative"),
    (lambda: saha.n_XZK([G_ZK, G_ZK], [1e4, 2e4], [1e10], I_Z, G_ZK, E_ZK), ValueError,
     "N_e_X has 1 entry, at least 2 needed"),
    (lambda: saha.n_XZK([G_ZK], [1e4, 2e4], [1e10, 1e10], I_Z, G_ZK, E_ZK), ValueError,
     "n_XZK has 1 entry, at least 2 needed"),
    (lambda: saha.n_XZK([G_ZK], [-1e4], [1e10], I_Z, G_ZK, E_ZK), ValueError, "T_X[0] must be positive"),
    (lambda: saha.n_XZK([G_ZK, G_ZK[:2]], [1e4, 2e4], [1e10, 1e10], I_Z, G_ZK, E_ZK), ValueError,
     "n_XZK[1] has 2 entries, at least 3 needed"),
    (lambda: saha.n_XZK([G_ZK, G_ZK], [1e4, 2e4], [1e10, -1e10], I_Z, G_ZK, E_ZK), ValueError,
     "N_e_X[1] must not be negative"),
    (lambda: saha.n_XZK([G_ZK, G_ZK], [1e4, 2e4], [1e10, 1e10], I_Z, G_BAD, E_ZK), ValueError,
     "g_ZK[1][1] must not be negative"),
    (lambda: saha.n_XZK([G_ZK, G_ZK], [1e4, 2e4], [1e10, 1e10], I_Z, G_ZK, E_ZK[:1]), ValueError,
     "E_ZK has 1 entry, at least 3 needed"),
    # fault: the ionization energies alone, one per stage below the top, made a two-stage element
    # one stage: N_Z gave [1.] (all neutral) and the recombination forms an empty list
    (lambda: saha.N_Z(1e4, 1e10, ONE_ION[0][:1], *ONE_ION[1:]), ValueError,
     "I_Z has 1 entry, 2 expected: one ionization energy per stage of g_ZK, the top stage's included"),
    (lambda: saha.Phi_Z(1e4, I_Z[:2], G_ZK, E_ZK), ValueError, "I_Z has 2 entries, 3 expected"),
    (lambda: saha.Pi_Z(1e4, 1e10, I_Z[:2], G_ZK, E_ZK), ValueError, "I_Z has 2 entries, 3 expected"),
    (lambda: saha.Sigma_Pi(1e4, 1e10, [], G_ZK, E_ZK), ValueError, "I_Z has 0 entries, 3 expected"),
    (lambda: saha.n_ZK(G_ZK, 1e4, 1e10, I_Z[:1], G_ZK, E_ZK), ValueError, "I_Z has 1 entry, 3 expected"),
    (lambda: saha.n_XZK([G_ZK], [1e4], [1e10], I_Z[:2], G_ZK, E_ZK), ValueError, "I_Z has 2 entries, 3 expected"),
]


@pytest.mark.parametrize("call, error, start", REFUSALS,
                         ids=[f"{i}-{start}" for i, (_, _, start) in enumerate(REFUSALS)])
def test_inconsistent_or_unphysical_input_is_refused_by_name(call, error, start):
    # fault: short lists were read out of bounds, T <= 0 divided by zero, and a negative weight or
    # electron density gave populations below 0 and above 1
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(start), str(raised.value)


def test_nan_weights_and_densities_still_give_nan():
    assert np.isnan(bd.n_K(1e4, [np.nan, 2.0], [0.0, 1.0])).all()
    assert np.isnan(saha.N_Z(1e4, np.nan, *ONE_ION)).all()
    out = saha.n_XZK([G_ZK, G_ZK], [1e4, 2e4], [1e10, np.nan], I_Z, G_ZK, E_ZK)
    assert all(np.isfinite(n).all() for n in out[0]) and np.isnan(out[1][0]).all()
    # no electrons at all: everything in the top stage
    np.testing.assert_array_equal(saha.N_Z(1e4, 0.0, I_Z, G_ZK, E_ZK), [0.0, 0.0, 1.0])
