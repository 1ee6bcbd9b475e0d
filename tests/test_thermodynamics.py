"""quoral.thermodynamics: heating rate, cooling rate, cooling function, tabulated cooling rate."""
import math
from fractions import Fraction

import numpy as np
import pytest

import quoral

heating = quoral.thermodynamics.heating_rate
cooling = quoral.thermodynamics.cooling_rate
function = quoral.thermodynamics.cooling_function
approximation = quoral.thermodynamics.cooling_rate_approximation

K_B_EV = 8.617333262e-5  # CODATA 2018, eV K-1
EV_ERG = 1.602176634e-12


def assert_doc(f, doc):
    """pybind11's signature line, a blank line, the docstring and the line break pybind11 appends."""
    signature = f.__doc__.partition("\n")[0]
    assert signature.startswith(f.__name__ + "(")
    assert f.__doc__ == f"{signature}\n\n{doc}\n"


def own(module):
    return [name for name in vars(module) if not name.startswith("__")]


# ---------------------------------------------------------------- interface

SORTED = "Must be sorted over energies!\n"


def single_doc(title, result):
    return (f"{title}.\n\n:param n_K: Electrons population in 1.\n{SORTED}:param R_KK: Transitions rates in s-1.\n"
            f"{SORTED}:param E_K: Energies of element z in eV.\nMust be sorted!\n:return: {result} in erg s-1 cm-3.\n")


def point_doc(title, result):
    return (f"{title}.\n\n:param x_X: Any array with coordinates shape.\n:param n_XK: Electrons population in 1.\n"
            f"{SORTED}:param R_XKK: Transitions rates in s-1.\n{SORTED}:param E_K: Energies of element z in eV.\n"
            f"Must be sorted!\n:return: {result} in erg s-1 cm-3.\n")


def stage_doc(title):
    # The heating rate's stage form also says "Cooling rates": kept as it stands.
    return (f"{title}.\n\n:param x_X: Any array with coordinates shape.\n:param n_XZK: Electrons population in 1.\n"
            f"{SORTED}:param R_XZKK: Transitions rates in s-1.\n{SORTED}:param E_ZK: Energies of elements in eV.\n"
            "Must be sorted!\n:return: Cooling rates in erg s-1 cm-3.\n")


APPROXIMATION_DOC = (
    "Cooling rate approximation.\n\n:param Lambda_vs_T: Cooling efficiency.\nAxis 0: Bivariate data (row).\n"
    "  0: Temperature in K.\n  1: Cooling efficiency in erg s-1 cm3.\nAxis 1: Bivariate pair index (column).\n"
    ":param T_X: Temperatures in K.\n:param N_e_X: Electron number densities in cm-3.\n"
    ":param N_A_X: Element number densities in cm-3.\n:return: Cooling rates in erg s-1 cm-3.\n"
)

DOCS = [
    (heating.H, ["n_K", "R_KK", "E_K"], single_doc("Heating rate", "Heating rate")),
    (heating.H_X, ["x_X", "n_XK", "R_XKK", "E_K"], point_doc("Heating rate", "Heating rates")),
    (heating.H_ZX, ["x_X", "n_XZK", "R_XZKK", "E_ZK"], stage_doc("Heating rate")),
    (cooling.L, ["n_K", "R_KK", "E_K"], single_doc("Cooling rate", "Cooling rate")),
    (cooling.L_X, ["x_X", "n_XK", "R_XKK", "E_K"], point_doc("Cooling rate", "Cooling rates")),
    (cooling.L_ZX, ["x_X", "n_XZK", "R_XZKK", "E_ZK"], stage_doc("Cooling rate")),
    (function.Lambda, ["n_K", "R_KK", "E_K"], single_doc("Cooling function", "Cooling rate")),
    (function.Lambda_X, ["x_X", "n_XK", "R_XKK", "E_K"], point_doc("Cooling function", "Cooling rates")),
    (function.Lambda_ZX, ["x_X", "n_XZK", "R_XZKK", "E_ZK"], stage_doc("Cooling function")),
    (approximation.L_X, ["Lambda_vs_T", "T_X", "N_e_X", "N_A_X"], APPROXIMATION_DOC),
]


