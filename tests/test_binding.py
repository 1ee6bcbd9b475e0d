"""The binding layer as seen from Python: argument conversion, refusals, results and docstrings."""
import math
import os
import re
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

import quoral
from quoral.math import interp1d_linear, trapezoid, voigt_function
from test_array_layouts import SAMPLES, parameters, public_functions, same, same_bits
from test_array_layouts import outcome as call_outcome
from test_runtime_safety import run_child

X_Y = [1.0, 2.0, 4.0]
Y_Y = [10.0, 20.0, 40.0]


# ---------------------------------------------------------------------------------------------
# Vectors

@pytest.mark.parametrize(
    "value",
    [
        np.array([1.0, 2.0, 4.0]).reshape(3, 1),
        np.asfortranarray(np.array([[1.0], [2.0], [4.0]])),
        [1, 2, 4],
        (1, 2, 4),
        np.array([1, 2, 4], dtype=np.int32),
        np.array([1.0, 2.0, 4.0], dtype=np.float32),
        np.array([0.0, 1.0, 0.0, 2.0, 0.0, 4.0])[1::2],  # strided view
        [True, 2, 4.0],
    ],
    ids=["n_by_1", "n_by_1_fortran", "list_of_ints", "tuple", "int32", "float32", "strided", "mixed"],
)
def test_vector_accepted_forms(value):
    assert list(interp1d_linear.f_X(value, Y_Y, [1.5, 3.0])) == [15.0, 30.0]


@pytest.mark.parametrize(
    "value",
    [
        np.array([[1.0, 2.0, 4.0]]),  # (1, n)
        np.ones((3, 2)),
        np.ones((3, 1, 1)),
        1.0,
        None,
        "124",
        [[1.0, 2.0], [3.0, 4.0]],
    ],
    ids=["one_by_n", "n_by_2", "3d", "scalar", "none", "str", "nested_list"],
)
def test_vector_refused_forms(value):
    with pytest.raises(TypeError):
        interp1d_linear.f_X(value, Y_Y, [1.5])


@pytest.mark.parametrize("value", [[], np.zeros(0), np.zeros((0, 1))], ids=["list", "shape_0", "shape_0_1"])
def test_empty_vector_in_and_out(value):
    out = interp1d_linear.f_X(X_Y, Y_Y, value)
    assert out.shape == (0,) and out.dtype == np.float64


@pytest.mark.parametrize(
    "x", [3, True, np.float32(3.0), np.int64(3), np.float64(3.0), np.array(3.0)],
    ids=["int", "bool", "f32", "i64", "f64", "0-d"]
)
def test_double_accepts_numbers(x):
    assert interp1d_linear.f(X_Y, Y_Y, x) == interp1d_linear.f(X_Y, Y_Y, float(x))


@pytest.mark.parametrize("x", ["3", b"3", None, [3.0], np.array([3.0]), np.array([[3.0]])],
                         ids=["str", "bytes", "none", "list", "1-d", "2-d"])
def test_double_refuses_non_numbers(x):
    with pytest.raises(TypeError):
        interp1d_linear.f(X_Y, Y_Y, x)


# ---------------------------------------------------------------------------------------------
# Bivariate tables (quoral.math takes none; the photoionization rate does)

def bivariate_function():
    leaf = getattr(quoral.transition, "photoionization", None)
    if leaf is None:
        pytest.skip("no function taking a bivariate table is registered in this build")
    return lambda sigma_vs_nu: leaf.R_ik(sigma_vs_nu, [[100.0, 400.0], [1.0, 1.0]], 0.0)


def outcome(call):
    try:
        return ("value", call())
    except Exception as error:  # a kernel may refuse a one-column table on its own terms
        return ("raised", type(error))


def test_bivariate_one_dimensional_pair_is_one_column():
    R_ik = bivariate_function()
    one_d = outcome(lambda: R_ik(np.array([1.5e15, 1e-18])))
    two_by_one = outcome(lambda: R_ik(np.array([[1.5e15], [1e-18]])))
    assert one_d[0] == two_by_one[0]
    if one_d[0] == "value":
        assert one_d[1] == two_by_one[1] or (math.isnan(one_d[1]) and math.isnan(two_by_one[1]))
    else:
        assert one_d[1] is two_by_one[1] and one_d[1] is not TypeError


@pytest.mark.parametrize(
    "table", [np.ones((3, 2)), np.ones((1, 2)), np.array([1e15, 2e15, 3e15]), np.ones(1)], ids=["3xn", "1xn", "len3", "len1"]
)
def test_bivariate_refused_shapes(table):
    R_ik = bivariate_function()
    with pytest.raises(TypeError):
        R_ik(table)


# ---------------------------------------------------------------------------------------------
# The integer Y

U = [-1.0, 0.0, 2.0]


@pytest.mark.parametrize("Y", [1000.0, 10.5, 2**31, -(2**31) - 1, "10", None, np.array(10.5), np.array([1000])],
                         ids=["float", "frac", "big", "small", "str", "none", "0-d float", "1-d"])
def test_Y_refuses_floats_and_out_of_range_ints(Y):
    with pytest.raises(TypeError):
        voigt_function.H_X(U, 0.5, Y)


def test_Y_default_keyword_and_integer_kinds():
    default = voigt_function.H_X(U, 0.5)
    assert np.array_equal(default, voigt_function.H_X(U, 0.5, 1000))
    assert np.array_equal(default, voigt_function.H_X(U, 0.5, Y=1000))
    assert np.array_equal(default, voigt_function.H_X(U, 0.5, np.int32(1000)))
    assert np.array_equal(default, voigt_function.H_X(U, 0.5, np.array(1000)))
    assert np.array_equal(default, voigt_function.H_X(Y=1000, a=0.5, u_X=U))
    assert not np.array_equal(default, voigt_function.H_X(U, 0.5, Y=50))
    assert list(voigt_function.H_X(U, 0.5, True)) == [0.0, 0.0, 0.0]  # bool is an int: one point


