"""Arguments of the transition kernels: every stated precondition refused by a ValueError that
names the argument and its first bad entry (in a wide form, the point)."""
import math

import numpy as np
import pytest

from quoral.transition import collisional_deexcitation as cd
from quoral.transition import collisional_excitation as ce
from quoral.transition import collisional_ionization as ci
from quoral.transition import photoexcitation_lorentz as pe
from quoral.transition import photoionization as pi
from quoral.transition import radiative_recombination as rr
from quoral.transition import spontaneous_emission as se
from quoral.transition import three_body_recombination as tb

EMPTY = np.zeros((2, 0))


# --- refusals ------------------------------------------------------------------------------------

G2, E2, DESC = np.array([2.0, 8.0]), np.array([0.0, 10.2]), np.array([10.2, 0.0])
F0 = np.array([[0.4, 2.0], [1.0, 1.0]])  # W m-2 nm-1 around the 1240 eV line at 1 nm
SIGMA = np.array([[1e15, 1.5e15, 2e15], [1e-18] * 3])
SPECTRUM = np.array([[100.0, 400.0], [1.0, 1.0]])
STRENGTHS = np.array([[1e3, 1e4, 1e5], [1.0, 2.0, 3.0]])
V_SIGMA, V_F = np.array([[1.0, 2.0, 3.0], [1e-16] * 3]), np.array([[1.0, 3.0], [0.5, 0.5]])
I_Z, G_ZK, E_ZK = np.array([13.6, 0.0]), [G2, np.array([1.0])], [E2, np.array([0.0])]


def with_nan(a, index, value=math.nan):
    b = np.array(a, dtype=float)
    b[index] = value
    return b


def pairs(table, K=2):
    """A K x K nest of collision-strength tables holding `table` at [0][1] only."""
    nest = [[EMPTY] * K for _ in range(K)]
    nest[0][1] = table
    return nest


LINE = np.array([[0.0, 0.4], [0.0, 0.0]])  # f_KK of the pair (0, 1)
A_LINE = np.array([[0.0, 0.0], [4.5e8, 0.0]])  # A_KK of the pair (0, 1), read at (1, 0)
UP = np.array([[0.0, 1e-3], [0.0, 0.0]])

