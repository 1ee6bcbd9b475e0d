"""quoral.math: interpolation, trapezoidal integration, densities and the Voigt function."""
import math
import re
from fractions import Fraction

import numpy as np
import pytest
import scipy.special
import scipy.stats

from quoral.math import (
    cauchy_lorentz_distribution,
    interp1d_linear,
    interp1d_log10x,
    interp1d_log10xy,
    interp1d_log10y,
    interp1d_nearest,
    maxwell_boltzmann_distribution,
    normal_distribution,
    trapezoid,
    voigt_function,
    voigt_function_tasitsiomi,
    voigt_profile,
)

LINEAR_FAMILY = [interp1d_linear, interp1d_log10x, interp1d_log10xy, interp1d_log10y]
ALL_INTERP = LINEAR_FAMILY + [interp1d_nearest]
LOG_Y = {interp1d_log10y, interp1d_log10xy}


def leaf_id(leaf):
    return leaf.__name__.rsplit(".", 1)[1]


def fma(a, b, c):
    """a * b + c with one rounding (exact rational arithmetic, then float's correct rounding)."""
    return float(Fraction(a) * Fraction(b) + Fraction(c))


# ---------------------------------------------------------------------------------------------
# Docstrings

LIN_F = "Linear 1D interpolation.\n\n:param x_Y: x points.\n:param y_Y: y points.\n:param x: x point to interpolate.\n:return: Interpolated y.\n"
LIN_FX = "Linear 1D interpolation.\n\n:param x_Y: x points.\n:param y_Y: y points.\n:param x_X: x points to interpolate.\n:return: Interpolated y.\n"
NN_F = "Nearest-neighbor 1D interpolation.\n\n:param x_Y: x points.\n:param y_Y: y points.\n:param x: x point to interpolate.\n:return: Interpolated y.\n"
NN_FX = "Nearest-neighbor 1D interpolation.\n\n:param x_Y: x points.\n:param y_Y: y points.\n:param x_X: x points to interpolate.\n:return: Interpolated y.\n"

VEC = 'typing.Annotated[numpy.typing.ArrayLike, numpy.float64, "[m, 1]"]'
RVEC = 'typing.Annotated[numpy.typing.NDArray[numpy.float64], "[m, 1]"]'
FLT = "typing.SupportsFloat"

DOCS = [
    *[(leaf.f, f"f(x_Y: {VEC}, y_Y: {VEC}, x: {FLT}) -> float", LIN_F) for leaf in LINEAR_FAMILY],
    *[(leaf.f_X, f"f_X(x_Y: {VEC}, y_Y: {VEC}, x_X: {VEC}) -> {RVEC}", LIN_FX) for leaf in LINEAR_FAMILY],
    (interp1d_nearest.f, f"f(x_Y: {VEC}, y_Y: {VEC}, x: {FLT}) -> float", NN_F),
    (interp1d_nearest.f_X, f"f_X(x_Y: {VEC}, y_Y: {VEC}, x_X: {VEC}) -> {RVEC}", NN_FX),
    (
        cauchy_lorentz_distribution.P_X,
        f"P_X(x_X: {VEC}, x_0: {FLT}, gamma: {FLT}) -> {RVEC}",
        "Cauchy-Lorentz distribution.\n\n:param x_X: x points.\n:param x_0: Center.\n:param gamma: Scale parameter.\n:return: Distribution.\n",
    ),
    (
        maxwell_boltzmann_distribution.P_v_X,
        f"P_v_X(v_X: {VEC}, T_X: {VEC}, m: {FLT}) -> {RVEC}",
        "Maxwell-Boltzmann velocity distribution.\n\n:param v_X: Velocities.\n:param T_X: Temperatures.\n:param m: Mass.\n:return: Distribution.\n",
    ),
    (
        normal_distribution.P_X,
        f"P_X(x_X: {VEC}, x_0: {FLT}, sigma: {FLT}) -> {RVEC}",
        "Normal distribution.\n\n:param x_X: x points.\n:param x_0: Center.\n:param sigma: Standard deviation.\n:return: Distribution.\n",
    ),
    (
        trapezoid.F_dx,
        f"F_dx(y_X: {VEC}, dx: {FLT}) -> float",
        "Trapezoidal integration.\n\n:param y_X: Input array.\n:param dx: Spacing between sample points.\n:return: Definite integral.\n",
    ),
    (
        trapezoid.F,
        f"F(y_X: {VEC}, x_X: {VEC}) -> float",
        "Trapezoidal integration.\n\n:param y_X: Input array.\n:param x_X: Sample points corresponding to y values.\n:return: Definite integral.\n",
    ),
    (
        voigt_function_tasitsiomi.H_X,
        f"H_X(u_X: {VEC}, a: {FLT}) -> {RVEC}",
        "Voigt function Tasitsiomi approximation.\n\n:param u_X: u points.\n:param a: Normalized scaled parameter.\n:return: Distribution.\n",
    ),
    (
        voigt_function.H_X,
        f"H_X(u_X: {VEC}, a: {FLT}, Y: typing.SupportsInt = 1000) -> {RVEC}",
        "Voigt function.\n\n:param u_X: u points.\n:param a: Normalized scaled parameter.\n:param Y: Number of integration points.\n:return: Distribution.\n",
    ),
    (
        voigt_profile.V_E,
        f"V_E(H_E: {VEC}, sigma: {FLT}) -> {RVEC}",
        "Voigt profile.\n\n:param H_E: Voigt function.\n:param sigma: Standard deviation.\n:return: Distribution.\n",
    ),
]


@pytest.mark.parametrize("function, header, doc", DOCS, ids=[f"{f.__module__}.{f.__name__}" for f, _, _ in DOCS])
def test_docstrings(function, header, doc):
    # pybind11 closes the generated text with a line break of its own
    assert function.__doc__ == header + "\n\n" + doc + "\n"


