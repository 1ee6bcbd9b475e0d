"""Timings of quoral.math kernels against NumPy/SciPy doing the same computation, in one process.

First, per case, the best time of each side and the ratio quoral / reference (below 1: quoral
is faster). Then the sweep over N = 1e3 .. 1e6 points of every element-wise kernel on one thread:
ns per point (medians of interleaved repeats) of quoral, of its NumPy/SciPy expression and, for
the kernels that are one arithmetic expression, of one NumPy ufunc over data of the same size
(which allocates its result as the kernel does); then per kernel the spread of the cost per point
from 1e4 to 1e6 points and quoral's largest ratio to the one ufunc.
"""
import os

os.environ["OMP_NUM_THREADS"] = "1"  # read at each call: the numerical Voigt function's pool stays on one thread

import timeit

import numpy as np
import scipy.special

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


def best(call, number):
    return min(timeit.repeat(call, number=number, repeat=5)) / number


def report(name, ours, reference, number):
    t_ours, t_ref = best(ours, number), best(reference, number)
    print(f"{name:48s} quoral {t_ours * 1e3:10.3f} ms   reference {t_ref * 1e3:10.3f} ms   ratio {t_ours / t_ref:7.2f}")


def cases():
    n = m = 100_000
    x_Y = np.geomspace(1e-3, 1e5, n)
    y_Y = np.exp(-np.sqrt(x_Y)) + 1e-30
    x_X = np.geomspace(1e-4, 2e5, m)[np.argsort(np.sin(np.arange(m)))]  # unordered points
    lx, ly = np.log10(x_Y), np.log10(y_Y)

    report(
        "interp1d_log10xy.f_X, 1e5 table, 1e5 points",
        lambda: interp1d_log10xy.f_X(x_Y, y_Y, x_X),
        lambda: 10 ** np.interp(np.log10(x_X), np.log10(x_Y), np.log10(y_Y), left=0, right=0),
        5,
    )
    report(
        "  same, table logs precomputed on the NumPy side",
        lambda: interp1d_log10xy.f_X(x_Y, y_Y, x_X),
        lambda: 10 ** np.interp(np.log10(x_X), lx, ly, left=0, right=0),
        5,
    )
    report(
        "interp1d_linear.f_X, 1e5 table, 1e5 points",
        lambda: interp1d_linear.f_X(x_Y, y_Y, x_X),
        lambda: np.interp(x_X, x_Y, y_Y, left=0, right=0),
        5,
    )
    report(
        "interp1d_log10xy.f, 1e5 table, one point",
        lambda: interp1d_log10xy.f(x_Y, y_Y, 3.7),
        lambda: 10 ** np.interp(np.log10(3.7), lx, ly, left=0, right=0),
        200,
    )
    report(
        "interp1d_log10xy.f_X, 1e5 table, 10 points",
        lambda: interp1d_log10xy.f_X(x_Y, y_Y, x_X[:10]),
        lambda: 10 ** np.interp(np.log10(x_X[:10]), np.log10(x_Y), np.log10(y_Y), left=0, right=0),
        50,
    )

    y = np.cos(np.linspace(0, 50, 1_000_000))
    x = np.linspace(0, 50, 1_000_000)
    report("trapezoid.F, 1e6 samples", lambda: trapezoid.F(y, x), lambda: np.trapezoid(y, x), 5)

    u = np.linspace(-6, 6, 1000)
    a = 0.3
    report(
        "voigt_function.H_X, 1000 points, Y = 1000",
        lambda: voigt_function.H_X(u, a),
        lambda: scipy.special.wofz(u + 1j * a).real,
        3,
    )
    report(
        "voigt_function_tasitsiomi.H_X, 1e5 points",
        lambda: voigt_function_tasitsiomi.H_X(np.linspace(-6, 6, 100_000), 1e-3),
        lambda: scipy.special.wofz(np.linspace(-6, 6, 100_000) + 1e-3j).real,
        5,
    )


# ---------------------------------------------------------------------------------------------
# The sweep over N

SIZES = [1_000, 10_000, 100_000, 1_000_000]
TABLE_X = np.geomspace(1.0, 1e4, 1000)  # the interpolations' table: 1000 points, as a spectrum holds
TABLE_Y = np.exp(-np.sqrt(TABLE_X) / 10) + 1e-3
SQRT_2PI = 2.5066282746310002
X0, WIDTH, A_TASITSIOMI, A_NUMERICAL, Y_NUMERICAL = 0.5, 0.7, 1e-3, 0.3, 100
M = 1.6735575e-24 / 1.602176634e-12  # a hydrogen atom, eV s2 cm-2 (g over erg per eV)
C_2PIK, C_2K = 0.0005414430173886833, 0.00017234666524


