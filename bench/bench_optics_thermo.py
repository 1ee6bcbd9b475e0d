"""Line optics and thermal balance against NumPy doing the same computation, in one process.

Prints, per case, the time of one quoral call, the time of the NumPy version and their ratio
(quoral / NumPy: below 1 is faster). Each pair is also checked to agree.

The sweep over N = 1e3 .. 1e6 points times the element-wise kernels and the optical depth
against their NumPy expressions, the two sides interleaved, best of many rounds; it prints the
cost per point of each side, their ratio, and for each kernel the growth of its cost per point
from 1e4 to 1e6 points (largest over smallest). The Doppler width is also set against one NumPy
ufunc over the same data, np.sqrt(T_X), which allocates its result as the kernel does, and the
optical depths against one pass of NumPy over their data (a sum): the floor that the memory of the
machine sets. Run it on one thread (OMP_NUM_THREADS=1) for the figures of bench/README.md;
`--sweep` runs the sweep alone.
"""
import sys
import time
import timeit

import numpy as np

import quoral

EV_ERG = 1.602176634e-12


def interleaved(calls, budget=0.004, rounds=25):
    """Best time in s of one call of each, the calls taking turns round by round (a machine whose
    load changes meets both sides alike)."""
    for call in calls:
        call()
    start = time.perf_counter()
    calls[0]()
    number = max(1, int(budget / max(time.perf_counter() - start, 1e-7)))
    best_times = [float("inf")] * len(calls)
    for _ in range(rounds):
        for k, call in enumerate(calls):
            best_times[k] = min(best_times[k], timeit.timeit(call, number=number) / number)
    return best_times


def case(name, ours, theirs, rtol=1e-12):
    np.testing.assert_allclose(np.asarray(ours(), dtype=float), np.asarray(theirs(), dtype=float), rtol=rtol)
    t_ours, t_theirs = interleaved([ours, theirs], budget=0.02, rounds=10)
    print(f"{name:<46} quoral {t_ours * 1e6:10.1f} us   numpy {t_theirs * 1e6:10.1f} us   ratio {t_ours / t_theirs:6.2f}")


def sweep():
    o = quoral.optics
    nu, A, M = 2.466e15, 6.2649e8, 1.00794
    factor = (A / 6.684587e-14 * 6.0 / 2.0 * 8.987551787368177e20) / (25.132741228718345 * nu**2)
    E = 100  # profile points of the matrix forms (alpha_nu_XE, tau_E): N points are N / 100 rows of 100
    sizes = [10**3, 10**4, 10**5, 10**6]
    print("sweep: ns per point, best of interleaved rounds; ratio quoral / NumPy expression; floor: one NumPy")
    print("call over the same data that allocates its result (a single ufunc, or a one-pass reduction)")
    print(f"{'call':<40}{'N':>9}{'quoral':>8}{'NumPy':>8}{'ratio':>7}   floor, ns per point, quoral / floor")
    growth = {}
    for N in sizes:
        rng = np.random.default_rng(N)
        T = rng.uniform(3e3, 3e4, N)
        H = rng.uniform(0.0, 1e-11, N)
        x = np.cumsum(rng.uniform(0.5, 1.5, N)) * 1e-3
        alpha = rng.uniform(0.0, 10.0, N)
        X = N // E
        n_X = rng.uniform(1e2, 1e10, X)
        H_E = rng.uniform(0.0, 1e-11, E)
        x_X = np.cumsum(rng.uniform(0.5, 1.5, X)) * 1e-3
        alpha_XE = rng.uniform(0.0, 10.0, (X, E))
        Q = factor * 3e4
        cases = [
            ("doppler_line_width.Delta_nu_D_X", lambda: o.doppler_line_width.Delta_nu_D_X(T, M, nu),
             lambda: np.sqrt(0.00017234666524 * T / (9.3827e8 * M)) * nu, ("np.sqrt(T)", lambda: np.sqrt(T))),
            ("absorption_coefficient.alpha_nu_E", lambda: o.absorption_coefficient.alpha_nu_E(3e4, 6.0, 2.0, nu, A, H),
             lambda: np.multiply(Q, H), None),
            ("absorption_coefficient.alpha_nu_XE",
             lambda: o.absorption_coefficient.alpha_nu_XE(n_X, 6.0, 2.0, nu, A, H_E),
             lambda: np.outer(factor * n_X, H_E), None),
            ("optical_depth.tau", lambda: o.optical_depth.tau(x, alpha), lambda: np.trapezoid(alpha, x),
             ("np.sum(alpha)", lambda: np.sum(alpha))),
            ("optical_depth.tau_E", lambda: o.optical_depth.tau_E(x_X, alpha_XE),
             lambda: np.trapezoid(alpha_XE, x_X, axis=0), ("alpha_XE.sum(axis=0)", lambda: alpha_XE.sum(axis=0))),
        ]
        for name, ours, theirs, floor in cases:
            np.testing.assert_allclose(np.asarray(ours(), dtype=float), np.asarray(theirs(), dtype=float), rtol=1e-12)
            calls = [ours, theirs] + ([floor[1]] if floor else [])
            times = [t / N * 1e9 for t in interleaved(calls)]
            growth.setdefault(name, {})[N] = (times[0], times[2] if floor else times[1])
            extra = f"   {floor[0]:<21}{times[2]:6.2f}{times[0] / times[2]:7.2f}" if floor else ""
            print(f"{name:<40}{N:>9}{times[0]:>8.2f}{times[1]:>8.2f}{times[0] / times[1]:>7.2f}{extra}", flush=True)
    print("cost per point, largest over smallest from 1e4 to 1e6 points (goal 1.5); the same for the floor")
    print("(or, without one, the NumPy expression, itself one ufunc over the data)")
    for name, by_size in growth.items():
        ours = [by_size[N][0] for N in sizes[1:]]
        floor = [by_size[N][1] for N in sizes[1:]]
        print(f"  {name:<40}{max(ours) / min(ours):6.2f}{max(floor) / min(floor):8.2f}")