def test_leaves_register_their_functions_in_order():
    import quoral.math as m

    own = {
        leaf: [n for n in vars(getattr(m, leaf)) if not n.startswith("__")]
        for leaf in [n for n in vars(m) if not n.startswith("__")]
    }
    assert list(own) == [
        "cauchy_lorentz_distribution",
        "interp1d_linear",
        "interp1d_log10x",
        "interp1d_log10xy",
        "interp1d_log10y",
        "interp1d_nearest",
        "maxwell_boltzmann_distribution",
        "normal_distribution",
        "trapezoid",
        "voigt_function_tasitsiomi",
        "voigt_function",
        "voigt_profile",
    ]
    for leaf in ["interp1d_linear", "interp1d_log10x", "interp1d_log10xy", "interp1d_log10y", "interp1d_nearest"]:
        assert own[leaf] == ["f", "f_X"]
    assert own["trapezoid"] == ["F_dx", "F"]
    assert own["voigt_function"] == own["voigt_function_tasitsiomi"] == ["H_X"]


# ---------------------------------------------------------------------------------------------
# Interpolation: the stated cases

@pytest.mark.parametrize(
    "x, expected",
    [(3.0, 30.0), (1.0, 10.0), (4.0, 40.0), (0.5, 0.0), (5.0, 0.0), (1.5, 15.0), (2.0, 20.0)],
)
def test_linear_stated_table(x, expected):
    x_Y, y_Y = [1.0, 2.0, 4.0], [10.0, 20.0, 40.0]
    assert interp1d_linear.f(x_Y, y_Y, x) == expected
    assert interp1d_linear.f_X(x_Y, y_Y, [x])[0] == expected


@pytest.mark.parametrize("x, expected", [(10.0, 100.0), (100.0, 10000.0), (0.5, 1.0), (200.0, 1.0)])
def test_log10xy_stated_table(x, expected):
    assert interp1d_log10xy.f([1.0, 100.0], [1.0, 10000.0], x) == pytest.approx(expected, rel=1e-14)


def test_interior_abscissa_takes_its_value_exactly():
    # its weight is (x1 - x0) / (x1 - x0) = 1, the other end's 0
    x_Y = np.array([0.1, 0.7, 1.3, 2.9])
    y_Y = np.array([3.3, 1.1, 7.7, 0.3])
    for k in range(3):
        assert interp1d_linear.f(x_Y, y_Y, x_Y[k]) == y_Y[k]


# fault: the weighted sum was formed before its division by the bracket width, which rounds in
# the subnormal range: an exact hit of the first abscissa gave 14.0 for 13.6
@pytest.mark.parametrize("x_Y, x, expected", [
    ([0.0, 5e-324], 0.0, 13.6),
    ([0.0, 1e-320], 0.0, 13.6),
    ([0.0, 1e-320], 5e-321, 6.8),
    ([-1e308, 1e308], -1e308, 13.6),
    ([-1e308, 1e308], 0.0, 6.8),
])
def test_weights_hold_in_subnormal_and_huge_brackets(x_Y, x, expected):
    y_Y = [13.6, 0.0]
    assert interp1d_linear.f(x_Y, y_Y, x) == expected
    assert list(interp1d_linear.f_X(x_Y, y_Y, [x])) == [expected]
    assert interp1d_log10y.f(x_Y, [10**13.6, 1.0], x) == pytest.approx(10**expected, rel=1e-14)


def test_results_are_monotone_inside_a_bracket():
    for x0, x1 in [(0.0, 1e-320), (1.0, 1.0 + 2**-40), (-1e308, 1e308), (0.3, 0.7)]:
        points = np.sort(np.concatenate([[x0], x0 + (x1 - x0) * np.linspace(0, 1, 500)[1:-1]]))
        values = interp1d_linear.f_X([x0, x1], [13.6, -2.5], points)
        assert np.all(np.diff(values) <= 0) and values[0] == 13.6 and np.all(values >= -2.5)


@pytest.mark.parametrize("leaf", ALL_INTERP, ids=leaf_id)
def test_one_point_table(leaf):
    x0, y0 = 2.0, 5.0
    inside = y0 if leaf is interp1d_nearest else (10 ** math.log10(y0) if leaf in LOG_Y else y0)
    outside = y0 if leaf is interp1d_nearest else (1.0 if leaf in LOG_Y else 0.0)
    assert leaf.f([x0], [y0], x0) == inside
    assert list(leaf.f_X([x0], [y0], [1.0, x0, 3.0])) == [outside, inside, outside]


@pytest.mark.parametrize("leaf", ALL_INTERP, ids=leaf_id)
def test_empty_points_give_empty_result(leaf):
    out = leaf.f_X([1.0, 2.0], [1.0, 2.0], [])
    assert out.shape == (0,) and out.dtype == np.float64


@pytest.mark.parametrize("leaf", ALL_INTERP, ids=leaf_id)
def test_nan_point(leaf):
    x_Y, y_Y = [1.0, 2.0, 3.0], [4.0, 5.0, 6.0]
    if leaf is interp1d_nearest:
        assert leaf.f(x_Y, y_Y, math.nan) == 4.0
    else:
        assert math.isnan(leaf.f(x_Y, y_Y, math.nan))
        assert math.isnan(leaf.f_X(x_Y, y_Y, [math.nan])[0])


def test_nearest_distance_rule():
    x_Y, y_Y = [1.0, 2.0, 4.0], [10.0, 20.0, 40.0]
    # equal distances: the first wins; beyond the ends: the nearer end
    assert list(interp1d_nearest.f_X(x_Y, y_Y, [1.5, 3.0, 3.1, -7.0, 9.0])) == [10.0, 20.0, 40.0, 10.0, 40.0]
    # the table need not be ordered
    assert interp1d_nearest.f([4.0, 1.0, 2.0], [40.0, 10.0, 20.0], 1.2) == 10.0


def _nearest_scan(x_Y, x):
    """The first index of the smallest distance, a NaN distance neither replacing nor replaced."""
    best, best_distance = 0, abs(x_Y[0] - x)
    for k in range(1, len(x_Y)):
        if abs(x_Y[k] - x) < best_distance:
            best, best_distance = k, abs(x_Y[k] - x)
    return best


