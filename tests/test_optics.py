"""quoral.optics: line widths, absorption coefficients and optical depth."""
import math

import numpy as np
import pytest

import quoral

natural = quoral.optics.natural_line_width
doppler = quoral.optics.doppler_line_width
absorption = quoral.optics.absorption_coefficient
depth = quoral.optics.optical_depth

# CODATA 2018 and IAU 2012, cgs.
C_CM = 2.99792458e10  # cm s-1, exact
AU_CM = 1.495978707e13  # cm, exact
K_B_ERG = 1.380649e-16  # erg K-1, exact
DA_G = 1.66053906660e-24  # g

# H Lyman alpha: 2p -> 1s, both fine-structure components together.
LYA_LAMBDA_CM = 1215.67e-8
LYA_NU = C_CM / LYA_LAMBDA_CM
LYA_A = 6.2649e8
LYA_G_J, LYA_G_I = 6.0, 2.0


def assert_doc(function, doc):
    """pybind11's signature line, a blank line, the docstring and the line break pybind11 appends."""
    signature = function.__doc__.partition("\n")[0]
    assert signature.startswith(function.__name__ + "(")
    assert function.__doc__ == f"{signature}\n\n{doc}\n"


# ---------------------------------------------------------------- interface

LEAF_DOCS = [
    (natural, "Natural line width.\n"),
    (doppler, "Doppler line width.\n"),
    (absorption, "Absorption coefficient.\n"),
    (depth, "Optical depth.\n"),
]


def test_optics_leaves_in_table_order():
    names = [name for name in vars(quoral.optics) if not name.startswith("__")]
    assert names == ["absorption_coefficient", "doppler_line_width", "natural_line_width", "optical_depth"]


@pytest.mark.parametrize("leaf, doc", LEAF_DOCS)
def test_leaf_docstrings(leaf, doc):
    assert leaf.__doc__ == doc


ALPHA_DOC = (
    "Absorption coefficients.\n\n:param {n}: Element number {dens} in cm-3.\n"
    ":param g_j: Statistical weight of level j in 1.\n:param g_i: Statistical weight of level i in 1.\n"
    ":param nu_ij: Frequency in s-1.\n:param A_ji: Spontaneous emission rate in s-1.\n"
    ":param H_E: Voigt function in s.\n:return: Absorption coefficients in au-1.\n"
)
FUNCTION_DOCS = [
    (natural.Delta_nu_L, ["A_ji"],
     "Natural (Lorentz) line width.\n\n:param A_ji: Spontaneous emission rate in s-1.\n:return: Line width in s-1.\n"),
    (doppler.Delta_nu_D_X, ["T_X", "m_i", "nu_ij"],
     "Doppler line widths.\n\n:param T_X: Temperatures in K.\n:param m_i: Mass in Da.\n"
     ":param nu_ij: Line center frequency in s-1.\n:return: Line width in s-1.\n"),
    (absorption.alpha_nu_E, ["n", "g_j", "g_i", "nu_ij", "A_ji", "H_E"],
     ALPHA_DOC.format(n="n", dens="density")),
    (absorption.alpha_nu_XE, ["n_X", "g_j", "g_i", "nu_ij", "A_ji", "H_E"],
     ALPHA_DOC.format(n="n_X", dens="densities")),
    (depth.tau, ["x_X", "alpha_nu_X"],
     "Optical depth.\n\n:param x_X: Coordinates (positive, over single axis in ascending order) in au.\n"
     ":param alpha_nu_X: Absorption coefficients in au-1.\n:return: Optical depth in 1.\n"),
    (depth.tau_E, ["x_X", "alpha_nu_XE"],
     "Optical depth.\n\n:param x_X: Coordinates (positive, over single axis in ascending order) in au.\n"
     ":param alpha_nu_XE: Absorption coefficients in au-1.\n:return: Optical depth in 1.\n"),
]


@pytest.mark.parametrize("function, args, doc", FUNCTION_DOCS, ids=lambda v: getattr(v, "__name__", None))
def test_function_docstrings_and_keywords(function, args, doc):
    assert_doc(function, doc)
    signature = function.__doc__.partition("\n")[0]
    positions = [signature.index(name + ":") for name in args]
    assert positions == sorted(positions)