def test_thermodynamics_leaves_and_functions_in_order():
    assert own(quoral.thermodynamics) == ["cooling_function", "cooling_rate_approximation", "cooling_rate",
                                          "heating_rate"]
    assert own(heating) == ["H", "H_X", "H_ZX"]
    assert own(cooling) == ["L", "L_X", "L_ZX"]
    assert own(function) == ["Lambda", "Lambda_X", "Lambda_ZX"]
    assert own(approximation) == ["L_X"]


@pytest.mark.parametrize("leaf, doc", [
    (heating, "Heating rate.\n"), (cooling, "Cooling rate.\n"), (function, "Cooling function.\n"),
    (approximation, "Cooling rate approximation.\n"),
])
def test_leaf_docstrings(leaf, doc):
    assert leaf.__doc__ == doc


@pytest.mark.parametrize("f, args, doc", DOCS, ids=lambda v: getattr(v, "__qualname__", None))
def test_function_docstrings_and_keyword_order(f, args, doc):
    assert_doc(f, doc)
    signature = f.__doc__.partition("\n")[0]
    positions = [signature.index(name + ":") for name in args]
    assert positions == sorted(positions)


def test_keywords_and_wrong_types():
    kwargs = dict(n_K=[1, 2], R_KK=[[0, 3], [5, 0]], E_K=[0, 10])
    assert heating.H(**kwargs) == 1.602176634e-10
    with pytest.raises(TypeError):
        heating.H_X([0.0], [[1.0, 2.0]], "rates", [0.0, 1.0])


# ---------------------------------------------------------------- single forms

TWO = ([1.0, 2.0], [[0.0, 3.0], [5.0, 0.0]], [0.0, 10.0])
THREE = ([0.5, 0.3, 0.2], [[7.0, 1.0, 2.0], [4.0, 7.0, 3.0], [5.0, 6.0, 7.0]], [0.0, 1.0, 3.0])


@pytest.mark.parametrize("case, H, L", [
    (TWO, 1.602176634e-10, 4.806529902e-11),
    (THREE, 1.05743657844e-11, 8.491536160199999e-12),
])
def test_single_forms_cases(case, H, L):
    assert heating.H(*case) == H
    assert cooling.L(*case) == L
    assert function.Lambda(*case) == L - H


def test_cooling_function_example_value():
    assert function.Lambda(*TWO) == -1.1215236438e-10


@pytest.mark.parametrize("n_K, R_KK, E_K", [
    ([], np.zeros((0, 0)), []),
    ([], [[1.0, 2.0], [3.0, 4.0]], [5.0, 6.0]),
    ([3.0], [[9.0]], [4.0]),
    ([3.0], [[9.0, 1.0], [1.0, 9.0]], [4.0, 1.0]),
    ([3.0], np.zeros((0, 0)), [0.0]),
    ([3.0], [[9.0]], []),
])
def test_zero_or_one_term_gives_zero(n_K, R_KK, E_K):
    # Fault pinned: a one-term stage given a 0 x 0 rate matrix (the shape of a one-term ion's f_KK)
    # or no energy was refused, though it has no pair to read.
    for f in (heating.H, cooling.L, function.Lambda):
        assert f(n_K, R_KK, E_K) == 0.0


def test_one_term_stage_with_empty_rates_in_the_stage_forms():
    # Fault pinned: as above, through the stage forms (an element whose last stage is a bare ion).
    n_XZK = [[[0.6, 0.4], [1.0]]]
    R_XZKK = [[np.array([[0.0, 2.0], [3.0, 0.0]]), np.zeros((0, 0))]]
    E_ZK = [[0.0, 10.2], [0.0]]
    for single, stage in ((heating.H, heating.H_ZX), (cooling.L, cooling.L_ZX),
                          (function.Lambda, function.Lambda_ZX)):
        result = stage([0.0], n_XZK, R_XZKK, E_ZK)
        assert [v.tolist() for v in result] == [[single(n_XZK[0][0], R_XZKK[0][0], E_ZK[0])], [0.0]]