@pytest.mark.parametrize("n", [1, 2, 3, 4, 5, 8, 9, 37])
def test_nearest_keeps_the_first_of_the_smallest_distances(n):
    # the scan runs as interleaved running minima: their merge must keep the sequential scan's entry
    rng = np.random.default_rng(n)
    for trial in range(20):
        x_Y = rng.choice(np.arange(-4.0, 5.0), n)  # many repeats: equal distances everywhere
        if trial % 4 == 1:
            x_Y[rng.integers(n)] = rng.choice([1e308, -1e308])
        elif trial % 4 == 2:
            x_Y[0] = 1e308
        y_Y = np.arange(n, dtype=float)
        points = np.concatenate([np.arange(-6.0, 6.5, 0.5), rng.uniform(-6, 6, 10), [np.nan, -1e308]])
        with np.errstate(invalid="ignore", over="ignore"):
            expected = [y_Y[_nearest_scan(x_Y, x)] for x in points]
        assert list(interp1d_nearest.f_X(x_Y, y_Y, points)) == expected
        assert [interp1d_nearest.f(x_Y, y_Y, x) for x in points] == expected


@pytest.mark.parametrize("x_Y, at_plus_inf, at_minus_inf", [
    ([1.0, 2.0, 4.0], 2, 0),
    ([4.0, 1.0, 2.0], 0, 1),           # unordered: the largest and the smallest abscissa
    ([1.0, 4.0, 4.0, -3.0, -3.0], 1, 3),  # the first of equal ones
    ([1.0, 1.7976931348623157e308, -1.7976931348623157e308], 1, 2),  # the largest finite ones
    ([3.0], 0, 0),
])
def test_nearest_at_infinity_takes_the_nearer_end(x_Y, at_plus_inf, at_minus_inf):
    # fault: every distance to an infinite point is inf, so the first entry won at either end
    y_Y = 10.0 * np.arange(1, len(x_Y) + 1)
    assert interp1d_nearest.f(x_Y, y_Y, np.inf) == y_Y[at_plus_inf]
    assert interp1d_nearest.f(x_Y, y_Y, -np.inf) == y_Y[at_minus_inf]
    assert list(interp1d_nearest.f_X(x_Y, y_Y, [np.inf, -np.inf, np.nan])) == [y_Y[at_plus_inf], y_Y[at_minus_inf], y_Y[0]]


# ---------------------------------------------------------------------------------------------
# Interpolation against numpy.interp

TABLE_X = np.array([0.3, 0.5, 1.0, 2.2, 4.0, 7.5, 10.0, 31.0, 100.0])
TABLE_Y = np.array([2.0, 3.5, 0.7, 1.2, 9.0, 4.4, 0.05, 6.0, 1.5])
POINTS = np.concatenate([np.geomspace(0.1, 200.0, 301), TABLE_X, [np.nextafter(100.0, 0), np.nextafter(0.3, 1)]])


@pytest.mark.parametrize(
    "leaf, reference",
    [
        (interp1d_linear, lambda x: np.interp(x, TABLE_X, TABLE_Y, left=0, right=0)),
        (interp1d_log10x, lambda x: np.interp(np.log10(x), np.log10(TABLE_X), TABLE_Y, left=0, right=0)),
        (interp1d_log10y, lambda x: 10 ** np.interp(x, TABLE_X, np.log10(TABLE_Y), left=0, right=0)),
        (interp1d_log10xy, lambda x: 10 ** np.interp(np.log10(x), np.log10(TABLE_X), np.log10(TABLE_Y), left=0, right=0)),
        (interp1d_nearest, lambda x: TABLE_Y[np.argmin(np.abs(TABLE_X[None, :] - x[:, None]), axis=1)]),
    ],
    ids=lambda v: leaf_id(v) if hasattr(v, "f") else "",
)
def test_against_numpy_and_vector_equals_scalar(leaf, reference):
    got = leaf.f_X(TABLE_X, TABLE_Y, POINTS)
    np.testing.assert_allclose(got, reference(POINTS), rtol=1e-13, atol=1e-15)
    assert np.array_equal(got, [leaf.f(TABLE_X, TABLE_Y, x) for x in POINTS])


# ---------------------------------------------------------------------------------------------
# Interpolation: faults

@pytest.mark.parametrize("leaf", ALL_INTERP, ids=leaf_id)
def test_empty_table_is_refused(leaf):
    # fault: an empty table read element 0 of an empty vector
    with pytest.raises(ValueError, match="x_Y"):
        leaf.f([], [], 1.0)
    with pytest.raises(ValueError, match="x_Y"):
        leaf.f_X([], [], [1.0])


@pytest.mark.parametrize("leaf", ALL_INTERP, ids=leaf_id)
def test_short_values_are_refused_and_long_ones_accepted(leaf):
    # fault: a y_Y shorter than x_Y was read past its end
    x_Y = [1.0, 2.0, 4.0]
    with pytest.raises(ValueError, match="y_Y"):
        leaf.f(x_Y, [10.0, 20.0], 3.0)
    with pytest.raises(ValueError, match="y_Y"):
        leaf.f_X(x_Y, [10.0, 20.0], [3.0])
    points = [0.5, 1.0, 1.7, 3.0, 4.0, 5.0]
    assert np.array_equal(leaf.f_X(x_Y, [10.0, 20.0, 40.0, 99.0], points), leaf.f_X(x_Y, [10.0, 20.0, 40.0], points))
    assert leaf.f(x_Y, [10.0, 20.0, 40.0, 99.0], 3.0) == leaf.f(x_Y, [10.0, 20.0, 40.0], 3.0)


@pytest.mark.parametrize("leaf", LINEAR_FAMILY, ids=leaf_id)
def test_nan_point_with_one_point_table(leaf):
    # fault: a NaN point with a one-point table read index 1
    assert math.isnan(leaf.f([2.0], [5.0], math.nan))
    assert math.isnan(leaf.f_X([2.0], [5.0], [math.nan])[0])


