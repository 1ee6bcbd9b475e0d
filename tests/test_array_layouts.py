"""Every array argument of every function, in every layout NumPy makes, gives the bits its
contiguous float64 copy gives: a view read in place must walk the caller's strides (a broadcast's
zero stride included), and a copy must hold the same values. The functions and their array
arguments come from the module itself; only the valid sample arguments are written here."""
import os
import re
import types

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

import quoral
from quoral.math import trapezoid, voigt_profile
from quoral.population import balance_equation as be
from quoral.population import boltzmann_distribution as bd
from quoral.population import saha_ionization_equation as saha
from quoral.transition import collisional_excitation as ce
from quoral.transition import spontaneous_emission as se

# --- what the module takes ------------------------------------------------------------------------

KINDS = {'"[m, 1]"': "vector", '"[m, n]"': "matrix", '"[2, n]"': "table"}


def split_top(text):
    """The comma-separated parts of `text` outside brackets."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += c == "["
        depth -= c == "]"
        if c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    return parts + [text[start:].strip()] if text.strip() else parts


def parameters(function):
    """["name: annotation", ...]: the parameters in the signature line of the docstring."""
    signature = function.__doc__.split("\n", 1)[0]
    return split_top(signature[signature.index("(") + 1:signature.rindex(") ->")])


def array_arguments(function):
    """[(position, name, kind, depth)] of every array parameter in the signature line of the
    docstring: kind "vector", "matrix" or "table", depth the nesting of sequences around it."""
    found = []
    for i, param in enumerate(parameters(function)):
        name, _, annotation = param.partition(": ")
        if "ArrayLike" in annotation:
            kind = KINDS[re.search(r'"\[[^]]*\]"', annotation).group()]
            found.append((i, name, kind, annotation.count("collections.abc.Sequence[")))
    return found


def public_functions(module=quoral, prefix=""):
    """{"math.trapezoid.F_dx": function} for every function of the module tree."""
    found = {}
    for name in dir(module):
        value = getattr(module, name)
        if isinstance(value, types.ModuleType) and value.__name__.startswith("quoral"):
            found.update(public_functions(value, prefix + name + "."))
        elif isinstance(value, types.BuiltinFunctionType):
            found[prefix + name] = value
    return found


ARRAY_FUNCTIONS = {name: f for name, f in public_functions().items() if array_arguments(f)}


# --- valid sample arguments, small ----------------------------------------------------------------

def samples():
    """{name: [arguments, ...]}: valid arguments of every function that takes an array. Stages
    of one size, so that the lists also stack into one array."""
    rng = np.random.default_rng(50)
    x_Y = np.sort(rng.uniform(1.0, 100.0, 12))
    y_Y, points = rng.uniform(1.0, 100.0, 12), rng.uniform(0.5, 110.0, 9)
    u = np.linspace(-6.0, 6.0, 11)
    X = 3
    x_X, T_X, N_e_X, tau_X = np.zeros(X), np.array([5e3, 9e3, 2e4]), np.array([1e8, 1e9, 1e12]), rng.uniform(0, 2, X)
    # two stages of three terms
    g_ZK = [np.array([2.0, 4.0, 6.0]), np.array([1.0, 3.0, 5.0])]
    E_ZK = [np.array([0.0, 1.1, 2.5]), np.array([0.0, 0.7, 1.9])]
    I_Z = np.array([11.3, 24.4])
    f_ZKK = [np.triu(rng.uniform(0.1, 1.0, (3, 3)), 1) for _ in range(2)]
    A_ZKK = [se.R_KK(f, g, E) for f, g, E in zip(f_ZKK, g_ZK, E_ZK)]
    n_XZK = [[rng.uniform(0.1, 1.0, 3) for _ in range(2)] for _ in range(X)]
    R_XZKK = [[rng.uniform(0.0, 10.0, (3, 3)) for _ in range(2)] for _ in range(X)]
    R_ij = [np.triu(rng.uniform(0, 10, (3, 3)), 1) for _ in range(2)]
    R_ji = [np.tril(rng.uniform(0, 10, (3, 3)), -1) for _ in range(2)]
    R_ik, R_ki = [rng.uniform(0, 10, 3), np.array([])], [rng.uniform(0, 10, 3), np.array([])]
    S = be.S_KK(R_ij, R_ji, R_ik, R_ki)
    Q = be.Q_KK(S)
    # tables: a spectrum, cross-sections, collision strengths
    lam = np.sort(rng.uniform(50, 2000, 30))
    F = np.array([lam, rng.uniform(1e-4, 1e-2, lam.size)])
    nu = np.sort(rng.uniform(1e15, 4e15, 20))
    sigma_K = [np.array([nu, rng.uniform(1e-19, 1e-17, nu.size)]) for _ in range(3)]
    v = np.sort(rng.uniform(1.0, 3e3, 15))
    sigma_v_K = [np.array([v, rng.uniform(1e-17, 1e-16, v.size)]) for _ in range(3)]
    f_v = np.array([np.linspace(1.0, 3e3, 20), rng.uniform(1e-4, 1e-3, 20)])
    v_K = rng.uniform(1.0, 500.0, 3)
    T = np.geomspace(3e3, 3e5, 6)
    empty = np.zeros((2, 0))
    f_vs_T_ZKK = [[[np.array([T, rng.uniform(0.1, 3.0, T.size)]) if j > i else empty for j in range(3)]
                   for i in range(3)] for _ in range(2)]
    up_ZKK = [ce.R_KK(1e4, 1e10, g, E, f) for g, E, f in zip(g_ZK, E_ZK, f_vs_T_ZKK)]
    T_Y = np.geomspace(1e3, 1e8, 12)
    Lambda_vs_T = np.vstack([T_Y, 50.0 + rng.random(12) * 100.0, rng.random(12)])
    n_XK, R_XKK = [n[0] for n in n_XZK], [R[0] for R in R_XZKK]
    H = rng.uniform(0.0, 5.0, 10)
    lya_nu, lya_A = 2.99792458e10 / 1215.67e-8, 6.2649e8
    table = {
        "math.cauchy_lorentz_distribution.P_X": (u, 0.5, 1.3),
        "math.normal_distribution.P_X": (u, 0.5, 1.3),
        "math.maxwell_boltzmann_distribution.P_v_X": (rng.uniform(-3e6, 3e6, 10), rng.uniform(1e3, 3e4, 10),
                                                      1.6735575e-24 / 1.602176634e-12),
        "math.trapezoid.F": (y_Y, x_Y),
        "math.trapezoid.F_dx": (y_Y, 0.25),
        "math.voigt_function.H_X": (u, 0.5, 200),
        "math.voigt_function_tasitsiomi.H_X": (u, 1e-3),
        "math.voigt_profile.V_E": (y_Y, 0.7),
        "optics.absorption_coefficient.alpha_nu_E": (3.0, 6.0, 2.0, lya_nu, lya_A, H),
        "optics.absorption_coefficient.alpha_nu_XE": (rng.uniform(0, 100, 4), 6.0, 2.0, lya_nu, lya_A, H),
        "optics.doppler_line_width.Delta_nu_D_X": (T_X, 1.7, 2.3e15),
        "optics.optical_depth.tau": (x_Y, y_Y),
        "optics.optical_depth.tau_E": (x_Y, rng.uniform(0, 50, (x_Y.size, 4))),
        "population.balance_equation.Q_KK": (S,),
        "population.balance_equation.P_KK": (Q, 0.7),
        "population.balance_equation.p_t_plus_Delta_t_K": (be.p_K(n_XZK[0]), be.P_KK(Q, 0.7)),
        "population.balance_equation.p_K": (n_XZK[0],),
        "population.balance_equation.S_KK": (R_ij, R_ji, R_ik, R_ki),
        "population.balance_equation.n_t_plus_Delta_t_ZK": (n_XZK[0], R_ij, R_ji, R_ik, R_ki, 2.0),
        "population.balance_equation.n_t_plus_Delta_t_XZK": (x_X, n_XZK, [R_ij] * X, [R_ji] * X, [R_ik] * X,
                                                             [R_ki] * X, 2.0),
        "population.boltzmann_distribution.n_K": (7e3, g_ZK[0], E_ZK[0]),
        "population.boltzmann_distribution.n_ZK": (7e3, g_ZK, E_ZK),
        "population.boltzmann_distribution.n_XZK": (T_X, g_ZK, E_ZK),
        "population.saha_ionization_equation.Sigma_Z": (7e3, g_ZK, E_ZK),
        "population.saha_ionization_equation.Phi_Z": (7e3, I_Z, g_ZK, E_ZK),
        "population.saha_ionization_equation.Pi_Z": (7e3, 1e9, I_Z, g_ZK, E_ZK),
        "population.saha_ionization_equation.Sigma_Pi": (7e3, 1e9, I_Z, g_ZK, E_ZK),
        "population.saha_ionization_equation.N_Z": (7e3, 1e9, I_Z, g_ZK, E_ZK),
        "population.saha_ionization_equation.n_ZK": (n_XZK[0], 7e3, 1e9, I_Z, g_ZK, E_ZK),
        "population.saha_ionization_equation.n_XZK": (n_XZK, T_X, N_e_X, I_Z, g_ZK, E_ZK),
        "thermodynamics.cooling_rate_approximation.L_X": (Lambda_vs_T, np.geomspace(5e2, 2e8, 9),
                                                          rng.random(9) * 100.0, rng.random(9) * 100.0),
        "transition.spontaneous_emission.R_KK": (f_ZKK[0], g_ZK[0], E_ZK[0]),
        "transition.spontaneous_emission.R_ZKK": (f_ZKK, g_ZK, E_ZK),
        "transition.spontaneous_emission.R_XZKK": (x_X, f_ZKK, g_ZK, E_ZK),
        "transition.photoexcitation_lorentz.R_ij": (2.0, 6.0, 2.5, A_ZKK[0][2, 0], F, 0.3),
        "transition.photoexcitation_lorentz.R_KK": (g_ZK[0], E_ZK[0], A_ZKK[0], F, 0.3),
        "transition.photoexcitation_lorentz.R_ZKK": (g_ZK, E_ZK, A_ZKK, F, 0.3),
        "transition.photoexcitation_lorentz.R_XZKK": (x_X, g_ZK, E_ZK, A_ZKK, F, tau_X),
        "transition.collisional_excitation.R_ij": (2e4, 1e10, 2.0, 2.5, f_vs_T_ZKK[0][0][2]),
        "transition.collisional_excitation.R_KK": (2e4, 1e10, g_ZK[0], E_ZK[0], f_vs_T_ZKK[0]),
        "transition.collisional_excitation.R_ZKK": (2e4, 1e10, g_ZK, E_ZK, f_vs_T_ZKK),
        "transition.collisional_excitation.R_XZKK": (T_X, N_e_X, g_ZK, E_ZK, f_vs_T_ZKK),
        "transition.collisional_deexcitation.R_KK": (1e4, up_ZKK[0], g_ZK[0], E_ZK[0]),
        "transition.collisional_deexcitation.R_ZKK": (1e4, up_ZKK, g_ZK, E_ZK),
        "transition.collisional_deexcitation.R_XZKK": (T_X, [up_ZKK, [2 * up for up in up_ZKK], up_ZKK], g_ZK, E_ZK),
        "transition.photoionization.R_ik": (sigma_K[0], F, 0.2),
        "transition.photoionization.R_K": (sigma_K, F, 0.2),
        "transition.photoionization.R_ZK": ([sigma_K, sigma_K], F, 0.2),
        "transition.photoionization.R_XZK": (x_X, [sigma_K, sigma_K], F, tau_X),
        "transition.collisional_ionization.R_ik": (sigma_v_K[0], f_v, v_K[0], 1e10),
        "transition.collisional_ionization.R_K": (sigma_v_K, f_v, v_K, 1e10),
        "transition.collisional_ionization.R_ZK": ([sigma_v_K, sigma_v_K], f_v, [v_K, v_K], 1e10),
        "transition.collisional_ionization.R_XZK": ([sigma_v_K, sigma_v_K], f_v, [v_K, v_K], N_e_X),
        "transition.radiative_recombination.R_ZK": (n_XZK[0], 8e3, I_Z, g_ZK, E_ZK),
        "transition.radiative_recombination.R_XZK": (n_XZK, T_X, I_Z, g_ZK, E_ZK),
        "transition.three_body_recombination.R_ZK": (n_XZK[0], 8e3, I_Z, g_ZK, E_ZK),
        "transition.three_body_recombination.R_XZK": (n_XZK, T_X, I_Z, g_ZK, E_ZK),
    }
    for leaf in ("linear", "log10x", "log10y", "log10xy", "nearest"):
        table[f"math.interp1d_{leaf}.f"] = (x_Y, y_Y, 37.5)
        table[f"math.interp1d_{leaf}.f_X"] = (x_Y, y_Y, points)
    for leaf in ("cooling_function.Lambda", "cooling_rate.L", "heating_rate.H"):
        table[f"thermodynamics.{leaf}"] = (n_XK[0], R_XKK[0], E_ZK[0])
        table[f"thermodynamics.{leaf}_X"] = (x_X, n_XK, R_XKK, E_ZK[0])
        table[f"thermodynamics.{leaf}_ZX"] = (x_X, n_XZK, R_XZKK, E_ZK)
    samples = {name: [args] for name, args in table.items()}
    # stages of different sizes, a single-term stage among them; a matrix that is no generator
    n_Z, R_ij_Z, R_ji_Z = [rng.uniform(0, 10, k) for k in (4, 2, 1)], [], []
    for k in (4, 2, 1):
        R_ij_Z.append(np.triu(rng.uniform(0, 10, (k, k)), 1))
        R_ji_Z.append(np.tril(rng.uniform(0, 10, (k, k)), -1))
    R_ik_Z = [rng.uniform(0, 10, 4), rng.uniform(0, 10, 2), np.array([])]
    samples["population.balance_equation.n_t_plus_Delta_t_ZK"].append((n_Z, R_ij_Z, R_ji_Z, R_ik_Z, R_ik_Z, 2.0))
    not_generator = Q.copy()
    not_generator[0, 1] = -3.0
    samples["population.balance_equation.P_KK"].append((not_generator, 0.7))
    g_Z3, E_Z3 = [np.array([1.0, 3.0, 5.0]), np.array([2.0, 4.0]), np.array([1.0])], [np.array([0.0, 0.002, 0.0054]),
                                                                                   np.array([0.0, 0.0079]), np.zeros(1)]
    samples["population.saha_ionization_equation.n_ZK"].append(
        ([np.array([3.0, 2.0, 1.0]), np.array([4.0, 5.0]), np.array([6.0])], 7e3, 1e9, np.array([11.26, 24.38, 47.89]),
         g_Z3, E_Z3))
    return samples


SAMPLES = samples()

# --- layouts --------------------------------------------------------------------------------------
# Each takes a C-contiguous float64 array and the axes whose extent is fixed (the two rows of a
# table), and gives (the array in that layout, the float64 values it holds), or None where it does
# not apply. VALUES_KEPT hold the values they are given.


def padded(a, step):
    """`a` inside a buffer `step` times its size, read with that step (of either sign)."""
    big = np.zeros(tuple(abs(step) * n for n in a.shape))
    view = big[(slice(None, None, step),) * a.ndim]
    view[...] = a
    return view


def transposed(a):
    # a vector as an (n, 1) column (the column axis has stride 0); else the last two axes stored
    # swapped, with room between the columns
    if a.ndim == 1:
        return a[:, None]
    t = np.swapaxes(a, -1, -2)
    big = np.zeros(t.shape[:-1] + (t.shape[-1] + 1,))
    big[..., :-1] = t
    return np.swapaxes(big[..., :-1], -1, -2)


def unaligned(a):
    raw = bytearray(a.size * 8 + 1)
    view = np.frombuffer(raw, np.float64, a.size, 1).reshape(a.shape)
    view[...] = a
    return view


def read_only(a):
    b = a.copy()
    b.flags.writeable = False
    return b


def zero_stride(axis):
    def layout(a, fixed):
        if axis >= a.ndim or a.shape[axis] < 2:
            return None
        b = np.broadcast_to(np.take(a, [a.shape[axis] // 2], axis=axis), a.shape)
        return b, np.ascontiguousarray(b)
    return layout


def entries(n):
    """The first n entries along every axis not fixed, from a view with an odd stride; an axis
    left with one entry has stride 0."""
    def layout(a, fixed):
        index = tuple(slice(None) if k in fixed else slice(0, n) for k in range(a.ndim))
        b = padded(a, -3)[index]
        if n == 1:
            b = as_strided(b, strides=[0 if b.shape[k] == 1 else s for k, s in enumerate(b.strides)], writeable=False)
        return b, np.ascontiguousarray(b)
    return layout


def kept(make):
    return lambda a, fixed: (make(a), a)


VALUES_KEPT = {
    "fortran": lambda a, fixed: (np.asfortranarray(a), a) if a.ndim > 1 else None,
    "transposed": kept(transposed),
    "reversed": kept(lambda a: np.flip(np.flip(a).copy())),
    "step": kept(lambda a: padded(a, 3)),
    "negative_step": kept(lambda a: padded(a, -3)),
    "read_only": kept(read_only),
    "unaligned": kept(unaligned),
    "byte_swapped": kept(lambda a: a.astype(">f8")),
    "list": kept(lambda a: a.tolist()),
}
VALUES_CHANGED = {
    **{f"zero_stride_{k}": zero_stride(k) for k in range(4)},
    "zero_strides": lambda a, fixed: ((b := np.broadcast_to(a.flat[a.size // 2], a.shape)), np.ascontiguousarray(b))
    if a.ndim > 1 and a.size > 1 else None,
    "float32": lambda a, fixed: (a.astype(np.float32), a.astype(np.float32).astype(np.float64)),
    "integer": lambda a, fixed: (np.round(a).astype(np.int64), np.round(a)),
    "0_entries": entries(0),
    "1_entry": entries(1),
}
LAYOUTS = {**VALUES_KEPT, **VALUES_CHANGED}


# --- arguments in a layout ------------------------------------------------------------------------

def stacked(arg):
    """`arg` with every list of arrays of one shape stacked into one array, innermost first."""
    if isinstance(arg, np.ndarray):
        return arg
    parts = [stacked(a) for a in arg]
    if parts and all(isinstance(p, np.ndarray) for p in parts) and len({p.shape for p in parts}) == 1:
        return np.stack(parts)
    return parts


def as_lists(a, axes):
    """An array of entries stacked along `axes` leading axes, as nested lists of the entries."""
    return [as_lists(e, axes - 1) for e in a] if axes > 0 else np.ascontiguousarray(a)


def in_layout(arg, layout, kind, ndim):
    """(arg with each array in `layout`, arg with each array the contiguous float64 copy of what
    that holds, as lists of entries), or None where the layout applies to no array in it. `ndim`
    is the number of dimensions of one entry."""
    if isinstance(arg, np.ndarray):
        fixed = {arg.ndim - 2} if kind == "table" else set()
        laid = LAYOUTS[layout](arg, fixed)
        return None if laid is None else (laid[0], as_lists(laid[1], arg.ndim - ndim))
    laid = [in_layout(a, layout, kind, ndim) for a in arg]
    if all(x is None for x in laid):
        return None
    return ([a if x is None else x[0] for a, x in zip(arg, laid)],
            [as_lists(a, a.ndim - ndim) if x is None and isinstance(a, np.ndarray) else a if x is None else x[1]
             for a, x in zip(arg, laid)])


def outcome(function, args):
    try:
        return "result", function(*args)
    except Exception as error:  # the same refusal on both sides is a pass
        return "raised", type(error), str(error)


def same(a, b):
    """Whether two outcomes are the same: results of the same bits, or the same error."""
    if a[0] != b[0]:
        return False
    return a[1:] == b[1:] if a[0] == "raised" else same_bits(a[1], b[1])


def same_bits(a, b):
    if isinstance(a, (list, tuple)):
        return isinstance(b, (list, tuple)) and len(a) == len(b) and all(same_bits(x, y) for x, y in zip(a, b))
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


def test_every_function_taking_an_array_has_samples():
    assert sorted(SAMPLES) == sorted(ARRAY_FUNCTIONS)


@pytest.mark.parametrize("name", sorted(ARRAY_FUNCTIONS))
def test_every_array_argument_in_every_layout_gives_the_contiguous_result(name):
    # fault: a broadcast argument (a zero stride) was read past its one entry, Eigen taking a
    # stride of 0 for "contiguous"
    function = ARRAY_FUNCTIONS[name]
    wrong = []
    for args in SAMPLES.get(name, []):
        base = outcome(function, args)
        assert base[0] == "result", base
        for position, argument, kind, depth in array_arguments(function):
            ndim = 1 if kind == "vector" else 2
            forms = {"": args[position]}
            if depth > 0 and not isinstance(args[position], np.ndarray):
                stack = stacked(args[position])
                if isinstance(stack, np.ndarray) or any(isinstance(s, np.ndarray) and s.ndim > ndim for s in stack):
                    forms["stacked "] = stack
            for form, arg in forms.items():
                for layout in LAYOUTS:
                    laid = in_layout(arg, layout, kind, ndim)
                    if laid is None:
                        continue
                    given = list(args)
                    given[position] = laid[0]
                    got = outcome(function, given)
                    if layout in VALUES_KEPT:
                        want = base
                    else:
                        given[position] = laid[1]
                        want = outcome(function, given)
                    if not same(got, want):
                        wrong.append(f"{argument} {form}{layout}: {got[:3]} != {want[:3]}")
    assert not wrong, "\n".join(wrong)


def test_a_broadcast_is_read_as_the_values_it_shows():
    # fault: a zero stride was taken for "contiguous" and the kernels read past the one entry
    assert trapezoid.F_dx(np.broadcast_to(1.0, (1000,)), 1.0) == 999.0
    assert trapezoid.F(np.broadcast_to(2.0, (5,)), np.arange(5.0)) == 8.0
    assert np.array_equal(voigt_profile.V_E(np.broadcast_to(1.0, (1000,)), 1.0),
                          np.full(1000, voigt_profile.V_E([1.0], 1.0)[0]))
    T, g_K, E_K = 1e4, np.broadcast_to(2.0, (3,)), np.array([0.0, 1.0, 2.0])
    boltzmann = np.exp(-E_K / (8.617333262e-5 * T))
    np.testing.assert_allclose(bd.n_K(T, g_K, E_K), boltzmann / boltzmann.sum(), rtol=1e-13)


def test_a_view_too_large_to_copy_is_refused_before_anything_is_allocated():
    # fault: a broadcast of 3e9 entries (8 bytes of data) was read past its entry, and its copy
    # would be as large as memory: the process was killed while writing it
    n = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 8 + 1  # a copy larger than memory
    calls = [
        lambda: trapezoid.F_dx(np.broadcast_to(1.0, (n,)), 1.0),
        lambda: trapezoid.F_dx(np.broadcast_to(np.float32(1.0), (n,)), 1.0),  # NumPy's float64 copy
        lambda: be.p_K(np.broadcast_to(1.0, (n // 4, 4))),  # entries copied one by one
        lambda: be.p_K(np.broadcast_to(np.arange(4.0), (n // 4, 4))),  # entries read in place, as many
        lambda: saha.n_XZK(np.broadcast_to(1.0, (n // 8, 2, 4)), [1e4], [1e10], [13.6, 0.0], [[1.0] * 4] * 2,
                           [[0.0] * 4] * 2),
    ]
    for call in calls:
        with pytest.raises(MemoryError, match=r"^reading an array of shape \(.*, more than half of the .* of "
                                              r"memory available$"):
            call()
