"""Errors that name the argument the caller passed: wide forms name their own argument with the
entry's index, every kernel that takes a temperature refuses one at or below 0 (NaN stays NaN),
the balance step says why it has no step operator, and a call with arguments that do not fit
the parameters says so in one line, as Python does."""
import math

import numpy as np
import pytest

from quoral.element import h_i
from quoral.math import interp1d_linear, voigt_function
from quoral.math import maxwell_boltzmann_distribution as mb
from quoral.optics import natural_line_width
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
from test_balance_equation import both_ways_twice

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
    (lambda: se.R_ZKK([M2], [G2], [E2[:1]]), "E_ZK[0] has 1 entry"),
    (lambda: se.R_XZKK([0.0], [np.ones(3)], [G2], [E2]), "f_ZKK[0] is 3 x 1"),
    (lambda: pe.R_ZKK([G2], [E2], [np.ones(1)], SPECTRUM, 0.0), "A_ZKK[0] is 1 x 1"),
    (lambda: pe.R_XZKK([0.0], [G2, G2], [E2, E2[:1]], [M2, M2], SPECTRUM, [0.0]), "E_ZK[1] has 1 entry"),
    (lambda: ce.R_ZKK(1e4, 1e10, [G2], [E2], [TABLES2[:0]]), "f_vs_T_ZKK[0] has 0 rows"),
    (lambda: ce.R_ZKK(1e4, 1e10, [G2, G2], [E2, E2], [TABLES2, [[EMPTY], []]]), "f_vs_T_ZKK[1] row 0 has 1 entry"),
    (lambda: ce.R_XZKK([1e4], [1e10], [G2], [E2[:1]], [TABLES2]), "E_ZK[0] has 1 entry"),
    (lambda: ce.R_XZKK([1e4, -1.0], [1e10, 1e10], [G2], [E2], [TABLES2]), "T_X[1] must be positive"),
    (lambda: cd.R_ZKK(1e4, [np.ones((1, 1))], [G2], [E2]), "R_ZKK[0] is 1 x 1"),
    (lambda: cd.R_XZKK([1e4, 1e4], [[M2], [np.ones((1, 1))]], [G2], [E2]), "R_XZKK[1][0] is 1 x 1"),
    (lambda: cd.R_XZKK([1e4], [[M2, M2]], [G2, G2], [E2, E2[:1]]), "E_ZK[1] has 1 entry"),
    (lambda: cd.R_XZKK([1e4, 0.0], [[M2], [M2]], [G2], [E2]), "T_X[1] must be positive"),
    (lambda: ci.R_ZK([[SIGMA, SIGMA], []], SIGMA, [[1.0]], 1.0), "v_ZK[0] has 1 entry"),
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