def test_heating_reads_only_lower_triangle_cooling_only_upper():
    n_K, R_KK, E_K = (np.array(v, dtype=float) for v in THREE)
    for unread in (np.nan, -1.0):  # a negative rate is refused only where it is read
        lower = np.tril(R_KK, -1) + np.triu(np.full((3, 3), unread))
        upper = np.triu(R_KK, 1) + np.tril(np.full((3, 3), unread))
        assert heating.H(n_K, lower, E_K) == heating.H(*THREE)
        assert cooling.L(n_K, upper, E_K) == cooling.L(*THREE)


def test_unread_surplus_cells_and_energies():
    n_K, R_KK, E_K = THREE
    R_big = np.full((5, 4), np.nan)
    R_big[:3, :3] = R_KK
    E_big = E_K + [np.nan, np.nan]
    assert heating.H(n_K, R_big, E_big) == heating.H(*THREE)
    assert cooling.L(n_K, R_big, E_big) == cooling.L(*THREE)


def fma(a, b, c):
    """a * b + c with one rounding."""
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def sums_in_order(n_K, R_KK, E_K, fused):
    H = L = 0.0
    for i in range(len(n_K)):
        for j in range(i):
            energy = (E_K[i] - E_K[j]) * EV_ERG
            t_H, t_L = energy * R_KK[i][j], energy * R_KK[j][i]
            H = fma(t_H, n_K[i], H) if fused else H + t_H * n_K[i]
            L = fma(t_L, n_K[j], L) if fused else L + t_L * n_K[j]
    return H, L


def test_sums_fuse_each_step_in_pair_order():
    rng = np.random.default_rng(7)
    K = 7
    n_K = rng.uniform(0.0, 1.0, K).tolist()
    E_K = rng.uniform(0.0, 12.0, K).tolist()  # in no order: energy differences of both signs
    R_KK = rng.uniform(0.0, 1e3, (K, K)).tolist()
    H, L = sums_in_order(n_K, R_KK, E_K, fused=True)
    assert (heating.H(n_K, R_KK, E_K), cooling.L(n_K, R_KK, E_K)) == (H, L)
    assert function.Lambda(n_K, R_KK, E_K) == L - H
    # The data are chosen so that unfused sums differ: the test tells the two apart.
    assert sums_in_order(n_K, R_KK, E_K, fused=False) != (H, L)


# ---------------------------------------------------------------- detailed balance

def boltzmann_atom(K, T):
    """K levels with energies E_K (eV), weights g_K and LTE populations n_K."""
    E_K = np.cumsum(np.linspace(0.0, 2.5, K) ** 1.5) / max(K - 1, 1) * 3
    g_K = 2.0 * np.arange(1, K + 1) ** 2
    n_K = g_K * np.exp(-E_K / (K_B_EV * T))
    return n_K / n_K.sum(), g_K, E_K


def detailed_balance_rates(K, T, g_K, E_K, seed_scale=1.0):
    """Upward collision rates (arbitrary) and the downward rates that balance them pair by pair."""
    R_KK = np.zeros((K, K))
    for i in range(K):
        for j in range(i + 1, K):
            up = seed_scale * 1e-3 * (1 + i + 2 * j) / (j - i)
            R_KK[i, j] = up
            R_KK[j, i] = up * g_K[i] / g_K[j] * np.exp((E_K[j] - E_K[i]) / (K_B_EV * T))
    return R_KK


