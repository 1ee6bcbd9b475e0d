"""Timings of quoral.math kernels against NumPy/SciPy doing the same computation, in one process.

Prints, per case, the best time of each side and the ratio quoral / reference (below 1: quoral
is faster).
"""
import timeit

import numpy as np
import scipy.special

from quoral.math import interp1d_linear, interp1d_log10xy, trapezoid, voigt_function, voigt_function_tasitsiomi


def best(call, number):
    return min(timeit.repeat(call, number=number, repeat=5)) / number


def report(name, ours, reference, number):
    t_ours, t_ref = best(ours, number), best(reference, number)
    print(f"{name:48s} quoral {t_ours * 1e3:10.3f} ms   reference {t_ref * 1e3:10.3f} ms   ratio {t_ours / t_ref:7.2f}")


def main():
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


if __name__ == "__main__":
    main()
