"""Element-wise kernels over large arrays against NumPy's function form of the same computation,
in one process, on one thread.

Three ways a caller meets a large array:
- pre-made: the same argument array at every call;
- fresh: a temporary made for the call (`f(x * 1.0)`), timed with the call, as a user's
  expression is;
- interleaved: the same argument, with an array of its size from a NumPy call made (and kept
  until the next round) between two calls, as in a loop that mixes quoral and NumPy.

For each kernel and size, the median time per point of every call, quoral's and NumPy's
alternating in rounds (which goes first alternates too); the ratio quoral / NumPy (goal: at most
1.2); the ratio to one NumPy ufunc over the same data ("floor": the least any NumPy call that
returns an array of that size costs, made in the same rounds); and the minor page faults per
call of each side (counted apart, after the timing).
"""
import os

os.environ["OMP_NUM_THREADS"] = "1"

import resource
import time

import numpy as np

from quoral.math import (cauchy_lorentz_distribution, maxwell_boltzmann_distribution, normal_distribution,
                         voigt_function_tasitsiomi, voigt_profile)
from quoral.optics import absorption_coefficient, doppler_line_width

SIZES = [10_000, 30_000, 100_000, 300_000, 1_000_000, 3_000_000]
SQRT_2PI = 2.5066282746310002
X0, WIDTH, A_TASITSIOMI = 0.5, 0.7, 1e-3
M = 1.6735575e-24 / 1.602176634e-12  # a hydrogen atom, eV s2 cm-2
C_2PIK, C_2K = 0.0005414430173886833, 0.00017234666524
M_I, NU = 1.00784, 2.466e15  # Da, s-1 (Lyman alpha)
G_J, G_I, A_JI, DENSITY = 6.0, 2.0, 6.265e8, 1e3


def line_factor():
    a = A_JI / 6.684587e-14
    a = a * G_J
    a = a / G_I
    a = a * 8.987551787368177e20
    return a / (25.132741228718345 * NU**2.0) * DENSITY


def tasitsiomi_numpy(u, a):
    u2 = np.square(u)
    with np.errstate(divide="ignore", invalid="ignore"):
        z = np.divide(np.subtract(u2, 0.855), np.add(u2, 3.42))
        q = np.multiply(np.multiply(np.multiply(z, np.add(1, np.divide(21, u2))),
                                    np.divide(a, np.multiply(np.pi, np.add(u2, 1)))),
                        np.add(0.1117, np.multiply(z, np.add(4.421, np.multiply(z, np.add(-9.207, np.multiply(5.674, z)))))))
    q[~(z > 0)] = 0
    return np.multiply(1.772453850905516, np.add(q, np.divide(np.exp(np.negative(u2)), 1.772453850905516)))


def arguments(N):
    rng = np.random.default_rng(N)
    x = np.linspace(-3.0, 3.0, N)
    return {"H": np.exp(-(x**2)), "x": x, "u": np.linspace(-9.0, 9.0, N), "v": rng.uniform(-3e6, 3e6, N),
            "T": rng.uniform(1e3, 3e4, N)}


def kernels(args):
    """(name, the array argument, quoral's call, NumPy's function form, one ufunc over the same
    data) for the arguments of one size. Each call takes the array argument; the others are fixed
    (the Maxwell-Boltzmann temperatures too)."""
    H, x, u, v, T = args["H"], args["x"], args["u"], args["v"], args["T"]
    c, Q = SQRT_2PI * WIDTH, line_factor()  # NumPy's side gets its constants made
    return [
        ("voigt_profile.V_E", H, lambda H: voigt_profile.V_E(H, WIDTH), lambda H: np.divide(H, c),
         lambda H: np.divide(H, c)),
        ("absorption_coefficient.alpha_nu_E", H,
         lambda H: absorption_coefficient.alpha_nu_E(DENSITY, G_J, G_I, NU, A_JI, H),
         lambda H: np.multiply(Q, H), lambda H: np.multiply(Q, H)),
        ("cauchy_lorentz_distribution.P_X", x, lambda x: cauchy_lorentz_distribution.P_X(x, X0, WIDTH),
         lambda x: np.multiply(0.3183098861837907, np.divide(WIDTH, np.add(np.square(np.subtract(x, X0)), WIDTH**2))),
         lambda x: np.divide(WIDTH, x)),
        ("normal_distribution.P_X", x, lambda x: normal_distribution.P_X(x, X0, WIDTH),
         lambda x: np.multiply(1 / (WIDTH * 2.506628274631001),
                               np.exp(np.multiply(-0.5, np.square(np.divide(np.subtract(x, X0), WIDTH))))),
         np.exp),
        ("doppler_line_width.Delta_nu_D_X", T, lambda T: doppler_line_width.Delta_nu_D_X(T, M_I, NU),
         lambda T: np.multiply(np.sqrt(np.divide(np.multiply(C_2K, T), 9.3827e8 * M_I)), NU), np.sqrt),
        ("maxwell_boltzmann_distribution.P_v_X", v, lambda v: maxwell_boltzmann_distribution.P_v_X(v, T, M),
         lambda v: np.multiply(np.power(np.divide(M, np.multiply(C_2PIK, T)), 1.5),
                               np.exp(np.divide(np.multiply(-M, np.square(v)), np.multiply(C_2K, T)))),
         np.exp),
        ("voigt_function_tasitsiomi.H_X", u, lambda u: voigt_function_tasitsiomi.H_X(u, A_TASITSIOMI),
         lambda u: tasitsiomi_numpy(u, A_TASITSIOMI), np.exp),
    ]