@pytest.mark.parametrize("K, T", [(2, 8000.0), (2, 1e5), (5, 12000.0), (9, 3e4)])
def test_detailed_balance_cooling_equals_heating(K, T):
    n_K, g_K, E_K = boltzmann_atom(K, T)
    R_KK = detailed_balance_rates(K, T, g_K, E_K)
    L = cooling.L(n_K, R_KK, E_K)
    H = heating.H(n_K, R_KK, E_K)
    assert L > 0
    assert abs(function.Lambda(n_K, R_KK, E_K)) <= 1e-14 * L
    assert H == pytest.approx(L, rel=1e-14)


def test_two_level_cooling_is_textbook_value():
    # Collisional cooling of a two-level atom: n_1 C_12 h nu.
    T, dE, C12 = 1e4, 10.2, 3e-4
    n_K, g_K, E_K = boltzmann_atom(2, T)
    E_K = np.array([0.0, dE])
    R_KK = np.array([[0.0, C12], [0.0, 0.0]])
    assert cooling.L(n_K, R_KK, E_K) == pytest.approx(n_K[0] * C12 * dE * EV_ERG, rel=1e-15)


# ---------------------------------------------------------------- point and stage forms

def stage_inputs(X, Z):
    """Distinct populations and rates at every point and stage, stages of different sizes."""
    n_XZK, R_XZKK = [], []
    E_ZK = [np.linspace(0.0, 1.0 + z, 2 + z) for z in range(Z)]
    for x in range(X):
        n_Z, R_Z = [], []
        for z in range(Z):
            K = 2 + z
            n_Z.append(np.linspace(1.0, 2.0, K) * (x + 1) + z)
            R_Z.append(np.arange(K * K, dtype=float).reshape(K, K) * (1 + 0.1 * x) + z)
        n_XZK.append(n_Z)
        R_XZKK.append(R_Z)
    return n_XZK, R_XZKK, E_ZK


@pytest.mark.parametrize("single, point, stage", [
    (heating.H, heating.H_X, heating.H_ZX),
    (cooling.L, cooling.L_X, cooling.L_ZX),
    (function.Lambda, function.Lambda_X, function.Lambda_ZX),
])
def test_stage_form_is_indexed_z_then_x(single, point, stage):
    X, Z = 2, 3
    n_XZK, R_XZKK, E_ZK = stage_inputs(X, Z)
    result = stage(np.zeros(X), n_XZK, R_XZKK, E_ZK)
    assert len(result) == Z
    for z in range(Z):
        assert result[z].shape == (X,)
        for x in range(X):
            assert result[z][x] == single(n_XZK[x][z], R_XZKK[x][z], E_ZK[z])
        column = point(np.zeros(X), [n_XZK[x][z] for x in range(X)], [R_XZKK[x][z] for x in range(X)], E_ZK[z])
        assert result[z].tolist() == column.tolist()


@pytest.mark.parametrize("point, stage", [
    (heating.H_X, heating.H_ZX), (cooling.L_X, cooling.L_ZX), (function.Lambda_X, function.Lambda_ZX),
])
def test_empty_axes(point, stage):
    assert point([], [], [], [0.0, 1.0]).shape == (0,)
    assert stage([], [], [], []) == []
    assert stage([0.0, 1.0], [[], []], [[], []], []) == []
    empty_x = stage([], [], [], [np.zeros(2)] * 3)
    assert len(empty_x) == 3 and all(v.shape == (0,) for v in empty_x)


def test_coordinate_values_never_matter():
    n_XZK, R_XZKK, E_ZK = stage_inputs(2, 2)
    for stage in (heating.H_ZX, cooling.L_ZX, function.Lambda_ZX):
        a = stage([0.0, 0.0], n_XZK, R_XZKK, E_ZK)
        b = stage([5.0, -7.0], n_XZK, R_XZKK, E_ZK)
        assert [v.tolist() for v in a] == [v.tolist() for v in b]