# ---------------------------------------------------------------------------------------------
# Call forms and the TypeError text

@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((X_Y, Y_Y, 3.0), {}),
        ((X_Y, Y_Y), {"x": 3.0}),
        ((X_Y,), {"x": 3.0, "y_Y": Y_Y}),
        ((), {"x": 3.0, "y_Y": Y_Y, "x_Y": X_Y}),
    ],
    ids=["positional", "x_by_keyword", "two_by_keyword", "all_by_keyword"],
)
def test_positional_and_keyword_mix(args, kwargs):
    assert interp1d_linear.f(*args, **kwargs) == 30.0


SUN = quoral.spectrum.sun_dravel.E_q_lambda_vs_lambda()
SIGMA = quoral.element.c_i.sigma_vs_nu_K()[0]
G_K, E_K = quoral.element.o_i.g_K(), quoral.element.o_i.E_K()
TABLE_ROWS = "(2, n) array of real numbers (row 0 the abscissa, row 1 the values)"
ONE_D = "one-dimensional array of real numbers"
REFUSED_ARGUMENTS = [
    # (call, its one-line message)
    (lambda: voigt_function.H_X(np.array([1.0, 2.0]), 0.5, Y=1.5),
     "H_X(): incompatible function arguments: argument 'Y' must be an integer from -2147483648 to 2147483647; "
     "got a float"),
    (lambda: quoral.transition.photoionization.R_ik(SIGMA, SUN.T, 0.0),
     "R_ik(): incompatible function arguments: argument 'F_lambda_vs_lambda' must be a " + TABLE_ROWS +
     "; got an array of shape (2401, 2) and dtype float64 (its transpose would do)"),
    (lambda: quoral.transition.photoionization.R_ik(SIGMA.T, SUN, 0.0),
     "R_ik(): incompatible function arguments: argument 'sigma_vs_nu' must be a " + TABLE_ROWS +
     "; got an array of shape (555, 2) and dtype float64 (its transpose would do)"),
    (lambda: quoral.transition.photoionization.R_ik(SIGMA, pd.DataFrame(SUN.T), 0.0),
     "R_ik(): incompatible function arguments: argument 'F_lambda_vs_lambda' must be a " + TABLE_ROWS +
     "; got a pandas.DataFrame of shape (2401, 2) (its transpose would do)"),
    (lambda: quoral.population.boltzmann_distribution.n_K(8000.0, 2.0, E_K),
     "n_K(): incompatible function arguments: argument 'g_K' must be a " + ONE_D + "; got a float"),
    (lambda: quoral.population.boltzmann_distribution.n_K([8000], G_K, E_K),
     "n_K(): incompatible function arguments: argument 'T' must be a real number; got a list of 1 entry"),
    (lambda: quoral.population.boltzmann_distribution.n_ZK(8000.0, G_K, [E_K]),  # a stage list without its brackets
     "n_ZK(): incompatible function arguments: argument 'g_ZK' must be a sequence of " + ONE_D.replace("array", "arrays")
     + "; its entry [0] is a float"),
    (lambda: quoral.transition.collisional_excitation.R_ZKK(1e4, 1e10, [G_K], [E_K], [[[np.zeros((3, 2))]]]),
     "R_ZKK(): incompatible function arguments: argument 'f_vs_T_ZKK' must be a sequence of sequences of sequences "
     "of (2, n) arrays of real numbers (row 0 the abscissa, row 1 the values); its entry [0][0][0] is an array of "
     "shape (3, 2) and dtype float64 (its transpose would do)"),
    (lambda: interp1d_linear.f_X(None, X_Y, X_Y),
     "f_X(): incompatible function arguments: argument 'x_Y' must be a " + ONE_D + "; got None"),
    # fault: a one-element array passed for a scalar, with NumPy's DeprecationWarning leaking out
    (lambda: voigt_function.H_X(U, np.array([0.5])),
     "H_X(): incompatible function arguments: argument 'a' must be a real number; got an array of shape (1,) and "
     "dtype float64 (its one entry would do)"),
    (lambda: voigt_function.H_X(U, 0.5, np.array([[1000]])),
     "H_X(): incompatible function arguments: argument 'Y' must be an integer from -2147483648 to 2147483647; "
     "got an array of shape (1, 1) and dtype int64 (its one entry would do)"),
    (lambda: voigt_function.H_X(U, np.array([0.5, 0.7])),
     "H_X(): incompatible function arguments: argument 'a' must be a real number; got an array of shape (2,) and "
     "dtype float64"),
    # masked arrays with a masked entry: as an argument, a list entry, a stacked list, a table
    (lambda: interp1d_linear.f_X(X_Y, Y_Y, np.ma.masked_array([1.0, 2.0, 3.0], mask=[0, 1, 0])),
     "f_X(): incompatible function arguments: argument 'x_X' must be a " + ONE_D +
     "; got a masked array of shape (3,) and dtype float64 with 1 masked entry"),
    (lambda: quoral.population.boltzmann_distribution.n_ZK(
        8000.0, [[2.0, 4.0], np.ma.masked_array([1, 2, 3], mask=[1, 0, 1])], [[0.0, 1.0], [0.0, 1.0, 2.0]]),
     "n_ZK(): incompatible function arguments: argument 'g_ZK' must be a sequence of " + ONE_D.replace("array", "arrays")
     + "; its entry [1] is a masked array of shape (3,) and dtype int64 with 2 masked entries"),
    (lambda: quoral.population.boltzmann_distribution.n_ZK(
        8000.0, np.ma.masked_array(np.ones((2, 2)), mask=[[0, 0], [0, 1]]), [[0.0, 1.0], [0.0, 1.0]]),
     "n_ZK(): incompatible function arguments: argument 'g_ZK' must be a sequence of " + ONE_D.replace("array", "arrays")
     + "; its entry [1] is a masked array of shape (2,) and dtype float64 with 1 masked entry"),
    (lambda: quoral.transition.collisional_excitation.R_ij(
        2e4, 1e10, 2.0, 3.0, np.ma.masked_invalid([[1e3, 1e4], [0.5, np.nan]])),
     "R_ij(): incompatible function arguments: argument 'f_vs_T' must be a " + TABLE_ROWS +
     "; got a masked array of shape (2, 2) and dtype float64 with 1 masked entry"),
]


