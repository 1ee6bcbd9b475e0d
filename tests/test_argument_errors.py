"""Errors that name the argument the caller passed: wide forms name their own argument with the
entry's index, every kernel that takes a temperature refuses one at or below 0 (NaN stays NaN),
and the balance step says why it has no step operator."""
import math

import numpy as np
import pytest

from quoral.math import maxwell_boltzmann_distribution as mb
from quoral.population import balance_equation as be
from quoral.population import boltzmann_distribution as bd
from quoral.population import saha_ionization_equation as saha
from quoral.thermodynamics import cooling_rate_approximation as cra
from quoral.transition import collisional_deexcitation as cd
from quoral.transition import collisional_excitation as ce
from quoral.transition import collisional_ionization as ci
from quoral.transition import photoexcitation_lorentz as pe
from quoral.transition import radiative_recombination as rr
from quoral.transition import spontaneous_emission as se
from quoral.transition import three_body_recombination as tb

EMPTY = np.zeros((2, 0))
G2, E2, M2 = np.array([2.0, 6.0]), np.array([0.0, 10.2]), np.full((2, 2), 0.4)
SPECTRUM = np.array([[100.0, 200.0], [1.0, 1.0]])
TABLES2 = [[EMPTY, EMPTY], [EMPTY, EMPTY]]
SIGMA = np.array([[1.0, 3.0], [1e-16, 1e-16]])
# two stages of two terms and a bare top stage
I_Z, G_ZK, E_ZK = np.array([13.6, 0.0]), [G2, np.array([1.0])], [E2, np.array([0.0])]
R_ZK = [np.array([1e-8, 2e-8]), np.array([])]

WIDE = [
    # (call, the start of the message: the caller's argument and the entry's index)
    (lambda: se.R_ZKK([M2, np.ones(3)], [G2, G2], [E2, E2]), "f_ZKK[1] is 3 x 1"),
    (lambda: se.R_ZKK([M2], [G2], [E2[:1]]), "E_ZK[0] has 1 entries"),
    (lambda: se.R_XZKK([0.0], [np.ones(3)], [G2], [E2]), "f_ZKK[0] is 3 x 1"),
    (lambda: pe.R_ZKK([G2], [E2], [np.ones(1)], SPECTRUM, 0.0), "A_ZKK[0] is 1 x 1"),
    (lambda: pe.R_XZKK([0.0], [G2, G2], [E2, E2[:1]], [M2, M2], SPECTRUM, [0.0]), "E_ZK[1] has 1 entries"),
    (lambda: ce.R_ZKK(1e4, 1e10, [G2], [E2], [TABLES2[:0]]), "f_vs_T_ZKK[0] has 0 rows"),
    (lambda: ce.R_ZKK(1e4, 1e10, [G2, G2], [E2, E2], [TABLES2, [[EMPTY], []]]), "f_vs_T_ZKK[1] row 0 has 1 entries"),
    (lambda: ce.R_XZKK([1e4], [1e10], [G2], [E2[:1]], [TABLES2]), "E_ZK[0] has 1 entries"),
    (lambda: ce.R_XZKK([1e4, -1.0], [1e10, 1e10], [G2], [E2], [TABLES2]), "T_X[1] must be positive"),
    (lambda: cd.R_ZKK(1e4, [np.ones((1, 1))], [G2], [E2]), "R_ZKK[0] is 1 x 1"),
    (lambda: cd.R_XZKK([1e4, 1e4], [[M2], [np.ones((1, 1))]], [G2], [E2]), "R_XZKK[1][0] is 1 x 1"),
    (lambda: cd.R_XZKK([1e4], [[M2, M2]], [G2, G2], [E2, E2[:1]]), "E_ZK[1] has 1 entries"),
    (lambda: cd.R_XZKK([1e4, 0.0], [[M2], [M2]], [G2], [E2]), "T_X[1] must be positive"),
    (lambda: ci.R_ZK([[SIGMA, SIGMA], []], SIGMA, [[1.0]], 1.0), "v_ZK[0] has 1 entries"),
    (lambda: ci.R_XZK([[SIGMA], [SIGMA], []], SIGMA, [[1.0], []], [1.0]), "v_ZK[1] has 0 entries"),
    (lambda: rr.R_XZK([R_ZK, R_ZK], [1e4, -1.0], I_Z, G_ZK, E_ZK), "T_X[1] must be positive"),
    (lambda: tb.R_XZK([R_ZK, R_ZK], [1e4, 0.0], I_Z, G_ZK, E_ZK), "T_X[1] must be positive"),
    (lambda: bd.n_XZK([1e4, -5.0], G_ZK, E_ZK), "T_X[1] must be positive"),
    (lambda: saha.n_XZK([G_ZK, G_ZK], [1e4, 0.0], [1e10, 1e10], I_Z, G_ZK, E_ZK), "T_X[1] must be positive"),
]