def test_each_leaf_registers_exactly_its_functions():
    def own(module):
        return [name for name in vars(module) if not name.startswith("__")]

    assert own(natural) == ["Delta_nu_L"]
    assert own(doppler) == ["Delta_nu_D_X"]
    assert own(absorption) == ["alpha_nu_E", "alpha_nu_XE"]
    assert own(depth) == ["tau", "tau_E"]


def test_keywords_work_and_wrong_types_are_type_errors():
    assert natural.Delta_nu_L(A_ji=6.283185307179586) == 1.0
    assert depth.tau(alpha_nu_X=[1, 3, 5], x_X=[0, 2, 3]) == 8.0
    with pytest.raises(TypeError):
        depth.tau("abc", [1, 2])
    with pytest.raises(TypeError):
        absorption.alpha_nu_E(1, 1, 1, 1, 1, [[1, 2], [3, 4]])


# ---------------------------------------------------------------- line widths

def test_natural_width_is_A_over_two_pi():
    assert natural.Delta_nu_L(6.283185307179586) == 1.0
    assert natural.Delta_nu_L(1.0) == 0.15915494309189535
    for A in (LYA_A, 1.0e-3, 4.7e9):
        assert natural.Delta_nu_L(A) == A / (2 * math.pi)


@pytest.mark.parametrize("T_X, m_i, nu_ij, expected", [
    ([10000.0], 1.0, 1e15, [42858555252.87568]),
    ([10000.0], 16.0, 2.5e15, [26786597033.0473]),
    ([0.0], 1.0, 1e15, [0.0]),
    ([], 1.0, 1e15, []),
])
def test_doppler_width_cases(T_X, m_i, nu_ij, expected):
    result = doppler.Delta_nu_D_X(T_X, m_i, nu_ij)
    assert result.shape == (len(expected),)
    assert result.tolist() == expected


@pytest.mark.parametrize("m_i", [1.00794, 12.011, 15.999, 55.845])
def test_doppler_width_against_thermal_speed(m_i):
    # nu / c sqrt(2 k T / m) with m in Da; the rest energy per Da is taken as 938.27 MeV (the proton's)
    # rather than 931.49 MeV, a 0.36 % wider line by design.
    T = np.array([300.0, 5e3, 1e4, 1e6])
    reference = LYA_NU / C_CM * np.sqrt(2 * K_B_ERG * T / (m_i * DA_G))
    np.testing.assert_allclose(doppler.Delta_nu_D_X(T, m_i, LYA_NU), reference, rtol=4e-3)


def test_doppler_width_quotient_before_root():
    T = np.geomspace(1e-3, 1e9, 2001)
    expected = [math.sqrt((0.00017234666524 * t) / (9.3827e8 * 1.7)) * 2.3e15 for t in T]
    assert doppler.Delta_nu_D_X(T, 1.7, 2.3e15).tolist() == expected


def test_nan_propagates_and_is_not_refused():
    widths = doppler.Delta_nu_D_X([100.0, math.nan, 0.0], 1.0, 1e15)
    assert widths[0] > 0 and math.isnan(widths[1]) and widths[2] == 0.0
    alpha = absorption.alpha_nu_E(1.0, 6.0, 2.0, LYA_NU, LYA_A, [1e-11, math.nan])
    assert alpha[0] > 0 and math.isnan(alpha[1])
    assert np.isnan(absorption.alpha_nu_XE([math.nan, 1.0], 6.0, 2.0, LYA_NU, LYA_A, [1e-11])[0, 0])


# ---------------------------------------------------------------- absorption coefficient

def ladenburg(n, g_j, g_i, nu, A, phi):
    """(c^2 / 8 pi nu^2) (g_j / g_i) A n phi in cm-1, turned into au-1."""
    return C_CM**2 / (8 * np.pi * nu**2) * (g_j / g_i) * A * n * np.asarray(phi) * AU_CM