TOO_LONG = "Delta_t is too long for the rates: "
SINGULAR = "Delta_t and the rates give a singular step operator (negative rates"
REFUSED_STEPS = [
    # (rates, Delta_t, the one-point refusal, the wide form's with the rates at its point 1, P_KK's)
    (two_terms(1e20), 1e300,  # both finite, their product not
     TOO_LONG + "R_ij_ZKK[0][0, 1] x Delta_t = 1e+20 x 1e+300 is beyond double's range; take shorter steps",
     TOO_LONG + "R_ij_XZKK[1][0][0, 1] x Delta_t = 1e+20 x 1e+300 is beyond double's range; take shorter steps",
     TOO_LONG + "Q_KK[0, 0] x Delta_t = -1e+20 x 1e+300 is beyond double's range; take shorter steps"),
    (two_terms(1e20), 1e281,
     TOO_LONG + "the rates out of n_ZK[0][0] x Delta_t add up to more than 1e300; take shorter steps",
     TOO_LONG + "the rates out of n_t_XZK[1][0][0] x Delta_t add up to more than 1e300; take shorter steps",
     TOO_LONG + "the rates out of term 0 (column 0 of Q_KK) x Delta_t add up to more than 1e300; take shorter steps"),
    # rates of 1e308 in R_ij and R_ji: refused where a product or the sum of products overflows
    # (at dt = 1e-300 the step goes through, see test_balance_equation)
    (both_ways_twice(1e308), 10.0,
     TOO_LONG + "R_ij_ZKK[0][0, 1] x Delta_t = 1e+308 x 10 is beyond double's range; take shorter steps",
     TOO_LONG + "R_ij_XZKK[1][0][0, 1] x Delta_t = 1e+308 x 10 is beyond double's range; take shorter steps",
     "S_KK[0, 1] must be finite"),  # S_KK adds the two to inf, which Q_KK refuses
    (both_ways_twice(1e308), 1e-8,  # each product 1e300, their sum beyond
     TOO_LONG + "the rates out of n_ZK[0][0] x Delta_t add up to more than 1e300; take shorter steps",
     TOO_LONG + "the rates out of n_t_XZK[1][0][0] x Delta_t add up to more than 1e300; take shorter steps",
     "S_KK[0, 1] must be finite"),
    (two_terms(-1.0), 0.5, SINGULAR + ": R_ij_ZKK[0][0, 1] = -1)", SINGULAR + ": R_ij_XZKK[1][0][0, 1] = -1)",
     SINGULAR + ")"),
    (two_terms(math.inf), 1.0, "R_ij_ZKK[0][0, 1] must be finite", "R_ij_XZKK[1][0][0, 1] must be finite",
     "S_KK[0, 1] must be finite"),
    (two_terms(math.nan), 1.0, "R_ij_ZKK[0][0, 1] must be finite", "R_ij_XZKK[1][0][0, 1] must be finite",
     "Q_KK[0, 0] must be finite"),
    (two_terms(1.0), math.nan, "Delta_t must be finite", "Delta_t must be finite", "Delta_t must be finite"),
    (two_terms(1.0), math.inf, "Delta_t must be finite", "Delta_t must be finite", "Delta_t must be finite"),
    # fault: a step back in time gave negative populations
    (two_terms(1.0), -0.5, "Delta_t must not be negative", "Delta_t must not be negative",
     "Delta_t must not be negative"),
    (two_terms(1.0), -0.0 - 1e-300, "Delta_t must not be negative", "Delta_t must not be negative",
     "Delta_t must not be negative"),
]


@pytest.mark.parametrize("rates, Delta_t, one_point, wide, operator", REFUSED_STEPS,
                         ids=["product", "sum", "product of one of two", "sum of two", "singular", "inf rate", "nan rate",
                              "nan step", "inf step", "back in time", "back by 1e-300"])
def test_impossible_steps_are_refused_with_their_reason(rates, Delta_t, one_point, wide, operator):
    # fault: the wide form's refusals of a rate or a step named no point, and none said which
    # rate overflowed or was not finite
    n = [np.array([0.5, 0.5])]
    ordinary = two_terms(1.0)
    calls = [(lambda: be.n_t_plus_Delta_t_ZK(n, *rates, Delta_t), one_point),
             (lambda: be.n_t_plus_Delta_t_XZK([0.0, 1.0], [n, n], *[[o, r] for o, r in zip(ordinary, rates)], Delta_t),
              wide),
             (lambda: be.P_KK(be.Q_KK(be.S_KK(*rates)), Delta_t), operator)]
    for call, said in calls:
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == said


def two_stages():
    z2, z1 = np.zeros((2, 2)), np.zeros((1, 1))
    return [z2, z1], [z2, z1], [np.array([1.0, 2.0]), np.array([])], [np.array([3.0, 4.0]), np.array([])]