REPEATED = [
    # x_Y, y_Y, points, expected
    ([0.0, 1.0, 1.0, 2.0], [0.0, 5.0, 7.0, 9.0], [0.5, 1.0, 1.5, 2.0], [2.5, 7.0, 8.0, 9.0]),
    ([1.0, 1.0, 3.0], [4.0, 6.0, 8.0], [1.0, 2.0, 3.0], [6.0, 7.0, 8.0]),
    ([1.0, 2.0, 2.0], [4.0, 6.0, 8.0], [1.5, 2.0], [5.0, 8.0]),
    ([1.0, 2.0, 2.0, 2.0, 5.0], [1.0, 2.0, 3.0, 4.0, 7.0], [2.0, 3.5], [4.0, 5.5]),
]


@pytest.mark.parametrize("x_Y, y_Y, points, expected", REPEATED)
def test_repeated_abscissae_give_finite_values(x_Y, y_Y, points, expected):
    # fault: repeated abscissae gave a zero-width bracket and 0/0 or +-inf
    assert list(interp1d_linear.f_X(x_Y, y_Y, points)) == expected
    assert [interp1d_linear.f(x_Y, y_Y, x) for x in points] == expected


@pytest.mark.parametrize("leaf", [interp1d_log10x, interp1d_log10y, interp1d_log10xy], ids=leaf_id)
def test_repeated_abscissae_in_log_forms(leaf):
    # fault: repeated abscissae gave a zero-width bracket and 0/0 or +-inf
    x_Y, y_Y = [1.0, 2.0, 2.0, 4.0], [1.0, 3.0, 5.0, 9.0]
    got = leaf.f_X(x_Y, y_Y, np.linspace(1.0, 4.0, 61))
    assert np.all(np.isfinite(got))
    assert leaf.f(x_Y, y_Y, 2.0) == pytest.approx(5.0, rel=1e-15)


@pytest.mark.parametrize("leaf", [interp1d_log10y, interp1d_log10xy], ids=leaf_id)
def test_zero_value_next_to_an_exact_hit_is_not_nan(leaf):
    # fault: an exact hit at a table point whose next value is 0 computed -inf * 0 = NaN
    x_Y, y_Y = [1.0, 2.0, 3.0], [1.0, 1.0, 0.0]
    assert leaf.f(x_Y, y_Y, 2.0) == 1.0
    assert list(leaf.f_X(x_Y, y_Y, [1.0, 2.0, 3.0])) == [1.0, 1.0, 0.0]
    assert leaf.f(x_Y, y_Y, 2.5) == 0.0


def test_tiny_first_step_does_not_blow_up():
    # fault: the bracket chosen from rounded distances gave 5e19 at x = 0.5 for this ascending table
    x_Y, y_Y = [0.0, 1e-20, 1.0], [1.0, 2.0, 3.0]
    assert interp1d_linear.f(x_Y, y_Y, 0.5) == pytest.approx(2.5, rel=1e-15)
    assert interp1d_linear.f_X(x_Y, y_Y, [0.5])[0] == pytest.approx(2.5, rel=1e-15)


def test_bisection_matches_numpy_on_a_large_irregular_table():
    x_Y = np.cumsum(np.abs(np.sin(np.arange(1, 20001) * 0.7)) + 1e-3)
    y_Y = np.cos(np.arange(20000) * 0.01)
    x = np.linspace(x_Y[0] - 1, x_Y[-1] + 1, 5001)
    np.testing.assert_allclose(
        interp1d_linear.f_X(x_Y, y_Y, x), np.interp(x, x_Y, y_Y, left=0, right=0), rtol=1e-12, atol=1e-14
    )


# ---------------------------------------------------------------------------------------------
# Trapezoid

@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: trapezoid.F_dx([1, 2, 3], 0.5), 2.0),
        (lambda: trapezoid.F([1, 2, 3], [0, 1, 3]), 6.5),
        (lambda: trapezoid.F([3, 2, 1], [3, 1, 0]), -6.5),
        (lambda: trapezoid.F_dx([], 2.0), 0.0),
        (lambda: trapezoid.F_dx([7.0], 2.0), 0.0),
        (lambda: trapezoid.F([], []), 0.0),
        (lambda: trapezoid.F([7.0], [1.0]), 0.0),
        (lambda: trapezoid.F([1, 2, 3], [0, 1, 3, 100, 1000]), 6.5),
    ],
)
def test_trapezoid_stated_cases(call, expected):
    assert call() == expected


def test_trapezoid_against_numpy():
    x = np.sort(np.sin(np.arange(200) * 1.3)) * 5
    y = np.exp(-x**2) + 0.1 * x
    assert trapezoid.F(y, x) == pytest.approx(np.trapezoid(y, x), rel=1e-13)
    assert trapezoid.F_dx(y, 0.37) == pytest.approx(np.trapezoid(y, dx=0.37), rel=1e-13)


def test_trapezoid_fuses_each_step():
    y, x = [0.1, 0.7, 0.3, 1.9], [0.0, 0.3, 1.1, 1.7]
    a = a_dx = 0.0
    for i in range(3):
        a = fma((y[i] + y[i + 1]) / 2, x[i + 1] - x[i], a)
        a_dx = fma((y[i] + y[i + 1]) / 2, 0.3, a_dx)
    assert trapezoid.F(y, x) == a
    assert trapezoid.F_dx(y, 0.3) == a_dx


def test_trapezoid_short_points_are_refused():
    # fault: F with x_X shorter than y_X read x_X past its end
    with pytest.raises(ValueError, match="x_X"):
        trapezoid.F([1.0, 2.0, 3.0], [0.0, 1.0])


# ---------------------------------------------------------------------------------------------
# Densities

X = np.linspace(-8.0, 9.0, 103)