def main():
    o, t = quoral.optics, quoral.thermodynamics
    X, E = 4000, 200
    T_X = np.linspace(3e3, 3e4, X)
    n_X = np.geomspace(1e10, 1e2, X)
    x_X = np.geomspace(0.02, 0.5, X)
    nu, A = 2.466e15, 6.2649e8
    H_E = np.exp(-np.linspace(-4, 4, E) ** 2) * 1e-11

    case("doppler_line_width.Delta_nu_D_X  X=4000",
         lambda: o.doppler_line_width.Delta_nu_D_X(T_X, 1.00794, nu),
         lambda: np.sqrt(0.00017234666524 * T_X / (9.3827e8 * 1.00794)) * nu)

    factor = (A / 6.684587e-14 * 6.0 / 2.0 * 8.987551787368177e20) / (25.132741228718345 * nu**2)
    case("absorption_coefficient.alpha_nu_XE  4000x200",
         lambda: o.absorption_coefficient.alpha_nu_XE(n_X, 6.0, 2.0, nu, A, H_E),
         lambda: np.outer(factor * n_X, H_E))

    alpha_XE = o.absorption_coefficient.alpha_nu_XE(n_X, 6.0, 2.0, nu, A, H_E)
    case("optical_depth.tau_E  4000x200",
         lambda: o.optical_depth.tau_E(x_X, alpha_XE),
         lambda: np.trapezoid(alpha_XE, x_X, axis=0), rtol=1e-10)

    # Thermal balance: K terms at P points.
    P, K = 500, 30
    E_K = np.linspace(0.0, 13.0, K)
    dE = (E_K[:, None] - E_K[None, :]) * EV_ERG  # dE[i, j] = E_i - E_j
    rng = np.random.default_rng(3)
    n_XK = [rng.uniform(0, 1, K) for _ in range(P)]
    R_XKK = [rng.uniform(0, 1e3, (K, K)) for _ in range(P)]
    n_PK, R_PKK = np.array(n_XK), np.array(R_XKK)
    lower = np.tril(np.ones((K, K)), -1)

    def numpy_H():
        return np.einsum("pij,ij,pi->p", R_PKK, dE * lower, n_PK)

    def numpy_L():
        return np.einsum("pji,ij,pj->p", R_PKK, dE * lower, n_PK)

    x_P = np.zeros(P)
    case("heating_rate.H_X  500 points, K=30", lambda: t.heating_rate.H_X(x_P, n_XK, R_XKK, E_K), numpy_H)
    case("cooling_rate.L_X  500 points, K=30", lambda: t.cooling_rate.L_X(x_P, n_XK, R_XKK, E_K), numpy_L)
    case("cooling_function.Lambda_X  500 points, K=30",
         lambda: t.cooling_function.Lambda_X(x_P, n_XK, R_XKK, E_K), lambda: numpy_L() - numpy_H(), rtol=1e-9)

    Z = 3
    n_XZK = [[n] * Z for n in n_XK]
    R_XZKK = [[R] * Z for R in R_XKK]
    case("cooling_rate.L_ZX  500 points, 3 stages, K=30",
         lambda: t.cooling_rate.L_ZX(x_P, n_XZK, R_XZKK, [E_K] * Z), lambda: [numpy_L() for _ in range(Z)])

    T_Y = np.geomspace(1e3, 1e9, 189)
    Lambda_Y = 1e-22 * (T_Y / 1e4) ** 0.7 * np.exp(-2e4 / T_Y) + 1e-30
    table = np.vstack([T_Y, Lambda_Y])
    T_X = np.geomspace(2e3, 5e8, 10000)
    N_e_X, N_A_X = np.geomspace(1e9, 1e5, 10000), np.geomspace(1e5, 1e1, 10000)
    case("cooling_rate_approximation.L_X  189-point table, X=10000",
         lambda: t.cooling_rate_approximation.L_X(table, T_X, N_e_X, N_A_X),
         lambda: 10 ** np.interp(np.log10(T_X), np.log10(T_Y), np.log10(Lambda_Y)) * N_A_X * N_e_X, rtol=1e-11)


if __name__ == "__main__":
    if "--sweep" not in sys.argv:
        main()
    sweep()