def test_absorption_against_ladenburg_lyman_alpha():
    # Fault pinned: the coefficient was multiplied by au per cm instead of divided, 2.24e26 times too small.
    Delta_nu_D = doppler.Delta_nu_D_X([8000.0], 1.00794, LYA_NU)[0]
    nu = LYA_NU + Delta_nu_D * np.linspace(-4, 4, 41)
    phi = np.exp(-((nu - LYA_NU) / Delta_nu_D) ** 2) / (np.sqrt(np.pi) * Delta_nu_D)
    n = 3.2e4
    result = absorption.alpha_nu_E(n, LYA_G_J, LYA_G_I, LYA_NU, LYA_A, phi)
    # 6.684587e-14 carries seven digits; it agrees with the au to 2e-8.
    np.testing.assert_allclose(result, ladenburg(n, LYA_G_J, LYA_G_I, LYA_NU, LYA_A, phi), rtol=1e-7)
    # Line centre for a Doppler core, as an order-of-magnitude anchor: about 1e4 au-1 at this density.
    assert 1e3 < result[20] < 1e5


def _alpha_in_order(n, g_j, g_i, nu_ij, A_ji):
    a = A_ji / 6.684587e-14
    a = a * g_j
    a = a / g_i
    a = a * 8.987551787368177e20
    d = 25.132741228718345 * math.pow(nu_ij, 2.0)
    return (a / d) * n


@pytest.mark.parametrize("n, g_j, g_i, nu_ij, A_ji", [
    (1.0, 1.0, 1.0, 1.0, 1.0),
    (3.2e4, 6.0, 2.0, LYA_NU, LYA_A),
    (7.0e-3, 5.0, 9.0, 1.3e15, 4.1e7),
    (1.0, 0.0, 2.0, LYA_NU, LYA_A),  # an upper weight of 0 only multiplies: no absorption, no refusal
])
def test_absorption_line_factor_order(n, g_j, g_i, nu_ij, A_ji):
    H_E = np.array([1.0, 0.25, 3e-12])
    Q = _alpha_in_order(n, g_j, g_i, nu_ij, A_ji)
    assert absorption.alpha_nu_E(n, g_j, g_i, nu_ij, A_ji, H_E).tolist() == [Q * h for h in H_E]


def test_absorption_unit_example_corrected():
    # Fault pinned: the au conversion went the wrong way (the uncorrected value was 2390430.5261782934).
    value = absorption.alpha_nu_E(1, 1, 1, 1, 1, [1])[0]
    assert value == pytest.approx(2390430.5261782934 / 6.684587e-14**2, rel=1e-15)
    assert value == pytest.approx(C_CM**2 / (8 * np.pi) * AU_CM, rel=1e-7)


def test_no_stimulated_emission_and_only_n_enters():
    a = absorption.alpha_nu_E(2.0, 3.0, 1.0, 1e15, 1e8, [1.0])[0]
    b = absorption.alpha_nu_E(4.0, 3.0, 1.0, 1e15, 1e8, [1.0])[0]
    assert b == 2 * a


def test_alpha_nu_XE_rows_are_alpha_nu_E_bit_for_bit():
    n_X = np.array([1.0, 3.7e3, 1e10, 0.0, 2.5e-7, 9.99e15])
    H_E = np.linspace(0.0, 3.0e-10, 17) ** 1.3
    args = (6.0, 2.0, LYA_NU, LYA_A)
    matrix = absorption.alpha_nu_XE(n_X, *args, H_E)
    assert matrix.shape == (n_X.size, H_E.size)
    for x, n in enumerate(n_X):
        assert matrix[x].tobytes() == absorption.alpha_nu_E(n, *args, H_E).tobytes()


@pytest.mark.parametrize("n_X, H_E, shape", [
    ([], [1.0, 2.0], (0, 2)),
    ([1.0, 2.0, 3.0], [], (3, 0)),
    ([], [], (0, 0)),
])
def test_alpha_nu_XE_empty_axes(n_X, H_E, shape):
    assert absorption.alpha_nu_XE(n_X, 1.0, 1.0, 1e15, 1e8, H_E).shape == shape


def test_alpha_nu_E_empty_profile():
    assert absorption.alpha_nu_E(1.0, 1.0, 1.0, 1e15, 1e8, []).shape == (0,)


# ---------------------------------------------------------------- optical depth