def tasitsiomi_numpy(u, a):
    u2 = u**2
    with np.errstate(divide="ignore", invalid="ignore"):
        z = (u2 - 0.855) / (u2 + 3.42)
        q = ((z * (1 + 21 / u2)) * (a / (np.pi * (u2 + 1)))) * (0.1117 + z * (4.421 + z * (-9.207 + 5.674 * z)))
    q[~(z > 0)] = 0
    return 1.772453850905516 * (q + np.exp(-u2) / 1.772453850905516)


def kernels(N):
    """(name, quoral call, its NumPy/SciPy expression, one ufunc over data of the same size or
    None, the ufunc's name, rtol of the check) for N points."""
    rng = np.random.default_rng(N)
    x = np.linspace(-3.0, 3.0, N)
    H = np.exp(-(x**2))
    v = rng.uniform(-3e6, 3e6, N)  # cm s-1: m v^2 / 2 k T of order 1
    T = rng.uniform(1e3, 3e4, N)
    normal_exponent = -0.5 * ((x - X0) / WIDTH) ** 2
    mb_exponent = ((-M) * v**2) / (C_2K * T)
    cauchy_denominator = (x - X0) ** 2 + WIDTH**2
    points = np.sort(rng.uniform(0.5, 1.2e4, N))  # sorted, a few beyond each end of the table
    u_num = np.linspace(-6.0, 6.0, N)
    u_wide = np.linspace(-9.0, 9.0, N)
    return [
        ("voigt_profile.V_E", lambda: voigt_profile.V_E(H, WIDTH), lambda: H / (SQRT_2PI * WIDTH),
         lambda: np.divide(H, SQRT_2PI * WIDTH), "divide", 0),
        ("normal_distribution.P_X", lambda: normal_distribution.P_X(x, X0, WIDTH),
         lambda: (1 / (WIDTH * 2.506628274631001)) * np.exp(-0.5 * ((x - X0) / WIDTH) ** 2),
         lambda: np.exp(normal_exponent), "exp", 1e-15),
        ("cauchy_lorentz_distribution.P_X", lambda: cauchy_lorentz_distribution.P_X(x, X0, WIDTH),
         lambda: 0.3183098861837907 * (WIDTH / ((x - X0) ** 2 + WIDTH**2)),
         lambda: np.divide(WIDTH, cauchy_denominator), "divide", 1e-15),
        ("maxwell_boltzmann_distribution.P_v_X", lambda: maxwell_boltzmann_distribution.P_v_X(v, T, M),
         lambda: (M / (C_2PIK * T)) ** 1.5 * np.exp(((-M) * v**2) / (C_2K * T)),
         lambda: np.exp(mb_exponent), "exp", 1e-14),
        ("voigt_function_tasitsiomi.H_X", lambda: voigt_function_tasitsiomi.H_X(u_wide, A_TASITSIOMI),
         lambda: tasitsiomi_numpy(u_wide, A_TASITSIOMI), None, "", 1e-14),
        (f"voigt_function.H_X, Y = {Y_NUMERICAL}", lambda: voigt_function.H_X(u_num, A_NUMERICAL, Y_NUMERICAL),
         lambda: scipy.special.wofz(u_num + 1j * A_NUMERICAL).real, None, "", None),
        ("interp1d_linear.f_X", lambda: interp1d_linear.f_X(TABLE_X, TABLE_Y, points),
         lambda: np.interp(points, TABLE_X, TABLE_Y, left=0, right=0), None, "", 1e-13),
        ("interp1d_log10x.f_X", lambda: interp1d_log10x.f_X(TABLE_X, TABLE_Y, points),
         lambda: np.interp(np.log10(points), np.log10(TABLE_X), TABLE_Y, left=0, right=0), None, "", 1e-13),
        ("interp1d_log10y.f_X", lambda: interp1d_log10y.f_X(TABLE_X, TABLE_Y, points),
         lambda: 10 ** np.interp(points, TABLE_X, np.log10(TABLE_Y), left=0, right=0), None, "", 1e-13),
        ("interp1d_log10xy.f_X", lambda: interp1d_log10xy.f_X(TABLE_X, TABLE_Y, points),
         lambda: 10 ** np.interp(np.log10(points), np.log10(TABLE_X), np.log10(TABLE_Y), left=0, right=0),
         None, "", 1e-13),
        ("interp1d_nearest.f_X", lambda: interp1d_nearest.f_X(TABLE_X, TABLE_Y, points),
         lambda: TABLE_Y[np.searchsorted((TABLE_X[1:] + TABLE_X[:-1]) / 2, points)], None, "", 0),
        ("trapezoid.F", lambda: trapezoid.F(H, x), lambda: np.trapezoid(H, x), None, "", 1e-12),
        ("trapezoid.F_dx", lambda: trapezoid.F_dx(H, 0.37), lambda: np.trapezoid(H, dx=0.37), None, "", 1e-12),
    ]