@pytest.mark.parametrize("call, message", REFUSED_ARGUMENTS,
                         ids=[m.split("(")[0] + "-" + m.split("'")[1] for _, m in REFUSED_ARGUMENTS])
def test_a_refused_argument_is_named_in_one_line(call, message):
    # fault: the message listed the accepted form and every argument given, not which one was wrong
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == message


# ---------------------------------------------------------------------------------------------
# Results

def test_results_are_new_writable_float64_arrays():
    x_X = np.array([1.5, 3.0])
    first = interp1d_linear.f_X(X_Y, Y_Y, x_X)
    second = interp1d_linear.f_X(X_Y, Y_Y, x_X)
    assert first.dtype == np.float64 and first.shape == (2,) and first.flags.writeable
    assert not np.shares_memory(first, second) and not np.shares_memory(first, x_X)
    first[0] = -1.0
    assert list(second) == [15.0, 30.0] and list(x_X) == [1.5, 3.0]
    assert list(interp1d_linear.f_X(X_Y, Y_Y, x_X)) == [15.0, 30.0]


def test_inputs_are_copied():
    x_Y = np.array(X_Y)
    y_Y = np.array(Y_Y)
    x_X = np.array([1.5, 3.0])
    result = interp1d_linear.f_X(x_Y, y_Y, x_X)
    x_Y[:] = 0.0
    y_Y[:] = 0.0
    x_X[:] = 0.0
    assert list(result) == [15.0, 30.0]
    y = np.array([1.0, 2.0, 3.0])
    assert trapezoid.F_dx(y, 0.5) == 2.0 and list(y) == [1.0, 2.0, 3.0]


# A memory handler such as a user installs with NumPy's PyDataMem_SetHandler (reached here
# through ctypes), named "counting": it records the size of every block it hands out and which
# are still live. A child process installs it, and leaves without the interpreter's teardown.
HANDLER = """
    import ctypes, os
    import numpy as np
    import quoral
    try:
        from numpy._core import _multiarray_umath, multiarray
    except ImportError:  # NumPy 1
        from numpy.core import _multiarray_umath, multiarray

    void, size_t = ctypes.c_void_p, ctypes.c_size_t
    libc = ctypes.CDLL(None)
    for name, result, args in [("malloc", void, [size_t]), ("calloc", void, [size_t, size_t]),
                               ("realloc", void, [void, size_t]), ("free", None, [void])]:
        getattr(libc, name).restype, getattr(libc, name).argtypes = result, args
    sizes, live = [], {}

    def handed_out(p, size):
        sizes.append(size)
        live[p] = size
        return p

    def malloc(ctx, size):
        return handed_out(libc.malloc(size), size)

    def calloc(ctx, n, size):
        return handed_out(libc.calloc(n, size), n * size)

    def realloc(ctx, p, size):
        live.pop(p, None)
        return handed_out(libc.realloc(p, size), size)

    def free(ctx, p, size):
        live.pop(p, None)
        libc.free(p)

    class Allocator(ctypes.Structure):
        _fields_ = [("ctx", void), ("malloc", ctypes.CFUNCTYPE(void, void, size_t)),
                    ("calloc", ctypes.CFUNCTYPE(void, void, size_t, size_t)),
                    ("realloc", ctypes.CFUNCTYPE(void, void, void, size_t)),
                    ("free", ctypes.CFUNCTYPE(None, void, void, size_t))]

    class Handler(ctypes.Structure):
        _fields_ = [("name", ctypes.c_char * 127), ("version", ctypes.c_uint8), ("allocator", Allocator)]

    fields = dict(Allocator._fields_)
    handler = Handler(b"counting", 1, Allocator(None, *[fields[n](f) for n, f in
                                                        [("malloc", malloc), ("calloc", calloc),
                                                         ("realloc", realloc), ("free", free)]]))
    capsule_new, pointer = ctypes.pythonapi.PyCapsule_New, ctypes.pythonapi.PyCapsule_GetPointer
    capsule_new.restype, capsule_new.argtypes = ctypes.py_object, [void, ctypes.c_char_p, void]
    pointer.restype, pointer.argtypes = void, [ctypes.py_object, ctypes.c_char_p]
    api = ctypes.cast(pointer(_multiarray_umath._ARRAY_API, None), ctypes.POINTER(void))
    set_handler = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object)(api[304])  # PyDataMem_SetHandler
    set_handler(capsule_new(ctypes.addressof(handler), b"mem_handler", None))
    assert multiarray.get_handler_name() == "counting"
"""


def with_handler(code):
    return run_child(textwrap.dedent(HANDLER) + textwrap.dedent(code) + "\nimport sys\nsys.stdout.flush()\nos._exit(0)\n")