def test_point_form_surplus_points_are_unread():
    n_XZK, R_XZKK, E_ZK = stage_inputs(3, 1)
    n_XK = [n[0] for n in n_XZK]
    R_XKK = [R[0] for R in R_XZKK]
    assert heating.H_X([0.0, 0.0], n_XK, R_XKK, E_ZK[0]).tolist() == [
        heating.H(n_XK[0], R_XKK[0], E_ZK[0]), heating.H(n_XK[1], R_XKK[1], E_ZK[0])]


# ---------------------------------------------------------------- short inputs

N2, R2, E2 = [1.0, 2.0], np.array([[0.0, 3.0], [5.0, 0.0]]), [0.0, 10.0]

SHORT = [
    (heating.H, (N2, [[0.0, 3.0]], E2), "R_KK"),
    (cooling.L, (N2, [[0.0], [5.0]], E2), "R_KK"),
    (function.Lambda, (N2, R2, [0.0]), "E_K"),
    (heating.H_X, ([0.0, 1.0], [N2], [R2, R2], E2), "n_XK"),
    (cooling.L_X, ([0.0, 1.0], [N2, N2], [R2], E2), "R_XKK"),
    (function.Lambda_X, ([0.0], [N2], [R2[:1]], E2), "R_XKK"),
    (heating.H_X, ([0.0], [N2], [R2], [0.0]), "E_K"),
    (heating.H_ZX, ([0.0, 1.0], [[N2]], [[R2], [R2]], [E2]), "n_XZK"),
    (cooling.L_ZX, ([0.0, 1.0], [[N2], [N2]], [[R2]], [E2]), "R_XZKK"),
    (function.Lambda_ZX, ([0.0], [[N2]], [[R2]], [E2, E2]), "n_XZK"),
    (heating.H_ZX, ([0.0], [[N2, N2]], [[R2]], [E2, E2]), "R_XZKK"),
    (cooling.L_ZX, ([0.0], [[N2]], [[R2]], [[0.0]]), "E_ZK"),
    (heating.H_ZX, ([0.0], [[N2]], [[R2[:, :1]]], [E2]), "R_XZKK"),
]


@pytest.mark.parametrize("f, args, name", SHORT)
def test_short_inputs_are_value_errors(f, args, name):
    # Fault pinned: energies, rates or per-point lists shorter than the populations were read out of bounds.
    with pytest.raises(ValueError, match=name):
        f(*args)


# ---------------------------------------------------------------- cooling rate approximation

TABLE = [[1e4, 1e6], [1e-22, 1e-20]]


def test_approximation_product_order():
    # The element density multiplies first: the other order gives 2.1e-20.
    assert approximation.L_X(TABLE, [1e5], [7.0], [3.0]).tolist() == [2.0999999999999996e-20]


@pytest.mark.parametrize("T, end", [(1e3, 1e-22), (1e4, 1e-22), (1e6, 1e-20), (1e7, 1e-20), (1e-300, 1e-22)])
def test_approximation_holds_end_values_outside_the_table(T, end):
    # Fault pinned: outside the table the efficiency was 1 erg s-1 cm3 (1e20 times a real one at 1e10 cm-3).
    result = approximation.L_X(TABLE, [T], [7.0], [3.0])[0]
    assert result == pytest.approx(end * 3.0 * 7.0, rel=1e-13)
    assert result == approximation.L_X(TABLE, [min(max(T, 1e4), 1e6)], [7.0], [3.0])[0]


def test_approximation_ends_are_inside_and_nan_stays_nan():
    result = approximation.L_X(TABLE, [1e4, 1e6, np.nan], [1e10] * 3, [1e10] * 3)
    np.testing.assert_allclose(result[:2], [1e-22 * 1e20, 1e-20 * 1e20], rtol=1e-13)
    assert math.isnan(result[2])


@pytest.mark.parametrize("T", [0.0, -0.0, -1.0, -1e5, -np.inf])
def test_approximation_temperature_at_or_below_zero_is_refused(T):
    # Fault pinned: clamping gave a negative temperature (no logarithm) the first table efficiency;
    # then it gave NaN without a word.
    with pytest.raises(ValueError, match=r"^T_X\[1\] must be positive"):
        approximation.L_X(TABLE, [1e5, T], [7.0, 7.0], [3.0, 3.0])