REFUSED = [
    # (call, the start of the message)
    # a NaN or infinite abscissa, in every kind of table
    (lambda: pi.R_ik(with_nan(SIGMA, (0, 1)), SPECTRUM, 0.0), "sigma_vs_nu[0, 1] must be finite"),
    (lambda: pi.R_ik(SIGMA, with_nan(SPECTRUM, (0, 1), math.inf), 0.0), "F_lambda_vs_lambda[0, 1] must be finite"),
    (lambda: pi.R_K([SIGMA, with_nan(SIGMA, (0, 2))], SPECTRUM, 0.0), "sigma_vs_nu_K[1][0, 2] must be finite"),
    (lambda: pi.R_ZK([[SIGMA], [SIGMA, with_nan(SIGMA, (0, 0))], []], SPECTRUM, 0.0),
     "sigma_vs_nu_ZK[1][1][0, 0] must be finite"),
    (lambda: pi.R_XZK(np.zeros(2), [[with_nan(SIGMA, (0, 1), -math.inf)], []], SPECTRUM, np.zeros(2)),
     "sigma_vs_nu_ZK[0][0][0, 1] must be finite"),
    (lambda: pe.R_ij(2.0, 8.0, 1239.84197596064, 1e8, with_nan(F0, (0, 0)), 0.0), "F_lambda_vs_lambda[0, 0] must be"),
    (lambda: pe.R_XZKK([0.0], [G2], [E2], [A_LINE], with_nan(SPECTRUM, (0, 1)), [0.0]), "F_lambda_vs_lambda[0, 1]"),
    (lambda: ce.R_ij(1e4, 1e10, 2.0, 1.0, with_nan(STRENGTHS, (0, 1))), "f_vs_T[0, 1] must be finite"),
    (lambda: ce.R_KK(1e4, 1e10, G2, E2, pairs(with_nan(STRENGTHS, (0, 2)))), "f_vs_T_KK[0][1][0, 2] must be finite"),
    (lambda: ce.R_ZKK(1e4, 1e10, [G2], [E2], [pairs(with_nan(STRENGTHS, (0, 0)))]),
     "f_vs_T_ZKK[0][0][1][0, 0] must be finite"),
    (lambda: ce.R_XZKK([1e4], [1e10], [G2], [E2], [pairs(with_nan(STRENGTHS, (0, 1)))]),
     "f_vs_T_ZKK[0][0][1][0, 1] must be finite"),
    (lambda: ci.R_ik(with_nan(V_SIGMA, (0, 1)), V_F, 1.0, 1.0), "sigma_vs_v[0, 1] must be finite"),
    (lambda: ci.R_ik(V_SIGMA, with_nan(V_F, (0, 1)), 1.0, 1.0), "f_vs_v[0, 1] must be finite"),
    (lambda: ci.R_K([V_SIGMA, with_nan(V_SIGMA, (0, 0))], V_F, [1.0, 1.0], 1.0), "sigma_vs_v_K[1][0, 0] must be"),
    (lambda: ci.R_XZK([[with_nan(V_SIGMA, (0, 2))], []], V_F, [[1.0]], [1.0]), "sigma_vs_v_ZK[0][0][0, 2] must be"),
    # a spectrum's wavelength at or below 0 (a rate of 0 from a plausible table)
    (lambda: pi.R_ik(SIGMA, [[-100.0, 400.0], [1.0, 1.0]], 0.0), "F_lambda_vs_lambda[0, 0] must be positive"),
    (lambda: pi.R_XZK(np.zeros(1), [[SIGMA], []], with_nan(SPECTRUM, (0, 1), 0.0), [0.0]),
     "F_lambda_vs_lambda[0, 1] must be positive"),
    (lambda: pe.R_ij(2.0, 8.0, 1239.84197596064, 1e8, with_nan(F0, (0, 1), -2.0), 0.0),
     "F_lambda_vs_lambda[0, 1] must be positive"),
    (lambda: pe.R_KK(G2, E2, A_LINE, with_nan(SPECTRUM, (0, 0), 0.0), 0.0), "F_lambda_vs_lambda[0, 0] must be positive"),
    # a stored strength between terms whose energies run the wrong way
    (lambda: se.R_KK(LINE, G2, DESC),
     "f_KK[0, 1] = 0.4 connects E_K[0] = 10.2 to E_K[1] = 0, which lies below it"),
    (lambda: se.R_XZKK([0.0], [np.zeros((1, 1)), LINE], [[1.0], G2], [[0.0], DESC]),
     "f_ZKK[1][0, 1] = 0.4 connects E_ZK[1][0] = 10.2 to E_ZK[1][1] = 0"),
    (lambda: pe.R_KK(G2, DESC, A_LINE, SPECTRUM, 0.0), "A_KK[1, 0] = 4.5e+08 connects E_K[0] = 10.2 to E_K[1] = 0"),
    (lambda: pe.R_ZKK([G2], [DESC], [A_LINE], SPECTRUM, 0.0), "A_ZKK[0][1, 0] = 4.5e+08 connects E_ZK[0][0]"),
    (lambda: ce.R_KK(1e4, 1e10, G2, DESC, pairs(STRENGTHS)), "f_vs_T_KK[0][1] connects E_K[0] = 10.2 to E_K[1] = 0"),
    (lambda: ce.R_XZKK([1e4], [1e10], [G2], [DESC], [pairs(STRENGTHS)]), "f_vs_T_ZKK[0][0][1] connects E_ZK[0][0]"),
    (lambda: pe.R_ij(1.0, 1.0, -6.2, 1e8, SPECTRUM, 0.0),
     "E_ij = -6.2 must not be negative: A_ji = 1e+08 connects terms i and j, and j is the upper term"),
    (lambda: ce.R_ij(1e4, 1e10, 2.0, -1.0, STRENGTHS),
     "E_ij = -1 must not be negative: f_vs_T connects terms i and j, and j is the upper term"),
    # negative weights, oscillator strengths, A values, densities, collision strengths, rates
    (lambda: se.R_ji(-0.4, 2.0, 8.0, 10.2), "f_ij must not be negative"),
    (lambda: se.R_ji(0.4, 2.0, -8.0, 10.2), "g_j must not be negative"),
    (lambda: se.R_KK(-LINE, G2, E2), "f_KK[0, 1] must not be negative"),
    (lambda: se.R_KK(LINE, [2.0, -8.0], E2), "g_K[1] must not be negative"),
    (lambda: se.R_ZKK([LINE], [[-2.0, 8.0]], [E2]), "g_ZK[0][0] must not be negative"),
    (lambda: pe.R_ij(-2.0, 8.0, 10.2, 1e8, F0, 0.0), "g_i must not be negative"),
    (lambda: pe.R_ij(2.0, 8.0, 10.2, -1e8, F0, 0.0), "A_ji must not be negative"),
    (lambda: pe.R_KK(G2, E2, -A_LINE, SPECTRUM, 0.0), "A_KK[1, 0] must not be negative"),
    (lambda: pe.R_XZKK([0.0], [G2], [E2], [-A_LINE], SPECTRUM, [0.0]), "A_ZKK[0][1, 0] must not be negative"),
    (lambda: ce.R_ij(1e4, -1e10, 2.0, 1.0, STRENGTHS), "N_e must not be negative"),
    (lambda: ce.R_ij(1e4, 1e10, -2.0, 1.0, STRENGTHS), "g_i must not be negative"),
    (lambda: ce.R_ij(1e4, 1e10, 2.0, 1.0, with_nan(STRENGTHS, (1, 2), -3.0)), "f_vs_T[1, 2] must not be negative"),
    (lambda: ce.R_KK(1e4, 1e10, [-2.0, 8.0], E2, pairs(EMPTY)), "g_K[0] must not be negative"),
    (lambda: ce.R_ZKK(1e4, 1e10, [G2], [E2], [pairs(-STRENGTHS)]), "f_vs_T_ZKK[0][0][1][1, 0] must not be negative"),
    (lambda: ce.R_XZKK([1e4, 1e4], [1e10, -1.0], [G2], [E2], [pairs(EMPTY)]), "N_e_X[1] must not be negative"),
    (lambda: cd.R_x_z_ji(1e4, -1e-3, 2.0, 8.0, 10.2), "R_ij must not be negative"),
    (lambda: cd.R_x_z_ji(1e4, 1e-3, 2.0, -8.0, 10.2), "g_j must not be negative"),
    (lambda: cd.R_KK(1e4, -UP, G2, E2), "R_KK[0, 1] must not be negative"),
    (lambda: cd.R_ZKK(1e4, [UP], [[2.0, -8.0]], [E2]), "g_ZK[0][1] must not be negative"),
    (lambda: cd.R_XZKK([1e4, 1e4], [[UP], [-UP]], [G2], [E2]), "R_XZKK[1][0][0, 1] must not be negative"),
    (lambda: ci.R_ik(V_SIGMA, V_F, 1.0, -1.0), "N_e must not be negative"),
    (lambda: ci.R_XZK([[V_SIGMA], []], V_F, [[1.0]], [1.0, -1.0]), "N_e_X[1] must not be negative"),
    (lambda: rr.R_ZK([[1e-8, -2e-8], []], 1e4, I_Z, G_ZK, E_ZK), "R_ZK[0][1] must not be negative"),
    (lambda: rr.R_ZK([[1e-8, 2e-8], []], 1e4, I_Z, [[2.0, -8.0], [1.0]], E_ZK), "g_ZK[0][1] must not be negative"),
    (lambda: tb.R_XZK([[[1e-8, 2e-8], []], [[1e-8, -2e-8], []]], [1e4, 1e4], I_Z, G_ZK, E_ZK),
     "R_XZK[1][0][1] must not be negative"),
    # recombination rates not one per term of their stage, and ionization energies short of the stages
    (lambda: rr.R_ZK([[1e-8], []], 1e4, I_Z, G_ZK, E_ZK), "R_ZK[0] has 1 entry, 2 expected: one rate per term of g_ZK[0]"),
    (lambda: tb.R_ZK([[1e-8, 2e-8, 3e-8], []], 1e4, I_Z, G_ZK, E_ZK), "R_ZK[0] has 3 entries, 2 expected"),
    (lambda: rr.R_XZK([[[1e-8, 2e-8], []], [[1e-8], []]], [1e4, 1e4], I_Z, G_ZK, E_ZK), "R_XZK[1][0] has 1 entry"),
    (lambda: tb.R_ZK([[1e-8, 2e-8]], 1e4, I_Z[:1], G_ZK, E_ZK), "I_Z has 1 entry, 2 expected"),
    (lambda: rr.R_XZK([[[1e-8, 2e-8]]], [1e4], I_Z[:1], G_ZK, E_ZK), "I_Z has 1 entry, 2 expected"),
]