@pytest.mark.parametrize("x_0, sigma", [(0.0, 1.0), (1.5, 0.3), (-2.0, 4.0)])
def test_normal_against_scipy(x_0, sigma):
    np.testing.assert_allclose(normal_distribution.P_X(X, x_0, sigma), scipy.stats.norm.pdf(X, x_0, sigma), rtol=1e-13, atol=0)
    assert normal_distribution.P_X([x_0], x_0, sigma)[0] == 1 / (sigma * 2.506628274631001)
    assert normal_distribution.P_X([x_0 + 100 * sigma], x_0, sigma)[0] == 0.0


@pytest.mark.parametrize("x_0, gamma", [(0.0, 1.0), (1.5, 0.3), (-2.0, 4.0)])
def test_cauchy_against_scipy(x_0, gamma):
    np.testing.assert_allclose(
        cauchy_lorentz_distribution.P_X(X, x_0, gamma), scipy.stats.cauchy.pdf(X, x_0, gamma), rtol=1e-13, atol=0
    )
    assert cauchy_lorentz_distribution.P_X([x_0], x_0, gamma)[0] == 0.3183098861837907 * (gamma / gamma**2)


K_B = 8.617333262e-5  # eV K-1
M_H = 1.6735575e-24 / 1.602176634e-12  # hydrogen atom, eV s2 cm-2


@pytest.mark.parametrize("T", [100.0, 5000.0, 1e6])
def test_maxwell_boltzmann_is_a_product_of_three_normals(T):
    s = math.sqrt(K_B * T / M_H)
    v = np.linspace(0, 5 * s, 41)
    got = maxwell_boltzmann_distribution.P_v_X(v, np.full_like(v, T), M_H)
    ref = scipy.stats.norm.pdf(v, 0, s) * scipy.stats.norm.pdf(0, 0, s) ** 2
    np.testing.assert_allclose(got, ref, rtol=1e-12)
    assert got[0] == (M_H / (0.0005414430173886833 * T)) ** 1.5


def test_maxwell_boltzmann_lengths_must_match():
    # fault: v_X and T_X of different lengths were read out of bounds
    with pytest.raises(ValueError, match="T_X"):
        maxwell_boltzmann_distribution.P_v_X([1.0, 2.0, 3.0], [100.0], 1.0)
    with pytest.raises(ValueError, match="T_X"):
        maxwell_boltzmann_distribution.P_v_X([1.0], [100.0, 200.0], 1.0)


@pytest.mark.parametrize(
    "call",
    [
        lambda: normal_distribution.P_X([], 0.0, 1.0),
        lambda: cauchy_lorentz_distribution.P_X([], 0.0, 1.0),
        lambda: maxwell_boltzmann_distribution.P_v_X([], [], 1.0),
        lambda: voigt_function_tasitsiomi.H_X([], 0.1),
        lambda: voigt_function.H_X([], 0.1),
        lambda: voigt_profile.V_E([], 1.0),
    ],
)
def test_empty_input_gives_empty_result(call):
    out = call()
    assert out.shape == (0,) and out.dtype == np.float64


# ---------------------------------------------------------------------------------------------
# Voigt

U_WIDE = np.linspace(-6.0, 6.0, 61)


@pytest.mark.parametrize("a", [0.1, 0.3, 1.0, 3.0])
def test_numerical_voigt_against_faddeeva(a):
    ref = scipy.special.wofz(U_WIDE + 1j * a).real
    np.testing.assert_allclose(voigt_function.H_X(U_WIDE, a), ref, rtol=1e-12, atol=1e-15)


# Where the numerical form loses accuracy at the default Y: the grid step (0.012 here) must stay
# well below a. The bound and the least error seen are kept together as data.
@pytest.mark.parametrize("a, Y, worst_below, worst_above", [(0.01, 1000, 0.05, 1e-3), (0.01, 12001, 1e-11, 0.0), (0.001, 1000, 10.0, 1.0)])
def test_numerical_voigt_accuracy_needs_a_fine_grid_for_small_a(a, Y, worst_below, worst_above):
    ref = scipy.special.wofz(U_WIDE + 1j * a).real
    worst = np.max(np.abs(voigt_function.H_X(U_WIDE, a, Y) - ref) / ref)
    assert worst_above <= worst < worst_below


@pytest.mark.parametrize("a, worst_below", [(1e-5, 0.013), (1e-3, 0.013), (0.1, 0.13)])
def test_tasitsiomi_accuracy_against_faddeeva(a, worst_below):
    u = np.linspace(-10, 10, 2001)
    ref = scipy.special.wofz(u + 1j * a).real
    assert np.max(np.abs(voigt_function_tasitsiomi.H_X(u, a) - ref) / ref) < worst_below


def test_tasitsiomi_core_is_the_gaussian():
    assert voigt_function_tasitsiomi.H_X([0.0], 0.01)[0] == 1.0
    u = np.linspace(-0.9246, 0.9246, 51)
    sqrt_pi = 1.772453850905516
    expected = [sqrt_pi * (math.exp(-math.pow(x, 2)) / sqrt_pi) for x in u]
    assert list(voigt_function_tasitsiomi.H_X(u, 0.01)) == expected


def test_numerical_voigt_follows_the_grid_and_fused_steps_exactly():
    # the grid is stepped from the end of larger magnitude toward the fixed end with fused steps,
    # the integrand is built in the stated order and integrated with fused trapezoid steps; a Y
    # of a few thousand walks the grid in several blocks
    for u_X, a, Y in [([-3.0, 0.4, 1.0], 0.7, 9), ([-0.5, 2.0, 0.1], 0.2, 7), ([-3.0, 0.4, 1.0], 0.05, 2600)]:
        lo, hi = min(u_X), max(u_X)
        s = (hi - lo) / (Y - 1)
        if abs(hi) < abs(lo):
            y = [lo] + [fma(-float(Y - 1 - j), s, hi) for j in range(1, Y)]
        else:
            y = [fma(float(j), s, lo) for j in range(Y - 1)] + [hi]
        expected = []
        for u in u_X:
            w = [math.exp(-math.pow(yj, 2)) / (math.pow((-yj) + u, 2) + math.pow(a, 2)) for yj in y]
            acc = 0.0
            for j in range(Y - 1):
                acc = fma((w[j] + w[j + 1]) / 2, y[j + 1] - y[j], acc)
            expected.append((a / 3.141592653589793) * acc)
        assert list(voigt_function.H_X(u_X, a, Y)) == expected