def test_approximation_against_numpy_loglog():
    T_Y = np.geomspace(1e3, 1e8, 40)
    Lambda_Y = 1e-22 * (T_Y / 1e4) ** 0.7 * np.exp(-2e4 / T_Y) + 1e-30
    T_X = np.geomspace(1.5e3, 9e7, 57)
    N_e_X = np.linspace(1e6, 1e9, 57)
    N_A_X = np.linspace(3e2, 1e5, 57)
    reference = 10 ** np.interp(np.log10(T_X), np.log10(T_Y), np.log10(Lambda_Y)) * N_A_X * N_e_X
    np.testing.assert_allclose(approximation.L_X([T_Y, Lambda_Y], T_X, N_e_X, N_A_X), reference, rtol=1e-12)


def test_approximation_extra_rows_and_densities_unread():
    three_rows = TABLE + [[np.nan, np.nan]]
    T_X = [3e3, 2e4, 5e5, 3e6]
    base = approximation.L_X(TABLE, T_X, [7.0] * 4, [3.0] * 4)
    assert approximation.L_X(three_rows, T_X, [7.0] * 4, [3.0] * 4).tolist() == base.tolist()
    assert approximation.L_X(TABLE, T_X, [7.0] * 6, [3.0] * 5).tolist() == base.tolist()


def test_approximation_empty_points():
    assert approximation.L_X(TABLE, [], [], []).shape == (0,)


def test_approximation_one_column_table():
    assert approximation.L_X([[1e4], [2e-22]], [1e3, 1e4, 1e5], [1.0] * 3, [1.0] * 3).tolist() == pytest.approx(
        [2e-22] * 3, rel=1e-14)


@pytest.mark.parametrize("table, T_X, N_e_X, N_A_X, name", [
    ([[1e4, 1e6]], [1e5], [7.0], [3.0], "Lambda_vs_T"),
    (np.zeros((2, 0)), [1e5], [7.0], [3.0], "Lambda_vs_T"),
    (TABLE, [1e5, 2e5], [7.0], [3.0, 3.0], "N_e_X"),
    (TABLE, [1e5, 2e5], [7.0, 7.0], [3.0], "N_A_X"),
])
def test_approximation_short_inputs_are_value_errors(table, T_X, N_e_X, N_A_X, name):
    # Fault pinned: a one-row or empty table and short density vectors were read out of bounds.
    with pytest.raises(ValueError, match=name):
        approximation.L_X(table, T_X, N_e_X, N_A_X)


@pytest.mark.parametrize("table", [
    [[1e6, 1e4], [1e-20, 1e-22]],
    [[1e4, 1e6, 1e5], [1e-22, 1e-20, 1e-21]],
])
def test_approximation_falling_table_is_a_value_error(table):
    # Fault pinned: a table whose temperatures fall gave the efficiency 1 erg s-1 cm3 at every point.
    with pytest.raises(ValueError, match="Lambda_vs_T"):
        approximation.L_X(table, [1e3, 1e5, 1e7], [7.0] * 3, [3.0] * 3)


def test_approximation_repeated_temperature_is_legal():
    table = [[1e4, 1e5, 1e5, 1e6], [1e-22, 1e-21, 1e-21, 1e-20]]
    np.testing.assert_allclose(approximation.L_X(table, [3e4, 1e5, 3e5], [1.0] * 3, [1.0] * 3),
                               approximation.L_X(TABLE, [3e4, 1e5, 3e5], [1.0] * 3, [1.0] * 3), rtol=1e-13)


# ---------------------------------------------------------------- refusals and energies out of order

E_DOWN = [10.2, 0.0]  # the second term given below the first
UP = np.array([[0.0, 0.4], [0.0, 0.0]])  # a rate up from term 0 to term 1
DOWN = UP.T.copy()  # a rate down from term 1 to term 0