@pytest.mark.parametrize("call, start", REFUSED, ids=[start for _, start in REFUSED])
def test_a_broken_precondition_is_refused_by_name(call, start):
    # fault: NaN abscissae read as "outside the table" (a rate of 0), descending pairs gave upward
    # A values and exp(+dE/kT), negative weights and strengths gave negative rates
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value).startswith(start), str(error.value)


@pytest.mark.parametrize("call", [
    # the highest stage's tables and rates are never read, whatever they hold
    lambda: pi.R_ZK([[SIGMA], [with_nan(SIGMA, (0, 1))]], SPECTRUM, 0.0),
    lambda: ci.R_ZK([[V_SIGMA], [with_nan(V_SIGMA, (0, 1))]], V_F, [[1.0]], 1.0),
    lambda: rr.R_ZK([[1e-8, 2e-8], [-1.0]], 1e4, I_Z, G_ZK, E_ZK),
    # terms out of energy order where no strength is stored: a zero oscillator strength or A value,
    # an empty collision-strength table (the default strength 1 is no stored one) or one of zeros
    lambda: se.R_KK(np.zeros((2, 2)), G2, DESC),
    lambda: pe.R_KK(G2, DESC, np.zeros((2, 2)), SPECTRUM, 0.0),
    lambda: ce.R_KK(1e4, 1e10, G2, DESC, pairs(EMPTY)),
    lambda: ce.R_KK(1e4, 1e10, G2, DESC, pairs(STRENGTHS * [[1.0], [0.0]])),
    # de-excitation reverses whatever excitation gave, also across such a pair
    lambda: cd.R_KK(1e4, ce.R_KK(1e4, 1e10, G2, DESC, pairs(EMPTY)), G2, DESC),
    # equal energies run no wrong way
    lambda: se.R_KK(LINE, G2, np.array([1.0, 1.0])),
    # one pair: no strength, or no energy difference, or a rate that is the same either way
    lambda: [pe.R_ij(2.0, 8.0, -10.2, 0.0, SPECTRUM, 0.0), pe.R_ij(2.0, 8.0, 0.0, 1e8, SPECTRUM, 0.0)],
    lambda: [ce.R_ij(1e4, 1e10, 2.0, -1.0, EMPTY), ce.R_ij(1e4, 1e10, 2.0, -1.0, STRENGTHS * [[1.0], [0.0]])],
    lambda: [se.R_ji(0.4, 2.0, 8.0, -10.2), cd.R_x_z_ji(1e4, 1e-3, 2.0, 8.0, -10.2)],
    # an empty stage list entry, and a stage without terms
    lambda: rr.R_ZK([np.zeros(0), []], 1e4, I_Z, G_ZK, E_ZK),
    lambda: tb.R_ZK([[1e-8, 2e-8, 3e-8], []], 1e4, I_Z, [np.zeros(0), [1.0]], [np.zeros(0), [0.0]]),
])
def test_what_no_precondition_rules_out_is_computed(call):
    result = call()
    values = np.concatenate([np.ravel(r) for r in result]) if isinstance(result, list) else np.ravel(result)
    assert np.isfinite(values).all()