def calls(mode, a, f):
    """The call timed in `mode` and what runs untimed after it."""
    if mode == "fresh":
        return (lambda: f(a * 1.0)), None
    if mode == "interleaved":
        return (lambda: f(a)), (lambda: np.add(a, 1.0))
    return (lambda: f(a)), None


def timed(sides, N, budget=0.01, rounds=25):
    """Median seconds per call of each side: rounds in which each side makes its calls in turn
    (the order alternating), each call timed alone."""
    samples = [[] for _ in sides]
    t0 = time.perf_counter()
    sides[0][0]()
    once = max(time.perf_counter() - t0, 1e-7)
    per_round = max(2, min(200, int(budget / once)))
    for r in range(rounds):
        order = range(len(sides)) if r % 2 == 0 else reversed(range(len(sides)))
        for i in order:
            call, between = sides[i]
            kept = None
            for _ in range(per_round):
                t = time.perf_counter()
                result = call()
                samples[i].append(time.perf_counter() - t)
                del result
                if between is not None:
                    kept = between()  # the previous round's array is freed here
            del kept
    return [float(np.median(s)) for s in samples]


def faults(call, between, n=20):
    """Minor page faults per call (the untimed NumPy call in between counted out)."""
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    kept = None
    for _ in range(n):
        result = call()
        del result
        if between is not None:
            kept = between()
    del kept
    total = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
    if between is not None:
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        kept = None
        for _ in range(n):
            kept = between()
        del kept
        total -= resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
    return max(total, 0) / n


def check(args):
    for name, a, ours, numpy_form, _ in kernels(args):
        np.testing.assert_allclose(ours(a), numpy_form(a), rtol=1e-13, atol=0, err_msg=name)


def main():
    print(f"load average at start {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
    by_size = {N: arguments(N) for N in SIZES}
    check(by_size[SIZES[0]])
    # The one-operation kernels give NumPy's own bits.
    args = by_size[SIZES[0]]
    assert voigt_profile.V_E(args["H"], WIDTH).tobytes() == np.divide(args["H"], SQRT_2PI * WIDTH).tobytes()
    for mode in ("pre-made", "fresh", "interleaved"):
        print(f"\n{mode}: ns per point (medians), ratio quoral / NumPy's function form and / one ufunc; "
              "minor page faults per call")
        print(f"{'kernel':38s} {'N':>8s} {'quoral':>8s} {'NumPy':>8s} {'ratio':>6s} {'floor':>6s}"
              f" {'faults':>8s} {'NumPy':>8s}")
        for j in range(len(kernels(by_size[SIZES[0]]))):
            for N in SIZES:
                name, a, ours, numpy_form, floor = kernels(by_size[N])[j]
                sides = [calls(mode, a, f) for f in (ours, numpy_form, floor)]
                t = timed(sides, N)
                ns = [v / N * 1e9 for v in t]
                f_ours, f_numpy = faults(*sides[0]), faults(*sides[1])
                print(f"{name:38s} {N:8d} {ns[0]:8.2f} {ns[1]:8.2f} {ns[0] / ns[1]:6.2f} {ns[0] / ns[2]:6.2f}"
                      f" {f_ours:8.0f} {f_numpy:8.0f}", flush=True)
    print(f"\nload average at end {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