def test_results_come_from_the_memory_handler_the_user_installed():
    # fault: a result of more than 1024 entries was allocated by Eigen and handed to NumPy in a
    # capsule, out of reach of the user's memory handler (and of NumPy's huge-page hint)
    out = with_handler("""
        from quoral.element import c_i
        from quoral.population import balance_equation as be
        H = np.linspace(0.0, 1.0, 10**6)
        calls = [
            lambda: quoral.math.voigt_profile.V_E(H, 0.5),                 # written in place
            lambda: quoral.math.voigt_profile.V_E(H[:3], 0.5),
            lambda: quoral.optics.absorption_coefficient.alpha_nu_XE(H[:50], 6.0, 2.0, 2.5e15, 6e8, H[:70]),
            lambda: be.S_KK([np.ones((40, 40))], [np.ones((40, 40))], [np.ones(40)], []),
            lambda: quoral.transition.spontaneous_emission.R_KK(c_i.f_KK(), c_i.g_K(), c_i.E_K()),
            c_i.E_K, c_i.f_KK, c_i.Lambda_vs_T,                            # compiled-in data, copied
            quoral.spectrum.sun_dravel.F_lambda_vs_lambda,
        ]
        for call in calls:
            r = call()
            print(multiarray.get_handler_name(r), r.flags.owndata, r.flags.writeable, r.ndim == 1 or r.flags.f_contiguous)
    """)
    lines = out.splitlines()
    assert lines == ["counting True True True"] * 5 + ["counting True False True"] * 2 + ["counting True True True"] * 2


def test_the_entries_of_listed_results_come_from_the_memory_handler_the_user_installed():
    # fault: each entry of a list a kernel returns (of points and stages, or of stages) was computed
    # into a block of Eigen's and then copied into an array, or (above 1024 entries) handed to
    # NumPy in a capsule
    out = with_handler("""
        from quoral.element import c_i
        from quoral.transition import (collisional_deexcitation as cd, collisional_excitation as ce,
                                       photoexcitation_lorentz as pe, spontaneous_emission as se)
        T, g, E = np.array([1e4, 2e4]), [c_i.g_K(), np.ones(1)], [c_i.E_K(), np.zeros(1)]
        sun = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
        A = se.R_ZKK([c_i.f_KK(), np.zeros((1, 1))], g, E)
        up = ce.R_XZKK(T, T, g, E, [c_i.f_vs_T_KK(), [[]]])
        up_T = ce.R_ZKK(1e4, 1e4, g, E, [c_i.f_vs_T_KK(), [[]]])
        n = [[np.ones(158), np.ones(1)]] * 2000
        for result in [up, cd.R_XZKK(T, up, g, E), se.R_XZKK(T, [c_i.f_KK(), np.zeros((1, 1))], g, E),
                       pe.R_XZKK(T, g, E, A, sun, np.array([0.0, 1.0])),
                       [up_T, A, cd.R_ZKK(1e4, up_T, g, E), pe.R_ZKK(g, E, A, sun, 1.0)],
                       [quoral.thermodynamics.cooling_function.Lambda_ZX(np.ones(2000), n, [up[0]] * 2000, E),
                        quoral.thermodynamics.heating_rate.H_ZX(np.ones(2000), n, [up[0]] * 2000, E),
                        quoral.thermodynamics.cooling_rate.L_ZX(np.ones(2000), n, [up[0]] * 2000, E),
                        quoral.population.boltzmann_distribution.n_ZK(1e4, [np.ones(2000)], [np.zeros(2000)])]]:
            print(len(result), sorted({(multiarray.get_handler_name(r), r.flags.owndata, r.flags.writeable,
                                        r.flags.f_contiguous, r.shape) for entries in result for r in entries}))
    """)
    pairs = "[('counting', True, True, True, (1, 1)), ('counting', True, True, True, (158, 158))]"
    assert out.splitlines() == [f"2 {pairs}"] * 4 + [f"4 {pairs}", "4 [('counting', True, True, True, (2000,))]"]


def test_a_refused_call_frees_the_result_allocated_for_it():
    # A kernel that refuses its arguments after NumPy allocated its result leaves nothing live.
    # (Every argument is made beforehand: an array the handler frees while the refusal is
    # pending would run its Python code with an error set.)
    out = with_handler("""
        from quoral.element import c_i
        H = np.ones(10**5)
        f, g, E = c_i.f_KK().copy(), c_i.g_K(), c_i.E_K()
        f[0, 1] = -1.0
        T = np.full(30, 1e4)
        T[-1] = -1.0
        up = [[np.zeros((158, 158))]] * 30
        for call, size in [(lambda: quoral.math.voigt_profile.V_E(H, -1.0), 8 * 10**5),
                           (lambda: quoral.transition.spontaneous_emission.R_KK(f, g, E), 8 * 158**2),
                           (lambda: quoral.transition.collisional_deexcitation.R_XZKK(T, up, [g], [E]), 8 * 158**2)]:
            allocated, kept = sizes.count(size), list(live.values()).count(size)
            for _ in range(20):
                try:
                    call()
                except ValueError:
                    pass
            print(sizes.count(size) - allocated, list(live.values()).count(size) - kept)
    """)
    assert out.split() == ["20", "0", "20", "0", "600", "0"]


def test_a_wide_form_with_a_short_argument_allocates_no_entry_before_refusing():
    # fault: the entries were allocated for every point of x_X before the kernel refused a list
    # or vector that has fewer points (a million points and one density: gigabytes first)
    out = with_handler("""
        from quoral.transition import collisional_excitation as ce, photoionization as pi
        from quoral.population import balance_equation as be, saha_ionization_equation as saha
        # (Every argument is made beforehand, as above.)
        X, K = 3000, 40
        g, E, none = [np.ones(K)], [np.linspace(0.0, 1.0, K)], [[np.zeros((2, 0))] * K] * K
        n, R, r = [[np.ones(K)]] * 2, [[np.zeros((K, K))]] * 2, [[np.zeros(K)]] * 2
        sigma = [[np.array([[1e15, 2e15], [1e-18, 1e-18]])] * K, []]
        sun = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
        ones, two, empty, tables = np.ones(X), np.ones(2), np.array([]), [none]
        calls = [lambda: ce.R_XZKK(ones, two, g, E, tables),
                 lambda: pi.R_XZK(ones, sigma, sun, two),
                 lambda: saha.n_XZK(n, ones, ones, empty, [], []),
                 lambda: be.n_t_plus_Delta_t_XZK(ones, n, R, R, r, r, 1.0),
                 lambda: quoral.thermodynamics.cooling_function.Lambda_ZX(ones, n, R, E)]
        for call, size in zip(calls, [8 * K * K, 8 * K, 8 * K, 8 * K, 8 * X]):
            before = sizes.count(size)
            try:
                call()
            except ValueError as e:
                print(sizes.count(size) - before, str(e).split(",")[0])
    """)
    assert out.splitlines() == ["0 N_e_X has 2 entries", "0 tau_X has 2 entries", "0 n_XZK has 2 entries",
                                "0 n_t_XZK has 2 entries", "0 n_XZK has 2 entries"]