@pytest.mark.parametrize("u_X, Y", [([0.3], 1000), ([0.3, 0.3, 0.3], 1000), ([-1.0, 2.0], 0), ([-1.0, 2.0], 1)])
def test_numerical_voigt_degenerate_grid_gives_zero(u_X, Y):
    assert list(voigt_function.H_X(u_X, 0.5, Y)) == [0.0] * len(u_X)


def test_numerical_voigt_depends_on_the_whole_range():
    narrow = voigt_function.H_X([-1.0, 0.0, 1.0], 0.5)
    wide = voigt_function.H_X([-1.0, 0.0, 1.0, 2.0], 0.5)[:3]
    assert np.all(narrow != wide)


def test_numerical_voigt_negative_Y_is_refused():
    # fault: a negative Y asked for a grid of negative size
    with pytest.raises(ValueError, match="Y"):
        voigt_function.H_X([0.0, 1.0], 0.5, -1)


@pytest.mark.parametrize("sigma, gamma", [(1.0, 0.2), (0.3, 0.5), (2.0, 2.0)])
def test_voigt_profile_of_exact_H_against_scipy(sigma, gamma):
    x = np.linspace(-10, 10, 81)
    H = scipy.special.wofz((x + 1j * gamma) / (sigma * math.sqrt(2))).real
    np.testing.assert_allclose(voigt_profile.V_E(H, sigma), scipy.special.voigt_profile(x, sigma, gamma), rtol=1e-13)


def test_voigt_profile_divides_by_the_stated_constant():
    H = np.array([1.0, 0.3, 7.0])
    assert np.array_equal(voigt_profile.V_E(H, 1.0), H / 2.5066282746310002)


# ---------------------------------------------------------------------------------------------
# Element-wise formulas in their written order, with the stored constants, bit for bit (Python's
# float arithmetic and math.exp/math.pow are the same IEEE operations and libm calls)

def _tasitsiomi(u, a):
    u2 = math.pow(u, 2)
    z = (u2 - 0.855) / (u2 + 3.42)
    q = 0.0
    if z > 0:
        q = ((z * (1 + 21 / u2)) * (a / (3.141592653589793 * (u2 + 1)))) * (
            0.1117 + z * (4.421 + z * (-9.207 + 5.674 * z)))
    return 1.772453850905516 * (q + math.exp(-u2) / 1.772453850905516)


POINTS_EXACT = [-7.3, -2.0, -0.4, 0.0, 0.3, 0.93, 1.7, 4.7, 9.1, 30.0]
TEMPERATURES_EXACT = [10.0 + 977.0 * i for i in range(len(POINTS_EXACT))]


@pytest.mark.parametrize(
    "call, element",
    [
        (lambda x: normal_distribution.P_X(x, 0.7, 1.3),
         lambda x: (1 / (1.3 * 2.506628274631001)) * math.exp(-0.5 * math.pow((x - 0.7) / 1.3, 2))),
        (lambda x: cauchy_lorentz_distribution.P_X(x, 0.7, 1.3),
         lambda x: 0.3183098861837907 * (1.3 / (math.pow(x - 0.7, 2) + math.pow(1.3, 2)))),
        (lambda x: voigt_function_tasitsiomi.H_X(x, 1e-4), lambda u: _tasitsiomi(u, 1e-4)),
        (lambda x: voigt_function_tasitsiomi.H_X(x, 0.1), lambda u: _tasitsiomi(u, 0.1)),
        (lambda x: voigt_function_tasitsiomi.H_X(x, 2.0), lambda u: _tasitsiomi(u, 2.0)),
        (lambda x: voigt_profile.V_E(np.abs(x), 0.3), lambda h: abs(h) / (2.5066282746310002 * 0.3)),
    ],
    ids=["normal", "cauchy", "tasitsiomi_1e-4", "tasitsiomi_0.1", "tasitsiomi_2", "profile"],
)
def test_elementwise_formulas_bit_for_bit(call, element):
    assert list(call(POINTS_EXACT)) == [element(x) for x in POINTS_EXACT]


def test_maxwell_boltzmann_bit_for_bit():
    m = 0.37
    expected = [
        math.pow(m / (0.0005414430173886833 * T), 1.5) * math.exp(((-m) * math.pow(v, 2)) / (0.00017234666524 * T))
        for v, T in zip(POINTS_EXACT, TEMPERATURES_EXACT)
    ]
    assert list(maxwell_boltzmann_distribution.P_v_X(POINTS_EXACT, TEMPERATURES_EXACT, m)) == expected


def test_linear_bracket_formula_bit_for_bit():
    # weights (x1 - x) / (x1 - x0) and (x - x0) / (x1 - x0) first, then y0 w0 + round(y1 w1) in
    # one fused multiply-add: within a rounding or two of the product-first form
    x_Y, y_Y = TABLE_X, TABLE_Y
    points = np.geomspace(0.31, 99.0, 97)
    expected, product_first = [], []
    for x in points:
        i = int(np.searchsorted(x_Y, x, side="right")) - 1
        x0, x1, y0, y1 = x_Y[i], x_Y[i + 1], y_Y[i], y_Y[i + 1]
        expected.append(fma(y0, (x1 - x) / (x1 - x0), y1 * ((x - x0) / (x1 - x0))))
        product_first.append(fma(y0, x1 - x, y1 * (x - x0)) / (x1 - x0))
    assert list(interp1d_linear.f_X(x_Y, y_Y, points)) == expected
    np.testing.assert_allclose(expected, product_first, rtol=4e-16, atol=0)