NEGATIVE_POPULATIONS = [
    (lambda: be.n_t_plus_Delta_t_ZK([np.array([-1.0, 2.0])], *two_terms(1.0), 1e-3), "n_ZK[0][0]"),
    (lambda: be.n_t_plus_Delta_t_ZK([np.array([1.0, 2.0]), np.array([-1e-300])], *two_stages(), 1e-3), "n_ZK[1][0]"),
    (lambda: be.n_t_plus_Delta_t_XZK([0.0, 1.0], [[np.ones(2), np.ones(1)], [np.array([1.0, -math.inf]), np.ones(1)]],
                                     *[[r, r] for r in two_stages()], 1e-3), "n_t_XZK[1][0][1]"),
    (lambda: saha.n_ZK([G2, np.array([-1.0])], 1e4, 1e10, I_Z, G_ZK, E_ZK), "n_ZK[1][0]"),
    (lambda: saha.n_XZK([G_ZK, [np.array([2.0, -6.0]), np.ones(1)]], [1e4, 1e4], [1e10, 1e10], I_Z, G_ZK, E_ZK),
     "n_XZK[1][0][1]"),
]


@pytest.mark.parametrize("call, name", NEGATIVE_POPULATIONS, ids=["step", "step of two stages", "wide step", "Saha",
                                                                  "wide Saha"])
def test_negative_populations_are_refused_by_name(call, name):
    # fault: the balance step took [-1, 2] to [-0.997, 1.997] and the Saha forms weighted negative
    # populations, with no error
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == f"{name} must not be negative"


def test_nan_populations_still_give_nan():
    step = be.n_t_plus_Delta_t_ZK([np.array([math.nan, 2.0])], *two_terms(1.0), 1e-3)
    assert np.isnan(step[0]).all()
    wide = be.n_t_plus_Delta_t_XZK([0.0, 1.0], [[np.ones(2)], [np.array([math.nan, 2.0])]],
                                   *[[r, r] for r in two_terms(1.0)], 1e-3)
    assert np.isfinite(wide[0][0]).all() and np.isnan(wide[1][0]).all()
    lte = saha.n_ZK([G2, np.array([math.nan])], 1e4, 1e10, I_Z, G_ZK, E_ZK)
    assert np.isfinite(lte[0]).all() and np.isnan(lte[1]).all()


def _densities():
    from quoral.thermodynamics import cooling_function, cooling_rate, cooling_rate_approximation, heating_rate
    from quoral.transition import collisional_excitation as ce, collisional_ionization as ci
    E, g = np.array([0.0, 1.0]), np.array([1.0, 3.0])
    f_vs_T = [[np.zeros((2, 0)), np.array([[1e3, 1e5], [1.0, 1.0]])], [np.zeros((2, 0))] * 2]
    sigma = np.array([[1e2, 1e4], [1e-17, 1e-17]])
    f_v = np.array([[1e1, 1e5], [1e-5, 1e-9]])
    R = np.array([[0.0, 1.0], [2.0, 0.0]])
    Lam = np.array([[1e4, 1e8], [1e-22, 1e-23]])
    minus = np.array([0.5, -0.5])
    return [
        (lambda: ce.R_ij(1e4, -1e4, 1.0, 1.0, f_vs_T[0][1]), "N_e"),
        (lambda: ce.R_KK(1e4, -1e4, g, E, f_vs_T), "N_e"),
        (lambda: ce.R_ZKK(1e4, -1e4, [g], [E], [f_vs_T]), "N_e"),
        (lambda: ce.R_XZKK([1e4, 1e4], [1.0, -1.0], [g], [E], [f_vs_T]), "N_e_X[1]"),
        (lambda: ci.R_ik(sigma, f_v, 10.0, -1.0), "N_e"),
        (lambda: ci.R_K([sigma], f_v, [10.0], -1.0), "N_e"),
        (lambda: ci.R_ZK([[sigma]], f_v, [[10.0]], -1.0), "N_e"),
        (lambda: ci.R_XZK([[sigma]], f_v, [[10.0]], [1.0, -1.0]), "N_e_X[1]"),
        (lambda: cooling_rate_approximation.L_X(Lam, [1e4, 1e5], [1.0, -1.0], [1.0, 1.0]), "N_e_X[1]"),
        (lambda: cooling_rate_approximation.L_X(Lam, [1e4, 1e5], [1.0, 1.0], [-1.0, 1.0]), "N_A_X[0]"),
        (lambda: cooling_rate.L(minus, R, E), "n_K[1]"),
        (lambda: heating_rate.H(minus, R, E), "n_K[1]"),
        (lambda: cooling_function.Lambda(minus, R, E), "n_K[1]"),
        (lambda: cooling_rate.L_X([0.0, 1.0], [np.ones(2), minus], [R, R], E), "n_XK[1][1]"),
        (lambda: heating_rate.H_ZX([0.0], [[np.ones(2), minus]], [[R, R]], [E, E]), "n_XZK[0][1][1]"),
    ]