@pytest.mark.parametrize("call", [
    lambda K: quoral.transition.spontaneous_emission.R_KK(np.zeros((2, 2)), np.ones(K), np.zeros(K)),
    lambda K: quoral.transition.collisional_deexcitation.R_KK(1e4, np.zeros((2, 2)), np.ones(K), np.zeros(K)),
    lambda K: quoral.transition.collisional_excitation.R_KK(1e4, 1.0, np.ones(K), np.zeros(K), [[np.zeros((2, 0))] * 2]),
    lambda K: quoral.transition.photoexcitation_lorentz.R_KK(np.ones(K), np.zeros(K), np.zeros((2, 2)),
                                                             quoral.spectrum.sun_dravel.F_lambda_vs_lambda(), 0.0),
    lambda K: quoral.population.balance_equation.S_KK([np.zeros((K, 1))], [np.zeros((K, 1))], [np.zeros(K)], []),
    lambda K: quoral.transition.spontaneous_emission.R_XZKK(np.ones(3), [np.zeros((2, 2))], [np.ones(K)], [np.zeros(K)]),
    lambda K: quoral.transition.collisional_deexcitation.R_XZKK(np.ones(3), [[np.zeros((2, 2))]] * 3, [np.ones(K)],
                                                               [np.zeros(K)]),
    lambda K: quoral.transition.collisional_excitation.R_XZKK(np.ones(3), np.ones(3), [np.ones(K)], [np.zeros(K)],
                                                             [[[np.zeros((2, 0))] * 2]]),
    lambda K: quoral.transition.photoexcitation_lorentz.R_XZKK(np.ones(3), [np.ones(K)], [np.zeros(K)],
                                                               [np.zeros((2, 2))],
                                                               quoral.spectrum.sun_dravel.F_lambda_vs_lambda(),
                                                               np.zeros(3)),
    lambda K: quoral.transition.spontaneous_emission.R_ZKK([np.zeros((2, 2))], [np.ones(K)], [np.zeros(K)]),
    lambda K: quoral.transition.collisional_excitation.R_ZKK(1.0, 1.0, [np.ones(K)], [np.zeros(K)],
                                                            [[[np.zeros((2, 0))] * 2]]),
], ids=["spontaneous_emission", "collisional_deexcitation", "collisional_excitation", "photoexcitation_lorentz",
        "S_KK", "spontaneous_emission_X", "collisional_deexcitation_X", "collisional_excitation_X",
        "photoexcitation_lorentz_X", "spontaneous_emission_Z", "collisional_excitation_Z"])
def test_a_result_sized_from_a_wrong_argument_is_not_allocated_first(call):
    # A K x K result is not allocated for the K of an argument that the rates cannot match: the
    # kernel's refusal, not a MemoryError for K^2 = 1e12 doubles.
    with pytest.raises(ValueError, match="needed|square matrix expected"):
        call(10**6)


def huge_page_hint(a):
    """Whether the mapping that holds the middle of a's buffer carries the huge-page hint (VmFlags
    "hg" in /proc/self/smaps)."""
    middle, inside = a.ctypes.data + a.nbytes // 2, False
    with open("/proc/self/smaps") as f:
        for line in f:
            head = line.split()[0]
            if re.fullmatch(r"[0-9a-f]+-[0-9a-f]+", head):
                low, high = (int(x, 16) for x in head.split("-"))
                inside = low <= middle < high
            elif inside and line.startswith("VmFlags:"):
                return "hg" in line.split()[1:]
    raise AssertionError("no mapping holds the buffer")


@pytest.mark.skipif(not os.path.exists("/proc/self/smaps"), reason="reads Linux's memory map")
def test_a_large_result_gets_the_huge_page_hint_numpy_gives_its_own_arrays():
    # fault: a result of 4 MiB and more, allocated by Eigen, missed NumPy's transparent-huge-page
    # hint, and each call faulted in its pages one by one where NumPy's own call did not
    H = np.linspace(0.0, 1.0, 10**6)
    assert huge_page_hint(quoral.math.voigt_profile.V_E(H, 0.5)) == huge_page_hint(np.divide(H, 0.5))


# ---------------------------------------------------------------------------------------------
# Calls by position and by keyword
# A call whose arguments are all floats, ints or float64 ndarrays, given by position, skips
# pybind11's dispatch; any other call takes it. Both must give the same bits and the same errors.

SCALAR_SAMPLES = {
    "optics.natural_line_width.Delta_nu_L": [(6.3e8,)],
    "transition.collisional_deexcitation.R_x_z_ji": [(1e4, 1e-8, 2.0, 8.0, 10.2)],
    "transition.spontaneous_emission.R_ji": [(0.4, 2.0, 8.0, 10.2)],
}
ALL_SAMPLES = {**{name: list(args) for name, args in SAMPLES.items()}, **SCALAR_SAMPLES}
FUNCTIONS = public_functions()