THERMO_REFUSALS = [
    # the first bad point is named
    (lambda: cooling.L_X(np.zeros(3), [[1.0, 1.0], [-1.0, 1.0], [1.0, 1.0]], [DOWN, DOWN, UP], E_DOWN),
     "n_XK[1][0] must not be negative"),
    (lambda: approximation.L_X([[1e4, np.nan], [1e-22, 1e-20]], [1e5], [7.0], [3.0]),
     "Lambda_vs_T[0, 1] must be finite"),
    (lambda: approximation.L_X([[1e4, np.inf], [1e-22, 1e-20]], [1e5], [7.0], [3.0]),
     "Lambda_vs_T[0, 1] must be finite"),
    (lambda: approximation.L_X([[0.0, 1e6], [1e-22, 1e-20]], [1e5], [7.0], [3.0]),
     "Lambda_vs_T[0, 0] must be positive"),
    (lambda: approximation.L_X([[-1e4, 1e6], [1e-22, 1e-20]], [1e5], [7.0], [3.0]),
     "Lambda_vs_T[0, 0] must be positive"),
    (lambda: approximation.L_X([[1e4, 1e6]], [1e5], [7.0], [3.0]), "Lambda_vs_T has 1 row, at least 2 needed"),
    # a negative rate, where the sum reads it: the first in reading order, the point, the stage
    (lambda: heating.H([1.0, 2.0], [[0.0, 3.0], [-5.0, 0.0]], [0.0, 10.0]), "R_KK[1, 0] must not be negative"),
    (lambda: cooling.L([1.0, 2.0], [[0.0, -3.0], [5.0, 0.0]], [0.0, 10.0]), "R_KK[0, 1] must not be negative"),
    (lambda: function.Lambda([1.0, 2.0], [[0.0, -3.0], [-5.0, 0.0]], [0.0, 10.0]), "R_KK[0, 1] must not be negative"),
    (lambda: heating.H_X(np.zeros(2), [[1.0, 1.0]] * 2, [DOWN, -DOWN], E_DOWN), "R_XKK[1][1, 0] must not be negative"),
    (lambda: cooling.L_X(np.zeros(2), [[1.0, 1.0]] * 2, [-UP, UP], E_DOWN), "R_XKK[0][0, 1] must not be negative"),
    (lambda: function.Lambda_X(np.zeros(1), [[1.0, 1.0]], [-DOWN], E_DOWN), "R_XKK[0][1, 0] must not be negative"),
    (lambda: heating.H_ZX(np.zeros(1), [[[1.0], [1.0, 1.0]]], [[np.zeros((1, 1)), -DOWN]], [[0.0], E_DOWN]),
     "R_XZKK[0][1][1, 0] must not be negative"),
    (lambda: cooling.L_ZX(np.zeros(1), [[np.ones(2)]], [[np.array([[0.0, -5.0], [3.0, 0.0]])]], [np.array([0.0, 10.0])]),
     "R_XZKK[0][0][0, 1] must not be negative"),
    (lambda: function.Lambda_ZX(np.zeros(2), [[[1.0, 1.0]]] * 2, [[UP], [UP - DOWN]], [E_DOWN]),
     "R_XZKK[1][0][1, 0] must not be negative"),
]


@pytest.mark.parametrize("call, message", THERMO_REFUSALS)
def test_out_of_range_input_is_refused_by_name(call, message):
    # fault: a NaN or non-positive table temperature gave a plausible rate, and a negative rate a
    # plausible heating or cooling of the wrong sign
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == message