def test_negative_densities_are_refused_by_name():
    # fault: a negative electron density gave negative collisional rates, and a negative population
    # negative cooling, with no error
    for call, name in _densities():
        with pytest.raises(ValueError) as error:
            call()
        assert str(error.value) == f"{name} must not be negative"


def test_nan_densities_still_give_nan():
    from quoral.transition import collisional_excitation as ce
    f_vs_T = np.array([[1e3, 1e5], [1.0, 1.0]])
    assert math.isnan(ce.R_ij(1e4, math.nan, 1.0, 1.0, f_vs_T))


# --- argument counts -----------------------------------------------------------------------------

def python_function(name, parameters):
    """A Python function of the same name and parameters: the reference for the wording."""
    namespace = {}
    exec(f"def {name}({parameters}):\n    pass", namespace)
    return namespace[name]


LINEAR, VOIGT = (interp1d_linear.f, "x_Y, y_Y, x"), (voigt_function.H_X, "u_X, a, Y=1000")
X3, U = [1.0, 2.0, 4.0], np.linspace(-1.0, 1.0, 5)
ARITY = [
    # (function and its parameters, positional arguments, keyword arguments)
    (LINEAR, (X3, X3), {}),
    (LINEAR, (X3,), {}),
    (LINEAR, (), {}),
    (LINEAR, (X3, X3, 3.0, 4.0), {}),
    (LINEAR, (X3, X3, 3.0), {"x": 3.0}),
    (LINEAR, (X3,), {"x_Y": X3, "x": 3.0}),
    (LINEAR, (X3, X3), {"z": 3.0}),
    (LINEAR, (X3, X3, 3.0, 4.0), {"x_Y": X3}),  # a repeated keyword comes before the surplus
    (VOIGT, (U, 0.5, 10, 4), {}),
    (VOIGT, (U,), {"Y": 10}),
    (VOIGT, (U, 0.5), {"Z": 1}),
    ((h_i.g_K, ""), (1,), {}),
    ((h_i.g_K, ""), (), {"K": 1}),
    ((natural_line_width.Delta_nu_L, "A_ji"), (1.0, 2.0), {}),
    ((natural_line_width.Delta_nu_L, "A_ji"), (), {"A_ij": 1.0}),
]


@pytest.mark.parametrize("function, args, kwargs", ARITY, ids=[f"{f[0].__name__}-{len(a)}-{','.join(k)}"
                                                                for f, a, k in ARITY])
def test_argument_counts_are_refused_as_python_refuses_them(function, args, kwargs):
    # fault: pybind11's message listed the accepted form with every argument's repr (38,872
    # characters for one keyword typo in a wide call)
    function, parameters = function
    with pytest.raises(TypeError) as reference:
        python_function(function.__name__, parameters)(*args, **kwargs)
    with pytest.raises(TypeError) as error:
        function(*args, **kwargs)
    assert str(error.value) == f"{reference.value}; its parameters are ({parameters})"


def test_a_keyword_typo_in_a_wide_call_is_one_short_line():
    # fault: this call raised a 38,872-character TypeError that printed every argument
    with pytest.raises(TypeError) as error:
        ce.R_XZKK(np.full(100, 1e4), n_e=np.full(100, 1e2), g_ZK=[np.ones(40)] * 200)
    assert str(error.value) == ("R_XZKK() got an unexpected keyword argument 'n_e'; its parameters are "
                                "(T_X, N_e_X, g_ZK, E_ZK, f_vs_T_ZKK)")