def parameter_names(function):
    return [p.partition(":")[0] for p in parameters(function)]


def refused_variants(args):
    """The arguments with every float negated, then with every float64 array's entries NaN: most
    kernels refuse one or the other (a negative temperature or density, an unordered table)."""
    def nan(a):
        return np.full_like(a, np.nan) if isinstance(a, np.ndarray) and a.dtype == np.float64 and a.size else a
    return [tuple(-a if type(a) is float else a for a in args), tuple(nan(a) for a in args)]


@pytest.mark.parametrize("name", sorted(ALL_SAMPLES))
def test_calls_by_position_and_by_keyword_give_the_same_outcome(name):
    function, names = FUNCTIONS[name], parameter_names(FUNCTIONS[name])
    for args in ALL_SAMPLES[name]:
        for given in [args] + refused_variants(args):
            by_position = call_outcome(function, given)
            by_keyword = call_outcome(lambda *a: function(**dict(zip(names, a))), given)
            assert same(by_position, by_keyword), (given, by_position, by_keyword)
            if by_position[0] == "result" and isinstance(by_position[1], np.ndarray):
                assert by_position[1].flags.writeable and by_position[1].flags.owndata


def test_calls_by_position_hold_no_reference_to_their_arguments_or_results():
    from quoral.transition import photoionization as pi
    sigma, spectrum, tau = np.array([[1e15, 2e15], [1e-18, 1e-18]]), np.array([[100.0, 400.0], [1.0, 1.0]]), 0.25
    n_K, R_KK, E_K = np.array([0.7, 0.3]), np.array([[0.0, 1.0], [2.0, 0.0]]), np.array([0.0, 10.2])
    calls = [(pi.R_ik, (sigma, spectrum, tau)), (quoral.thermodynamics.cooling_function.Lambda, (n_K, R_KK, E_K)),
             (quoral.optics.natural_line_width.Delta_nu_L, (tau,)),
             (quoral.population.boltzmann_distribution.n_K, (1e4, n_K, E_K)),
             (pi.R_ik, (sigma, spectrum.T, tau))]  # refused: the call goes on to pybind11's dispatch
    for function, args in calls:
        before = [sys.getrefcount(a) for a in args]
        results = [call_outcome(function, args) for _ in range(1000)]
        assert [sys.getrefcount(a) for a in args] == before
        if results[0][0] == "result" and isinstance(results[0][1], np.ndarray):
            held = sys.getrefcount(results[0][1])  # outside the assert, which holds what it shows
            assert held == 2


def test_functions_are_builtins_named_after_their_python_name():
    assert type(interp1d_linear.f).__name__ == "builtin_function_or_method"
    assert interp1d_linear.f.__name__ == "f" and trapezoid.F_dx.__name__ == "F_dx"


def test_docstring_is_header_blank_line_docstring():
    doc = trapezoid.F_dx.__doc__
    header, blank, rest = doc.split("\n", 2)
    assert header.startswith("F_dx(y_X: ") and header.endswith(") -> float")
    assert blank == ""
    assert rest.startswith("Trapezoidal integration.\n\n:param y_X: Input array.\n")


# ---------------------------------------------------------------------------------------------
# Lists (std::vector) and matrices, through the Boltzmann populations and the balance generator

G_STAGES = [np.array([2.0, 6.0]), np.array([1.0])]
E_STAGES = [np.array([0.0, 1.0]), np.array([0.0])]


def n_ZK(g_ZK, E_ZK):
    return quoral.population.boltzmann_distribution.n_ZK(5000.0, g_ZK, E_ZK)


@pytest.mark.parametrize(
    "g_ZK, E_ZK",
    [
        (tuple(G_STAGES), tuple(E_STAGES)),
        ((g for g in G_STAGES), (e for e in E_STAGES)),
        ({0: G_STAGES[0], 1: G_STAGES[1]}.values(), map(list, E_STAGES)),
        ([[2, 6], [1]], [[0, 1], [0]]),
    ],
    ids=["tuple", "generator", "dict_view_and_map", "nested_int_lists"],
)
def test_list_accepted_forms(g_ZK, E_ZK):
    reference = n_ZK(G_STAGES, E_STAGES)
    got = n_ZK(g_ZK, E_ZK)
    assert type(got) is list and len(got) == 2
    assert all(a.dtype == np.float64 and a.flags.writeable for a in got)
    assert all(np.array_equal(a, b) for a, b in zip(got, reference))


@pytest.mark.parametrize(
    "g_ZK, E_ZK",
    [
        ({(2.0, 6.0)}, [[0.0, 1.0]]),
        (frozenset({(2.0, 6.0)}), zip([0.0], [1.0])),
        (np.array([[2.0, 6.0]]), [[0.0, 1.0]]),  # along the first axis
    ],
    ids=["set", "frozenset_and_zip", "array_rows"],
)
def test_list_accepted_iterables(g_ZK, E_ZK):
    assert np.array_equal(n_ZK(g_ZK, E_ZK)[0], n_ZK([[2.0, 6.0]], [[0.0, 1.0]])[0])


@pytest.mark.parametrize("g_ZK", ["ab", b"ab", iter([[2.0, 6.0]]), 3.0, None, [[2.0, 6.0], "x"]],
                         ids=["str", "bytes", "list_iterator", "float", "none", "bad_element"])
def test_list_refused_forms(g_ZK):
    with pytest.raises(TypeError):
        n_ZK(g_ZK, [[0.0, 1.0], [0.0]])


def test_matrix_in_and_out():
    Q_KK = quoral.population.balance_equation.Q_KK
    S = np.array([[0.0, 1.0], [2.0, 0.0]])
    Q = Q_KK(S)
    assert Q.shape == (2, 2) and Q.dtype == np.float64 and Q.flags.f_contiguous and Q.flags.writeable
    assert np.array_equal(Q_KK(np.ascontiguousarray(S[::-1, ::-1])[::-1, ::-1]), Q)  # strided input
    # a one-dimensional input of length n is an n x 1 matrix
    assert np.array_equal(Q_KK(np.array([5.0])), Q_KK([[5.0]]))
    with pytest.raises(TypeError):
        Q_KK(np.zeros((2, 2, 2)))