@pytest.mark.parametrize("x_X, alpha, expected", [
    ([0, 2, 3], [1, 3, 5], 8.0),
    ([3, 2, 0], [5, 3, 1], -8.0),  # both reversed: negative depth, kept
    ([3, 2, 0], [1, 3, 5], -10.0),  # descending coordinates alone
    ([0, 1, 100], [1, 1], 1.0),  # surplus coordinates unread
    ([5, -3], [], 0.0),
    ([5, -3], [2.0], 0.0),
    ([], [], 0.0),
])
def test_tau_cases(x_X, alpha, expected):
    assert depth.tau(x_X, alpha) == expected


@pytest.mark.parametrize("x_X, alpha", [
    ([3.0, 2.0, 0.0], [1.0, 3.0, 5.0]),  # descending: each step weighted by its own (negative) width
    ([0.0, 2.0, 1.5, 4.0], [2.0, 0.5, 7.0, 1.0]),  # a step back inside the ray
    (np.geomspace(0.5, 0.01, 50), np.linspace(1.0, 9.0, 50) ** 2),
])
def test_tau_matches_numpy_trapezoid_for_unordered_coordinates(x_X, alpha):
    assert depth.tau(x_X, alpha) == pytest.approx(np.trapezoid(alpha, x_X), rel=1e-14)


def test_tau_uniform_slab_is_alpha_times_length():
    x = np.linspace(0.0, 0.37, 101)
    assert depth.tau(x, np.full(x.size, 2.5)) == pytest.approx(2.5 * 0.37, rel=1e-14)


def test_tau_against_numpy_trapezoid_for_a_line():
    # A ray through a Lyman alpha forming region: densities fall off with distance.
    x = np.geomspace(0.02, 0.3, 200)
    n_X = 1e5 * (x / 0.02) ** -3
    H_E = np.exp(-np.linspace(-3, 3, 25) ** 2) * 1e-11
    alpha_XE = absorption.alpha_nu_XE(n_X, 6.0, 2.0, LYA_NU, LYA_A, H_E)
    reference = np.trapezoid(alpha_XE, x, axis=0)
    np.testing.assert_allclose(depth.tau_E(x, alpha_XE), reference, rtol=1e-13)
    np.testing.assert_allclose(depth.tau(x, alpha_XE[:, 12]), reference[12], rtol=1e-13)


@pytest.mark.parametrize("x_X, alpha_XE, expected", [
    ([0, 1], [[1, 2], [3, 4]], [2.0, 3.0]),
    ([0, 1], np.zeros((2, 0)), []),
    ([0, 1], [[1.0, 2.0, 3.0]], [0.0, 0.0, 0.0]),
    ([], np.zeros((0, 3)), [0.0, 0.0, 0.0]),
])
def test_tau_E_cases(x_X, alpha_XE, expected):
    assert depth.tau_E(x_X, np.asarray(alpha_XE, dtype=float)).tolist() == expected


def test_tau_E_one_dimensional_input_is_one_column():
    x, alpha = [0.0, 0.5, 2.0], [1.0, 4.0, 2.0]
    assert depth.tau_E(x, alpha).tolist() == [depth.tau(x, alpha)]


# ---------------------------------------------------------------- short inputs

@pytest.mark.parametrize("call, name", [
    (lambda: depth.tau([0.0, 1.0], [1.0, 2.0, 3.0]), "x_X"),
    (lambda: depth.tau([], [1.0]), "x_X"),
    (lambda: depth.tau_E([0.0], np.ones((3, 2))), "x_X"),
    (lambda: depth.tau_E([], np.ones((1, 2))), "x_X"),
])
def test_short_coordinates_are_value_errors(call, name):
    # Fault pinned: coordinates shorter than the coefficients were read out of bounds.
    with pytest.raises(ValueError, match=name):
        call()


# ---------------------------------------------------------------- refusals

T_LONG = np.linspace(10.0, 1e4, 41)  # a vector loop's full steps and its tail
H_E = np.exp(-np.linspace(-3.0, 3.0, 41) ** 2) * 1e-11


def changed(a, k, value, step=1):
    """A copy of `a` with entry k set to `value`, as a view with the given step into a bigger buffer."""
    big = np.zeros(len(a) * step)
    view = big[::step]
    view[:] = a
    view[k] = value
    return view