def _walk_tables():
    rng = np.random.default_rng(7)
    ascending = np.sort(rng.uniform(1.0, 100.0, 300))
    repeated = ascending.copy()
    repeated[50:53] = repeated[50]
    repeated[-3:] = repeated[-1]
    return {
        "ascending": ascending,
        "repeated abscissae": repeated,
        "one point": np.array([ascending[10]]),
        "two points": ascending[[10, 200]],
        "two equal points": ascending[[10, 10]],
    }


WALK_TABLES = _walk_tables()


@pytest.mark.parametrize("order", ["ascending", "descending", "shuffled", "clustered"])
@pytest.mark.parametrize("table", list(WALK_TABLES))
@pytest.mark.parametrize("module", [interp1d_linear, interp1d_log10x, interp1d_log10xy, interp1d_log10y],
                         ids=["linear", "log10x", "log10xy", "log10y"])
def test_points_in_any_order_take_the_bisection_bracket(module, table, order):
    # Walking from the previous point's bracket must land where a fresh bisection (the one-point
    # form) lands, bit for bit, on every kind of table.
    rng = np.random.default_rng(11)
    x_Y = WALK_TABLES[table]
    y_Y = rng.uniform(0.5, 5.0, x_Y.size)
    lowest = 0.0 if module in (interp1d_log10x, interp1d_log10xy) else -np.inf  # log10 0 = -inf
    x_X = np.concatenate([rng.uniform(0.5, 110.0, 400), x_Y[::7], x_Y[[0, -1]], [np.nan, np.inf, lowest]])
    if order == "ascending":
        x_X = np.sort(x_X)
    elif order == "descending":
        x_X = np.sort(x_X)[::-1]
    elif order == "shuffled":
        rng.shuffle(x_X)
    else:
        x_X = np.sort(x_X)[np.argsort(np.arange(x_X.size) % 5, kind="stable")]  # five sorted runs
    one_by_one = np.array([module.f(x_Y, y_Y, x) for x in x_X])
    with np.errstate(invalid="ignore"):
        assert module.f_X(x_Y, y_Y, x_X).tobytes() == one_by_one.tobytes()
    if table in ("ascending", "repeated abscissae", "two points") and module is interp1d_linear:
        # the bracket of an ascending table: the last i <= n - 2 with x_Y[i] <= x
        inside = (x_X >= x_Y[0]) & (x_X < x_Y[-1])
        i = np.minimum(np.searchsorted(x_Y, x_X[inside], side="right") - 1, x_Y.size - 2)
        t = (x_X[inside] - x_Y[i]) / (x_Y[i + 1] - x_Y[i])
        assert np.allclose(one_by_one[inside], y_Y[i] + t * (y_Y[i + 1] - y_Y[i]), rtol=1e-13, atol=0)


@pytest.mark.parametrize("table", ["ascending", "repeated", "zeros"])
@pytest.mark.parametrize("leaf", LINEAR_FAMILY, ids=leaf_id)
def test_few_and_many_points_take_the_same_values(leaf, table):
    # A few points on a long table read (and transform) only the entries a bisection visits; many
    # points transform the whole table once: both must give the one-point form's bits.
    rng = np.random.default_rng(5)
    x_Y = np.sort(rng.uniform(1.0, 100.0, 3000))
    y_Y = rng.uniform(0.5, 5.0, x_Y.size)
    if table == "repeated":
        x_Y[1000:1010] = x_Y[1000]
    elif table == "zeros":
        y_Y[700:710] = 0.0
        y_Y[900] = 0.0
    low = 0.0 if leaf in (interp1d_log10x, interp1d_log10xy) else -20.0  # points under a logarithm: not negative
    few = np.concatenate([rng.uniform(low, 110.0, 5), [low], x_Y[[0, 500, 1005, 2999]]])  # 10 * 32 < 3000
    many = np.concatenate([few, rng.uniform(low, 110.0, 200)])
    with np.errstate(invalid="ignore", divide="ignore"):
        one_by_one = np.array([leaf.f(x_Y, y_Y, x) for x in few])
    assert leaf.f_X(x_Y, y_Y, few).tobytes() == one_by_one.tobytes()
    assert leaf.f_X(x_Y, y_Y, many)[: few.size].tobytes() == one_by_one.tobytes()


def test_numerical_voigt_nan_point_spoils_only_its_own_entry():
    # fault: a NaN first point made the integration range NaN, and with it every entry
    u = np.linspace(-6.0, 6.0, 25)
    for k in (0, 7, 24):
        with_nan = u.copy()
        with_nan[k] = np.nan
        got = voigt_function.H_X(with_nan, 0.5, 300)
        assert np.isnan(got[k])
        assert np.array_equal(np.delete(got, k), voigt_function.H_X(np.delete(u, k), 0.5, 300))


# ---------------------------------------------------------------------------------------------
# Refusals: the argument and its first offending entry; NaN is no offence (it gives NaN)

U_FIVE = np.array([-6.0, -1.0, 0.0, 1.0, 6.0])