# ---------------------------------------------------------------------------------------------
# Layouts and kinds of float64 input

def test_inputs_are_not_written():
    rng = np.random.default_rng(4)
    R = [rng.random((5, 5)), rng.random((1, 1))]
    r = [rng.random(5), rng.random(1)]
    n = [rng.random(5), rng.random(1)]
    before = [a.copy() for a in n + R + r]
    for a in n + R + r:
        a.flags.writeable = False  # a write would raise, or fault on a view
    quoral.population.balance_equation.n_t_plus_Delta_t_ZK(n, R, R, r, r, 2.0)
    assert all(np.array_equal(a, b) for a, b in zip(n + R + r, before))


class FreshArrays:
    """A sequence that builds a new array on every access, held by nobody but the caller."""

    def __init__(self, arrays):
        self.arrays = arrays

    def __len__(self):
        return len(self.arrays)

    def __getitem__(self, i):
        return np.array(self.arrays[i], dtype=float, copy=True)


def test_lists_read_in_place_give_the_copied_result():
    # Entries of list arguments are read in place where their layout allows: every layout,
    # integer entries, and entries that live only as long as the call holds them.
    rng = np.random.default_rng(5)
    R = [rng.integers(0, 9, (5, 5)), rng.integers(0, 9, (3, 3))]
    r = [rng.integers(0, 9, 5), rng.integers(0, 9, 3)]
    n = [rng.integers(1, 9, 5), rng.integers(1, 9, 3)]
    be = quoral.population.balance_equation
    as_float = [[np.array(a, dtype=float) for a in list_] for list_ in (n, R, R, r, r)]
    # nested Python lists take the converting copy, arrays the view
    want = be.n_t_plus_Delta_t_ZK(*[[a.tolist() for a in list_] for list_ in as_float], 2.0)
    fortran = [[np.asfortranarray(a) for a in list_] for list_ in as_float]
    for args in ((n, R, R, r, r), as_float, fortran, [FreshArrays(list_) for list_ in as_float]):
        got = be.n_t_plus_Delta_t_ZK(*args, 2.0)
        assert all(a.tobytes() == b.tobytes() for a, b in zip(got, want))
        assert not any(np.shares_memory(a, b) for a in got for list_ in args for b in list_
                       if isinstance(b, np.ndarray))
    got = be.n_t_plus_Delta_t_XZK(np.zeros(3), [n] * 3, [R] * 3, [FreshArrays(as_float[2])] * 3, [r] * 3,
                                  [as_float[4]] * 3, 2.0)
    assert all(a.tobytes() == b.tobytes() for point in got for a, b in zip(point, want))
    assert be.S_KK(R, R, r, r).tobytes() == be.S_KK(*as_float[1:]).tobytes()
    assert be.p_K(FreshArrays(as_float[0])).tobytes() == be.p_K(n).tobytes()


def test_lists_of_arrays_with_other_entries_give_the_result_of_their_float64_copies():
    # A list of float64 arrays is read without pybind11's iterator; an entry of another kind (a
    # list, ints, another byte order, an array of a shape only the copying conversion takes)
    # anywhere in it, or in any inner list, sends the whole argument back to the sequence path.
    rng = np.random.default_rng(7)
    X, K = 4, 3
    n = [[rng.random(K)] for _ in range(X)]
    R = [[rng.random((K, K))] for _ in range(X)]
    r = [[rng.random(K)] for _ in range(X)]
    be = quoral.population.balance_equation
    want = be.n_t_plus_Delta_t_XZK(np.zeros(X), n, R, R, r, r, 2.0)
    others = [lambda a: a.tolist(), lambda a: a.astype(">f8"), lambda a: np.round(a * 9).astype(np.int64) / 9,
              lambda a: a.reshape(1, -1) if a.ndim == 1 else a]
    for point in (0, X - 1):
        for other in others:
            R_other = [[other(R[x][0]) if x == point else R[x][0]] for x in range(X)]
            r_other = [[other(r[x][0]) if x == point else r[x][0]] for x in range(X)]
            ref_R = [[np.array(e, dtype=float).reshape(K, K)] for (e,) in R_other]
            ref_r = [[np.array(e, dtype=float).reshape(K)] for (e,) in r_other]
            try:
                got = be.n_t_plus_Delta_t_XZK(np.zeros(X), n, R_other, R_other, r_other, r_other, 2.0)
            except TypeError as error:  # a shape only the copying conversion could take: named
                assert "its entry [" in str(error)
                continue
            ref = be.n_t_plus_Delta_t_XZK(np.zeros(X), n, ref_R, ref_R, ref_r, ref_r, 2.0)
            assert same_bits(got, ref)
    assert same_bits(be.n_t_plus_Delta_t_XZK(np.zeros(X), n, R, R, r, r, 2.0), want)