@pytest.mark.parametrize("call", [
    lambda: pi.R_ik(with_nan(SIGMA, (1, 1)), SPECTRUM, 0.0),  # a cross section
    lambda: pi.R_ik(SIGMA, with_nan(SPECTRUM, (1, 0)), 0.0),  # an irradiance
    lambda: pe.R_ij(2.0, 8.0, 1239.84197596064, 1e8, with_nan(F0, (1, 1)), 0.0),
    lambda: ce.R_ij(2e4, 1e10, 2.0, 1.0, with_nan(STRENGTHS, (1, 1))),  # a collision strength
    lambda: ci.R_ik(with_nan(V_SIGMA, (1, 0)), V_F, 1.0, 1.0),
    lambda: ci.R_ik(V_SIGMA, with_nan(V_F, (1, 1)), 1.0, 1.0),  # a distribution's value
    lambda: se.R_KK(with_nan(LINE, (0, 1)), G2, E2)[1, 0],
    lambda: cd.R_KK(1e4, with_nan(UP, (0, 1)), G2, E2)[1, 0],
])
def test_a_nan_value_gives_nan(call):
    assert math.isnan(call())


# --- the wide forms name the first bad point, whatever the thread count --------------------------

def wide_calls():
    rng = np.random.default_rng(5)
    K, X = 30, 2000
    g, E = rng.integers(1, 9, K).astype(float), np.sort(rng.uniform(0, 10, K))
    up = np.triu(rng.uniform(0, 1e-3, (K, K)), 1)
    rates = [[up] for _ in range(X)]
    for x in (1500, 700):
        rates[x] = [with_nan(up, (2, 5), -1.0)]
    T_X = np.full(X, 1e4)
    T_X[1800] = -1.0
    R_XZK = [[rng.uniform(0, 1, K), np.zeros(0)] for _ in range(X)]
    R_XZK_short = list(R_XZK)
    for x in (1950, 950):
        R_XZK_short[x] = [R_XZK[x][0][:-1], np.zeros(0)]
    for x in (1900, 900):
        R_XZK[x] = [with_nan(R_XZK[x][0], 3, -1.0), np.zeros(0)]
    N_e_X = np.full(X, 1e10)
    N_e_X[[1700, 600]] = -1.0
    T_short = np.full(X, 1e4)
    T_short[400] = 0.0
    g2, E2 = [g, np.ones(1)], [E, np.zeros(1)]
    tables = [[EMPTY] * K for _ in range(K)]
    return [
        (lambda: cd.R_XZKK(T_X, rates, [g], [E]), "R_XZKK[700][0][2, 5] must not be negative"),
        (lambda: cd.R_XZKK(T_short, rates, [g], [E]), "T_X[400] must be positive"),
        (lambda: rr.R_XZK(R_XZK, T_X, np.array([11.3, 0.0]), g2, E2), "R_XZK[900][0][3] must not be negative"),
        (lambda: tb.R_XZK(R_XZK_short, T_X, np.array([11.3, 0.0]), g2, E2),
         "R_XZK[950][0] has 29 entries, 30 expected: one rate per term of g_ZK[0]"),
        (lambda: ce.R_XZKK(T_X, N_e_X, [g], [E], [tables]), "N_e_X[600] must not be negative"),
        (lambda: ci.R_XZK([[V_SIGMA], []], V_F, [[1.0]], N_e_X), "N_e_X[600] must not be negative"),
    ]


WIDE = wide_calls()


@pytest.mark.parametrize("threads", ["1", "8"])
@pytest.mark.parametrize("call, message", WIDE, ids=[message for _, message in WIDE])
def test_a_wide_form_names_the_first_bad_point(call, message, threads, monkeypatch):
    # fault: a point computed on another thread could raise first and name a later point
    monkeypatch.setenv("OMP_NUM_THREADS", threads)
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == message