@pytest.mark.parametrize("call, start", WIDE, ids=[start for _, start in WIDE])
def test_wide_forms_name_the_caller_s_argument_and_index(call, start):
    # fault: the message named the narrow form's argument ("f_KK is 3 x 1", "T must be positive")
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value).startswith(start), str(error.value)


# Every kernel that takes a temperature, as a function of it; a vector T_X holds one ordinary
# temperature first, so the bad one is entry 1.
SCALAR_T = [
    lambda T: bd.n_K(T, G2, E2),
    lambda T: bd.n_ZK(T, G_ZK, E_ZK),
    lambda T: saha.Sigma_Z(T, G_ZK, E_ZK),
    lambda T: saha.Phi_Z(T, I_Z, G_ZK, E_ZK),
    lambda T: saha.Pi_Z(T, 1e10, I_Z, G_ZK, E_ZK),
    lambda T: saha.Sigma_Pi(T, 1e10, I_Z, G_ZK, E_ZK),
    lambda T: saha.N_Z(T, 1e10, I_Z, G_ZK, E_ZK),
    lambda T: saha.n_ZK(G_ZK, T, 1e10, I_Z, G_ZK, E_ZK),
    lambda T: ce.R_ij(T, 1e10, 2.0, 10.2, EMPTY),
    lambda T: ce.R_KK(T, 1e10, G2, E2, TABLES2),
    lambda T: ce.R_ZKK(T, 1e10, [G2], [E2], [TABLES2]),
    lambda T: cd.R_x_z_ji(T, 1e-3, 2.0, 8.0, 10.2),
    lambda T: cd.R_KK(T, M2, G2, E2),
    lambda T: cd.R_ZKK(T, [M2], [G2], [E2]),
    lambda T: rr.R_ZK(R_ZK, T, I_Z, G_ZK, E_ZK),
    lambda T: tb.R_ZK(R_ZK, T, I_Z, G_ZK, E_ZK),
]
VECTOR_T = [
    lambda T_X: mb.P_v_X([1e5, 2e5], T_X, 1e-16),
    lambda T_X: cra.L_X(np.array([[1e4, 1e6], [1e-22, 1e-20]]), T_X, [1.0, 1.0], [1.0, 1.0]),
    lambda T_X: bd.n_XZK(T_X, G_ZK, E_ZK),
    lambda T_X: saha.n_XZK([G_ZK, G_ZK], T_X, [1e10, 1e10], I_Z, G_ZK, E_ZK),
    lambda T_X: ce.R_XZKK(T_X, [1e10, 1e10], [G2], [E2], [TABLES2]),
    lambda T_X: cd.R_XZKK(T_X, [[M2], [M2]], [G2], [E2]),
    lambda T_X: rr.R_XZK([R_ZK, R_ZK], T_X, I_Z, G_ZK, E_ZK),
    lambda T_X: tb.R_XZK([R_ZK, R_ZK], T_X, I_Z, G_ZK, E_ZK),
]
KERNELS = [(f, False) for f in SCALAR_T] + [(f, True) for f in VECTOR_T]


def values(result):
    if isinstance(result, (list, tuple)):
        return [v for r in result for v in values(r)]
    return list(np.ravel(result))