@pytest.mark.parametrize("form", ["H_X", "L_X", "Lambda_X", "H_ZX", "L_ZX", "Lambda_ZX"])
def test_thermodynamic_lists_read_in_place_give_the_copied_result(form):
    # Views in every layout against nested Python lists, which take the converting copy.
    rng = np.random.default_rng(6)
    module = {"H": quoral.thermodynamics.heating_rate, "L": quoral.thermodynamics.cooling_rate,
              "Lambda": quoral.thermodynamics.cooling_function}[form.split("_")[0]]
    call = getattr(module, form)
    X, K = 4, 6
    R = rng.random((X, 2, K, K)) * 1e-3
    n = rng.random((X, 2, K))
    E = [np.linspace(0.0, 3.0, K)] * 2
    if form.endswith("ZX"):
        want = call(np.zeros(X), n.tolist(), R.tolist(), E)
        kinds = [(n, R), (n, np.asfortranarray(R.transpose(2, 3, 0, 1)).transpose(2, 3, 0, 1)),
                 (np.flip(np.flip(n).copy()), np.flip(np.flip(R).copy())),  # negative strides: copies
                 ([FreshArrays(n_x) for n_x in n], [[np.asfortranarray(a) for a in R_x] for R_x in R])]
        for n_in, R_in in kinds:
            got = call(np.zeros(X), n_in, R_in, E)
            assert all(a.tobytes() == b.tobytes() for a, b in zip(got, want))
    else:
        want = call(np.zeros(X), n[:, 0].tolist(), R[:, 0].tolist(), E[0])
        for n_in, R_in in [(n[:, 0], R[:, 0]), (FreshArrays(n[:, 0]), R[:, 0, ::-1, ::-1][:, ::-1, ::-1]),
                           (list(n[:, 0]), [np.asfortranarray(a) for a in R[:, 0]])]:
            assert call(np.zeros(X), n_in, R_in, E[0]).tobytes() == want.tobytes()


@pytest.mark.parametrize("module", ["radiative_recombination", "three_body_recombination"])
def test_recombination_lists_read_in_place_give_the_copied_result(module):
    # Views of stacked, strided and short-lived rate vectors against nested Python lists.
    call = getattr(quoral.transition, module).R_XZK
    rng = np.random.default_rng(8)
    X, K = 5, 4
    R = rng.random((X, 2, K)) * 1e-3
    T_X = np.linspace(5e3, 2e4, X)
    g_ZK, E_ZK, I_Z = [np.array([2.0, 4.0, 6.0, 2.0]), np.ones(K)], [np.linspace(0.0, 2.0, K), np.zeros(K)], [11.3, 0.0]
    want = call(R.tolist(), T_X, I_Z, g_ZK, E_ZK)
    big = np.zeros((X, 2, 3 * K))
    big[:, :, ::3] = R
    for R_in in (R, big[:, :, ::3], [FreshArrays(R_x) for R_x in R], [list(R_x) for R_x in R]):
        got = call(R_in, T_X, I_Z, g_ZK, E_ZK)
        assert all(a.tobytes() == b.tobytes() for g, w in zip(got, want) for a, b in zip(g, w))
    assert all(a.tobytes() == b.tobytes() for a, b in zip(getattr(quoral.transition, module).R_ZK(
        FreshArrays(R[0]), T_X[0], I_Z, g_ZK, E_ZK), want[0]))


COMPLEX = [np.array([0.0, 1.0 + 1.0j]), np.array([0.0, 1.0], dtype=np.complex64), [0.0, 1.0 + 0.0j],
           np.array([0.0, 1.0 + 1.0j], dtype=np.clongdouble)]


@pytest.mark.parametrize("value", COMPLEX, ids=["complex128", "complex64_real_values", "list", "clongdouble"])
def test_complex_arrays_are_refused(value):
    # The imaginary part was dropped in silence; the refusal then named no argument.
    calls = [
        ("x_Y", lambda: interp1d_linear.f(value, Y_Y[:2], 0.5)),
        ("x_X", lambda: interp1d_linear.f_X(X_Y[:2], Y_Y[:2], value)),
        ("g_ZK", lambda: quoral.population.boltzmann_distribution.n_ZK(5000.0, [value], [np.zeros(2)])),
        ("S_KK", lambda: quoral.population.balance_equation.Q_KK(np.outer(value, value))),
        ("f_vs_T", lambda: quoral.transition.collisional_excitation.R_ij(2e4, 1e10, 2.0, 3.0, np.vstack([value, value]))),
        ("x", lambda: interp1d_linear.f(X_Y[:2], Y_Y[:2], np.asarray(value)[1])),
        ("x", lambda: interp1d_linear.f(x_Y=X_Y[:2], y_Y=Y_Y[:2], x=complex(np.asarray(value)[1]))),
    ]
    for name, call in calls:
        with pytest.raises(TypeError, match=f"incompatible function arguments: argument '{name}' is complex"):
            call()


def test_a_masked_array_without_masked_entries_is_read_as_its_data():
    # fault: a masked array's mask was dropped in silence (its refusal is among the refused arguments)
    n_ZK = quoral.population.boltzmann_distribution.n_ZK
    g, E = np.array([[2.0, 4.0, 6.0], [1.0, 3.0, 5.0]]), [np.array([0.0, 1.0, 2.5])] * 2
    want = n_ZK(8000.0, list(g), E)
    for g_in in (np.ma.masked_array(g), np.ma.masked_array(g, mask=np.zeros(g.shape, bool)),
                 [np.ma.masked_array(g[0]), np.ma.masked_array(g[1].astype(np.float32), mask=[0, 0, 0])],
                 np.ma.masked_array(np.broadcast_to(g[:1], g.shape)[:, ::-1][:, ::-1], mask=False)):
        assert same_bits(n_ZK(8000.0, g_in, E), n_ZK(8000.0, list(np.asarray(g_in)), E))
    assert same_bits(n_ZK(8000.0, np.ma.masked_array(g), E), want)
    assert trapezoid.F_dx(np.ma.masked_array([1.0, 2.0, 4.0], mask=[False] * 3), 1.0) == 4.5


@pytest.mark.parametrize("kind", [np.int8, np.uint64, np.bool_, np.float16, np.float32, np.longdouble])
def test_real_kinds_stay_accepted(kind):
    x = np.array([0, 1, 1], dtype=kind)[:2]
    assert interp1d_linear.f(x, np.array([0.0, 2.0]), 0.5) == 1.0