REFUSALS = [
    # (call, error type, start of the message)
    (lambda: normal_distribution.P_X([0.0], 0.0, -1.0), ValueError, "sigma must be positive"),
    (lambda: normal_distribution.P_X([0.0], 0.0, 0.0), ValueError, "sigma must be positive"),
    (lambda: cauchy_lorentz_distribution.P_X([0.0], 0.0, -1.0), ValueError, "gamma must be positive"),
    (lambda: cauchy_lorentz_distribution.P_X([0.0], 0.0, -0.0), ValueError, "gamma must be positive"),
    (lambda: voigt_profile.V_E([1.0], -1.0), ValueError, "sigma must be positive"),
    (lambda: voigt_profile.V_E([1.0], 0.0), ValueError, "sigma must be positive"),
    # fault: a negative Voigt function gave a negative profile, which alpha_nu_E refuses
    (lambda: voigt_profile.V_E([1.0, -1.0], 1.0), ValueError, "H_E[1] must not be negative"),
    (lambda: voigt_profile.V_E(np.array([0.5, 9.0, 9.0, 0.2, 9.0, 9.0, -1e-300, 9.0, 9.0])[::3], 2.0), ValueError,
     "H_E[2] must not be negative"),
    (lambda: voigt_function.H_X(U_FIVE, 0.0), ValueError, "a must be positive"),
    (lambda: voigt_function.H_X(U_FIVE, -0.5), ValueError, "a must be positive"),
    (lambda: voigt_function.H_X(U_FIVE, 0.5, -1), ValueError, "Y must not be negative"),
    (lambda: voigt_function_tasitsiomi.H_X(U_FIVE, 0.0), ValueError, "a must be positive"),
    (lambda: voigt_function_tasitsiomi.H_X(U_FIVE, -math.inf), ValueError, "a must be positive"),
    (lambda: maxwell_boltzmann_distribution.P_v_X([1.0], [1e4], 0.0), ValueError, "m must be positive"),
    (lambda: maxwell_boltzmann_distribution.P_v_X([1.0], [1e4], -1.0), ValueError, "m must be positive"),
    (lambda: maxwell_boltzmann_distribution.P_v_X([1.0, 2.0, 3.0], [1e4, 1e4, -5.0], 1.0), ValueError,
     "T_X[2] must be positive"),
    (lambda: maxwell_boltzmann_distribution.P_v_X([1.0, 2.0], [1e4], 1.0), ValueError, "T_X has 1 entry, 2 expected"),
    (lambda: trapezoid.F([1.0, 2.0, 3.0], [0.0, 1.0]), ValueError, "x_X has 2 entries, at least 3 needed"),
    (lambda: interp1d_linear.f([], [], 1.0), ValueError, "x_Y is empty"),
    (lambda: interp1d_log10xy.f_X([1.0, 2.0], [1.0], [1.5]), ValueError, "y_Y has 1 entry, at least 2 needed"),
    # a descending table put every point outside it (0 or 1 everywhere); a NaN abscissa read as outside
    *[(lambda leaf=leaf: leaf.f_X([4.0, 2.0, 1.0], [40.0, 20.0, 10.0], [1.5]), ValueError,
       "x_Y[1] = 2 lies below x_Y[0] = 4; the abscissae must ascend") for leaf in LINEAR_FAMILY],
    (lambda: interp1d_log10y.f([1.0, 3.0, 2.0, 4.0], [1.0] * 4, 2.5), ValueError,
     "x_Y[2] = 2 lies below x_Y[1] = 3; the abscissae must ascend"),
    *[(lambda leaf=leaf: leaf.f([1.0, 2.0, bad], [1.0] * 3, 1.5), ValueError, "x_Y[2] must be finite")
      for leaf in ALL_INTERP for bad in (math.nan, math.inf)],
    (lambda: interp1d_nearest.f_X([-math.inf, 1.0], [1.0, 2.0], [0.5]), ValueError, "x_Y[0] must be finite"),
    (lambda: interp1d_log10x.f([1.0, 0.0, 2.0], [1.0] * 3, 1.5), ValueError, "x_Y[1] must be positive"),
    (lambda: interp1d_log10xy.f_X([-1.0, 2.0], [1.0] * 2, [1.5]), ValueError, "x_Y[0] must be positive"),
    (lambda: interp1d_log10y.f_X([1.0, 2.0], [1.0, -1e-300], [1.5]), ValueError, "y_Y[1] must not be negative"),
    (lambda: interp1d_log10xy.f([1.0, 2.0], [-1.0, 1.0], 1.5), ValueError, "y_Y[0] must not be negative"),
    (lambda: interp1d_log10x.f([1.0, 2.0], [1.0, 1.0], -1.5), ValueError, "x must not be negative"),
    (lambda: interp1d_log10xy.f_X([1.0, 2.0], [1.0, 1.0], [1.5, 0.0, -3.0]), ValueError, "x_X[2] must not be negative"),
]


@pytest.mark.parametrize("call, error, start", REFUSALS, ids=[start for _, _, start in REFUSALS])
def test_refusals_name_the_argument_and_entry(call, error, start):
    # fault: a zero or negative width, damping parameter or mass gave a density or profile of the
    # wrong sign, or NaN, without a word
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(start)


@pytest.mark.parametrize("k", [0, 1, 3, 4, 5, 510, 998, 999])
@pytest.mark.parametrize("bad, rule", [(math.nan, "must be finite"), (-math.inf, "must be finite"),
                                       (1e-300, "lies below"), (-0.0, "must be positive")])
def test_a_bad_entry_anywhere_in_a_long_table_is_found(k, bad, rule):
    # A long table is checked in one vectorised pass (unit stride) or entry by entry (strided):
    # both must find an entry in any lane of the vectors and in the tail.
    if rule == "lies below" and k == 0:
        k = 1
    leaf = interp1d_log10xy if rule == "must be positive" else interp1d_linear
    for step in (1, 2):
        x, y = np.linspace(1.0, 2.0, 1000 * step)[::step], np.ones(1000 * step)[::step]
        assert leaf.f(x, y, 1.5) == 1.0
        x[k] = bad
        with pytest.raises(ValueError, match=re.escape(f"x_Y[{k}]") + ".*" + rule):
            leaf.f(x, y, 1.5)


@pytest.mark.parametrize("call", [
    lambda: normal_distribution.P_X([0.0, 1.0], 0.0, math.nan),
    lambda: cauchy_lorentz_distribution.P_X([0.0, 1.0], 0.0, math.nan),
    lambda: voigt_profile.V_E([1.0, 2.0], math.nan),
    lambda: voigt_function.H_X(U_FIVE, math.nan),
    lambda: voigt_function_tasitsiomi.H_X([2.0, 3.0], math.nan),
    lambda: maxwell_boltzmann_distribution.P_v_X([1.0, 2.0], [1e4, 1e4], math.nan),
])
def test_nan_parameter_gives_nan(call):
    assert np.all(np.isnan(call()))