def test_rates_between_terms_out_of_energy_order_count_with_their_sign():
    # Each rate is weighted by E_K[i] - E_K[j] of its pair (i the larger index), whatever its sign:
    # the energy that transition exchanges. A rate up to a term listed lower in energy heats.
    w = (0.0 - 10.2) * 1.602176634e-12 * 0.4
    assert cooling.L([1.0, 1.0], UP, E_DOWN) == w
    assert heating.H([1.0, 1.0], DOWN, E_DOWN) == w
    assert function.Lambda([1.0, 1.0], UP + DOWN, E_DOWN) == 0.0
    assert cooling.L_ZX(np.zeros(2), [[[1.0, 1.0]]] * 2, [[UP]] * 2, [E_DOWN])[0].tolist() == [w, w]


def test_carbon_collisional_rates_from_the_built_in_data():
    # C I's stated energies fall once (terms 133 and 134, no collision strength stored, so the
    # default strength gives them rates) and hold one equal pair (81 and 82): its collisional
    # cooling and heating are computed, the falling pair counted with its sign.
    c_i = quoral.element.c_i
    g_K, E_K = c_i.g_K(), c_i.E_K()
    C = quoral.transition.collisional_excitation.R_KK(1e4, 1e10, g_K, E_K, c_i.f_vs_T_KK())
    D = quoral.transition.collisional_deexcitation.R_KK(1e4, C, g_K, E_K)
    assert C[133, 134] > 0 and D[134, 133] > 0
    n_K = quoral.population.boltzmann_distribution.n_K(1e4, g_K, E_K)
    L, H = cooling.L(n_K, C, E_K), heating.H(n_K, D, E_K)
    assert L > 0 and H > 0 and function.Lambda(n_K, C + D, E_K) == L - H


def test_carbon_radiative_rates_from_the_built_in_data():
    # C I's stated energies fall once (terms 133 and 134, no line between them) and hold one equal
    # pair (81 and 82): its radiative rates pass through every form.
    c_i = quoral.element.c_i
    g_K, E_K = c_i.g_K(), c_i.E_K()
    assert E_K[134] < E_K[133] and E_K[81] == E_K[82]
    A_KK = quoral.transition.spontaneous_emission.R_KK(c_i.f_KK(), g_K, E_K)
    n_K = quoral.population.boltzmann_distribution.n_K(1e4, g_K, E_K)
    H = heating.H(n_K, A_KK, E_K)
    assert H > 0 and cooling.L(n_K, A_KK, E_K) == 0.0 and function.Lambda(n_K, A_KK, E_K) == -H
    assert heating.H_ZX([0.0, 0.0], [[n_K]] * 2, [[A_KK]] * 2, [E_K])[0].tolist() == [H, H]


@pytest.mark.parametrize("threads", ["1", "8"])
def test_a_wide_form_names_the_first_bad_point(threads, monkeypatch):
    # The points are checked before they are shared out: the point named does not depend on the
    # thread count.
    monkeypatch.setenv("OMP_NUM_THREADS", threads)
    X, K = 4000, 12
    E = np.linspace(0.0, 5.5, K)
    R = np.triu(np.ones((K, K)), 1)
    n_XK = [np.full(K, 0.1)] * X
    R_XKK = [R] * X
    n_XK[2900] = np.full(K, -0.1)
    n_XK[2200] = np.where(np.arange(K) == 7, -0.1, 0.1)
    with pytest.raises(ValueError, match=r"^n_XK\[2200\]\[7\] must not be negative$"):
        cooling.L_X(np.zeros(X), n_XK, R_XKK, E)
    assert cooling.L_X(np.zeros(2200), n_XK[:2200], R_XKK[:2200], E).shape == (2200,)
    # Rates are checked as each point's sum reads them, on whichever thread: of two points with a
    # negative rate the first is named.
    R_XKK[3300], R_XKK[2600] = -R, np.where(np.arange(K)[:, None] == 4, -R, R)
    with pytest.raises(ValueError, match=r"^R_XKK\[2600\]\[4, 5\] must not be negative$"):
        cooling.L_X(np.zeros(X), [np.full(K, 0.1)] * X, R_XKK, E)


# ---------------------------------------------------------------- arrays read in place