@pytest.mark.parametrize("T", [0.0, -0.0, -1e4, -math.inf])
@pytest.mark.parametrize("kernel, vector", KERNELS)
def test_a_temperature_at_or_below_zero_is_refused(kernel, vector, T):
    # fault: collisional_deexcitation.R_x_z_ji(-1e4, ...) returned 1.9e-9, others NaN, while the
    # population functions raised
    with pytest.raises(ValueError) as error:
        kernel([1e4, T]) if vector else kernel(T)
    assert str(error.value) == ("T_X[1]" if vector else "T") + " must be positive"


@pytest.mark.parametrize("kernel, vector", KERNELS)
def test_a_nan_temperature_stays_nan(kernel, vector):
    result = kernel([1e4, math.nan]) if vector else kernel(math.nan)
    assert any(math.isnan(v) for v in values(result))
    assert all(math.isfinite(v) or math.isnan(v) or v == math.inf for v in values(result))


# --- the balance step --------------------------------------------------------------------------

def two_terms(rate):
    up, down = np.array([[0.0, rate], [0.0, 0.0]]), np.array([[0.0, 0.0], [rate, 0.0]])
    return [up], [down], [np.array([])], []


@pytest.mark.parametrize("rate, Delta_t", [
    (6e8, 1e8),  # rate x dt = 6e16: the identity's 1 is below double's resolution beside it
    (1e20, 1e279),
])
def test_a_step_longer_than_double_resolves_reaches_the_steady_state(rate, Delta_t):
    # fault: the identity's 1 was lost beside rates x dt, and such steps were refused (or lost
    # population); the long-step limit is the steady state, here equal populations
    n = [np.array([0.9, 0.1])]
    steps = [be.n_t_plus_Delta_t_ZK(n, *two_terms(rate), Delta_t)[0],
             be.n_t_plus_Delta_t_XZK([0.0], [n], *[[a] for a in two_terms(rate)], Delta_t)[0][0],
             be.p_t_plus_Delta_t_K(n[0], be.P_KK(be.Q_KK(be.S_KK(*two_terms(rate))), Delta_t))]
    for step in steps:
        np.testing.assert_allclose(step, [0.5, 0.5], rtol=1e-15)


def test_the_same_rates_over_a_shorter_step_are_fine():
    # the advice holds: a step within double's resolution goes through, and one implicit step
    # shrinks the distance from equilibrium by 1 / (1 + 2 rate dt)
    step = be.p_K(be.n_t_plus_Delta_t_ZK([np.array([1.0, 0.0])], *two_terms(6e8), 1e-6))
    np.testing.assert_allclose(step, [0.5 + 0.5 / 1201, 0.5 - 0.5 / 1201], rtol=1e-12)


@pytest.mark.parametrize("rates, Delta_t, said", [
    (two_terms(1e20), 1e300, "Delta_t is too long for the rates: rates x Delta_t beyond 1e300 are out of double's "
                             "range; take shorter steps"),  # both finite, their product not
    (two_terms(1e20), 1e281, "Delta_t is too long for the rates: rates x Delta_t beyond 1e300 are out of double's "
                             "range; take shorter steps"),
    (two_terms(-1.0), 0.5, "Delta_t and the rates give a singular step operator (negative rates)"),
    (two_terms(math.inf), 1.0, "Delta_t and the rates must be finite"),
    (two_terms(1.0), math.nan, "Delta_t and the rates must be finite"),
    # fault: a step back in time gave negative populations
    (two_terms(1.0), -0.5, "Delta_t must not be negative"),
    (two_terms(1.0), -0.0 - 1e-300, "Delta_t must not be negative"),
])
def test_impossible_steps_are_refused_with_their_reason(rates, Delta_t, said):
    calls = [lambda: be.n_t_plus_Delta_t_ZK([np.array([0.5, 0.5])], *rates, Delta_t),
             lambda: be.n_t_plus_Delta_t_XZK([0.0], [[np.array([0.5, 0.5])]], *[[a] for a in rates], Delta_t)]
    if Delta_t < 0 or Delta_t > 1e100:
        calls.append(lambda: be.P_KK(be.Q_KK(be.S_KK(*rates)), Delta_t))
    for call in calls:
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == said