def timed(rows, budget=0.002, repeat=60):
    """Median time per call of every call in `rows` (lists of calls) over short windows, each repeat
    timing them all in turn, from a different first call: on a machine shared with other jobs, whose speed drifts, the
    disturbances reach every size and both sides alike, and the median does not hang on the one
    lucky window a least time would."""
    calls = [call for row in rows for call in row]
    # Each window's call count comes from a warm call: a first call (its pages faulted in, its
    # data cold) would give the first kernel of a sweep far fewer calls per window, each paying
    # the cold start that the other side's many calls share out.
    once = [min(timeit.repeat(call, number=1, repeat=3)) for call in calls]
    number = [max(1, int(budget / max(t, 1e-7))) for t in once]
    # Calls that take long (the nearest-neighbour scan of 1e6 points) are repeated less often.
    repeats = max(3, min(repeat, int(2.0 / max(sum(t * n for t, n in zip(once, number)), 1e-9))))
    samples = [[] for _ in calls]
    for r in range(repeats):
        # Each repeat starts one call further on: a call timed right after another's large result
        # was freed (the allocator handing memory back, caches cold) is not always the same one.
        for i in [(r + k) % len(calls) for k in range(len(calls))]:
            samples[i].append(timeit.timeit(calls[i], number=number[i]) / number[i])
    medians = [float(np.median(s)) for s in samples]
    out, i = [], 0
    for row in rows:
        out.append(medians[i : i + len(row)])
        i += len(row)
    return out


def sweep():
    print("\nsweep, one thread (OMP_NUM_THREADS=1); ns per point; ratios quoral / reference")
    print(f"{'kernel':40s} {'N':>8s} {'quoral':>8s} {'NumPy':>8s} {'ratio':>6s}  {'ufunc':>8s} {'ratio':>6s}")
    by_size = {N: kernels(N) for N in SIZES}
    summary = []
    for j, (name, *_, ufunc_name, _rtol) in enumerate(by_size[SIZES[0]]):
        rows = []
        for N in SIZES:
            _, ours, theirs, ufunc, _, rtol = by_size[N][j]
            if rtol is not None:
                np.testing.assert_allclose(ours(), theirs(), rtol=rtol, atol=0, err_msg=name)
            rows.append([ours, theirs] + ([ufunc] if ufunc else []))
        per_point = {}
        ufunc_ratios = []
        for N, times in zip(SIZES, timed(rows)):
            ns = [t / N * 1e9 for t in times]
            line = f"{name:40s} {N:8d} {ns[0]:8.2f} {ns[1]:8.2f} {ns[0] / ns[1]:6.2f}"
            if len(ns) > 2:
                line += f"  {ns[2]:8.2f} {ns[0] / ns[2]:6.2f}  (one np.{ufunc_name})"
                ufunc_ratios.append(ns[0] / ns[2])
            print(line, flush=True)
            per_point[N] = ns
        spread = [max(per_point[N][i] for N in SIZES[1:]) / min(per_point[N][i] for N in SIZES[1:])
                  for i in range(len(per_point[SIZES[0]]))]
        summary.append((name, spread, max(ufunc_ratios) if ufunc_ratios else None))
    print("\ncost per point, largest / smallest over N = 1e4 .. 1e6 (goal <= 1.5), of quoral, the NumPy "
          "expression and the one ufunc; quoral's largest ratio to the one ufunc at any N (goal <= 1.2)")
    for name, spread, ufunc_ratio in summary:
        line = f"{name:40s} spread " + " ".join(f"{v:5.2f}" for v in spread)
        if ufunc_ratio is not None:
            line += f"   ufunc ratio at most {ufunc_ratio:5.2f}"
        print(line)


def main():
    cases()
    sweep()


if __name__ == "__main__":
    main()