OPTICS_REFUSALS = [
    (lambda: natural.Delta_nu_L(-1.0), "A_ji must not be negative"),
    (lambda: doppler.Delta_nu_D_X([100.0, -100.0], 1.0, 1e15), "T_X[1] must not be negative"),
    (lambda: doppler.Delta_nu_D_X(changed(T_LONG, 40, -1.0), 1.0, 1e15), "T_X[40] must not be negative"),
    (lambda: doppler.Delta_nu_D_X(changed(changed(T_LONG, 9, -2.0), 5, -1.0), 1.0, 1e15),
     "T_X[5] must not be negative"),
    (lambda: doppler.Delta_nu_D_X(changed(T_LONG, 7, -np.inf, step=2), 1.0, 1e15), "T_X[7] must not be negative"),
    (lambda: doppler.Delta_nu_D_X(T_LONG, 0.0, 1e15), "m_i must be positive"),
    (lambda: doppler.Delta_nu_D_X(T_LONG, -1.0, 1e15), "m_i must be positive"),
    (lambda: doppler.Delta_nu_D_X(T_LONG, 1.0, 0.0), "nu_ij must be positive"),
    (lambda: absorption.alpha_nu_E(-1.0, 6.0, 2.0, LYA_NU, LYA_A, H_E), "n must not be negative"),
    (lambda: absorption.alpha_nu_E(1.0, -6.0, 2.0, LYA_NU, LYA_A, H_E), "g_j must not be negative"),
    (lambda: absorption.alpha_nu_E(1.0, 6.0, -2.0, LYA_NU, LYA_A, H_E), "g_i must be positive"),
    (lambda: absorption.alpha_nu_E(1.0, 6.0, 0.0, LYA_NU, LYA_A, H_E), "g_i must be positive"),
    (lambda: absorption.alpha_nu_E(1.0, 6.0, 2.0, 0.0, LYA_A, H_E), "nu_ij must be positive"),
    (lambda: absorption.alpha_nu_E(1.0, 6.0, 2.0, -LYA_NU, LYA_A, H_E), "nu_ij must be positive"),
    (lambda: absorption.alpha_nu_E(1.0, 6.0, 2.0, LYA_NU, -LYA_A, H_E), "A_ji must not be negative"),
    (lambda: absorption.alpha_nu_E(1.0, 6.0, 2.0, LYA_NU, LYA_A, changed(H_E, 37, -1e-12)),
     "H_E[37] must not be negative"),
    (lambda: absorption.alpha_nu_E(1.0, 6.0, 2.0, LYA_NU, LYA_A, changed(H_E, 2, -1e-12, step=3)),
     "H_E[2] must not be negative"),
    (lambda: absorption.alpha_nu_XE([1.0, -1.0, -2.0], 6.0, 2.0, LYA_NU, LYA_A, H_E), "n_X[1] must not be negative"),
    (lambda: absorption.alpha_nu_XE([1.0, -1.0], 6.0, 2.0, LYA_NU, LYA_A, []), "n_X[1] must not be negative"),
    (lambda: absorption.alpha_nu_XE([1.0, 2.0], 6.0, 2.0, LYA_NU, LYA_A, changed(H_E, 0, -1.0)),
     "H_E[0] must not be negative"),
    (lambda: absorption.alpha_nu_XE([1.0], 6.0, 2.0, 0.0, LYA_A, H_E), "nu_ij must be positive"),
]


@pytest.mark.parametrize("call, message", OPTICS_REFUSALS)
def test_out_of_range_input_is_refused_by_name(call, message):
    # fault: negative densities, weights, rates, masses and temperatures gave plausible numbers
    # (a negative absorption coefficient, a NaN or infinite width) without a word
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == message


# ---------------------------------------------------------------- arrays read in place


@pytest.mark.parametrize("order", ["C", "F"])
def test_tau_E_columns_are_tau_bit_for_bit(order):
    # Each column is summed in the steps of tau, whichever way the matrix lies in memory.
    rng = np.random.default_rng(12)
    x = np.cumsum(rng.random(50))
    alpha = np.asarray(rng.random((50, 11)) * 10.0 ** rng.integers(-5, 5, (50, 11)), order=order)
    assert depth.tau_E(x, alpha).tolist() == [depth.tau(x, alpha[:, e].copy()) for e in range(11)]
