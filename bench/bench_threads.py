"""Thread scaling of every wide form: the time of a call on 2, 4 and 8 threads against one thread,
over X = 1 to 10000 spatial points, in one process.

Each family's problem is hydrogen's (H I's 19 terms and built-in data where the form takes
them, H II's one term above), its other inputs made here; the Voigt function runs at its default
Y = 1000 over X points. The thread count is set through OMP_NUM_THREADS between calls, which
every call reads. For each X the four counts run in turn, round after round (so a busy machine
slows all four alike; each count goes first in turn), each round timing the best of a few calls
with the garbage collector held off (as timeit does); a figure is the median over the rounds. Columns: the one-thread time
per call, then t(threads) / t(1 thread) (below 1: the pool helps; 1.00 where a call stays on one
thread). A last table repeats the 8-thread column by X.

Usage: python bench/bench_threads.py [family ...]   (a family by the start of its name)
"""
import gc
import os
import statistics
import sys
import time

import numpy as np

import quoral
from quoral import population as pop
from quoral import thermodynamics as thermo
from quoral import transition as tr

H = quoral.element.h_i
H_II = quoral.element.h_ii
SPECTRUM = quoral.spectrum.hd_209458_kirro.F_lambda_vs_lambda()
POINTS = (1, 3, 10, 30, 100, 300, 1000, 3000, 10000)
THREADS = (1, 2, 4, 8)
K = len(H.g_K())
g_ZK, E_ZK = [H.g_K(), H_II.g_K()], [H.E_K(), H_II.E_K()]
I_Z = np.array([H.I()])
I_all_Z = np.array([H.I(), H_II.I()])  # recombination reads one per stage (the highest's unused)


def temperatures(X):
    return np.geomspace(3e3, 3e4, X)


def densities(X):
    return np.geomspace(1e8, 1e12, X)


def rates(rng, X):
    """Per-point rate matrices and vectors of both stages, as an NLTE loop holds them."""
    return ([[rng.random((k, k)) * 1e3 for k in (K, 1)] for _ in range(X)],
            [[rng.random(k) * 1e2 for k in (K, 1)] for _ in range(X)])


def excitation(rng, X):
    return tr.collisional_excitation.R_XZKK, (temperatures(X), densities(X), g_ZK, E_ZK,
                                             [H.f_vs_T_KK(), H_II.f_vs_T_KK()])


def deexcitation(rng, X):
    R, _ = rates(rng, X)
    return tr.collisional_deexcitation.R_XZKK, (temperatures(X), R, g_ZK, E_ZK)


def recombination(module):
    def build(rng, X):
        _, r = rates(rng, X)
        return module.R_XZK, (r, temperatures(X), I_all_Z, g_ZK, E_ZK)
    return build


def photoionization(rng, X):
    # Kramers' hydrogenic cross sections above each term's edge.
    sigma = []
    for n, E in zip(H.n_K(), H.E_K()):
        nu = np.geomspace((H.I() - E) / 4.135667696e-15, 3e16, 200)
        sigma.append(np.array([nu, 7.9e-18 * n * (nu[0] / nu) ** 3]))
    return tr.photoionization.R_XZK, (np.zeros(X), [sigma, []], SPECTRUM, rng.random(X))


def ionization(rng, X):
    # A Lotz-type cross section above each term's threshold velocity, a Maxwellian at 1e4 K.
    v = np.linspace(1.0, 3e3, 400)
    f_vs_v = np.array([v, v**2 * np.exp(-((v / 550.0) ** 2))])
    v_K = np.sqrt(2 * (H.I() - H.E_K()) * 1.602176634e-19 / 9.1093837015e-31) / 1e3
    sigma = [np.array([vs, 1e-16 * np.log(vs / vs[0] + 1e-300 + 1.0) / (vs / vs[0]) ** 2])
             for vs in (np.geomspace(v0, 3e3, 60) for v0 in v_K)]
    return tr.collisional_ionization.R_XZK, ([sigma, []], f_vs_v, [v_K, np.zeros(0)], densities(X))


def photoexcitation(rng, X):
    A = [np.tril(rng.random((K, K)) * 1e8, -1), np.zeros((1, 1))]
    return tr.photoexcitation_lorentz.R_XZKK, (np.zeros(X), g_ZK, E_ZK, A, SPECTRUM, rng.random(X))


def boltzmann(rng, X):
    return pop.boltzmann_distribution.n_XZK, (temperatures(X), g_ZK, E_ZK)


def saha(rng, X):
    n = [[rng.random(k) for k in (K, 1)] for _ in range(X)]
    return pop.saha_ionization_equation.n_XZK, (n, temperatures(X), densities(X), I_Z, g_ZK, E_ZK)


def balance(rng, X):
    R, r = rates(rng, X)
    n = [[rng.random(k) for k in (K, 1)] for _ in range(X)]
    return pop.balance_equation.n_t_plus_Delta_t_XZK, (np.zeros(X), n, R, R, r, r, 10.0)


def point_form(rng, X):
    R, _ = rates(rng, X)
    n = [rng.random(K) for _ in range(X)]
    return thermo.cooling_rate.L_X, (np.zeros(X), n, [R_x[0] for R_x in R], H.E_K())


def stage_form(rng, X):
    R, _ = rates(rng, X)
    n = [[rng.random(k) for k in (K, 1)] for _ in range(X)]
    return thermo.cooling_rate.L_ZX, (np.zeros(X), n, R, E_ZK)


def voigt(rng, X):
    return quoral.math.voigt_function.H_X, (np.linspace(-6.0, 6.0, X), 0.1)


FAMILIES = {
    "collisional_excitation.R_XZKK": excitation,
    "collisional_deexcitation.R_XZKK": deexcitation,
    "radiative_recombination.R_XZK": recombination(tr.radiative_recombination),
    "three_body_recombination.R_XZK": recombination(tr.three_body_recombination),
    "photoionization.R_XZK": photoionization,
    "collisional_ionization.R_XZK": ionization,
    "photoexcitation_lorentz.R_XZKK": photoexcitation,
    "boltzmann_distribution.n_XZK": boltzmann,
    "saha_ionization_equation.n_XZK": saha,
    "balance_equation.n_t_plus_Delta_t_XZK": balance,
    "cooling_rate.L_X": point_form,
    "cooling_rate.L_ZX": stage_form,
    "voigt_function.H_X": voigt,
}


def timed(function, args, threads, calls):
    os.environ["OMP_NUM_THREADS"] = str(threads)
    best = float("inf")
    gc.collect()
    gc.disable()  # as timeit does: a collection would land in one call's time, not another's
    try:
        for _ in range(calls):
            start = time.perf_counter()
            function(*args)
            best = min(best, time.perf_counter() - start)
    finally:
        gc.enable()
    return best


def scaling(function, args, rounds=16):
    """Median over interleaved rounds of each thread count's time, and the ratios to one thread."""
    once = timed(function, args, 1, 1)
    calls = max(1, min(20, int(2e-3 / max(once, 1e-7))))  # a few ms per thread count and round
    times = {threads: [] for threads in THREADS}
    for r in range(rounds):
        for threads in THREADS[r % 4:] + THREADS[:r % 4]:  # each count first in turn
            times[threads].append(timed(function, args, threads, calls))
    median = {threads: statistics.median(t) for threads, t in times.items()}
    return median[1], [median[threads] / median[1] for threads in THREADS[1:]]


def main(wanted):
    families = {name: build for name, build in FAMILIES.items()
                if not wanted or any(name.startswith(w) for w in wanted)}
    print(f"load average {os.getloadavg()[0]:.1f} at the start; {os.cpu_count()} cores")
    print(f"{'family':<38} {'X':>6} {'1 thread ms':>12} {'2/1':>6} {'4/1':>6} {'8/1':>6}")
    eight = {}
    for name, build in families.items():
        for X in POINTS:
            function, args = build(np.random.default_rng(X), X)
            one, ratios = scaling(function, args)
            eight.setdefault(name, []).append(ratios[-1])
            print(f"{name:<38} {X:>6} {one * 1e3:>12.4f} " + " ".join(f"{r:>6.2f}" for r in ratios), flush=True)
    print(f"load average {os.getloadavg()[0]:.1f} at the end")
    print()
    print(f"{'8 threads / 1, by X':<38} " + " ".join(f"{X:>5}" for X in POINTS))
    for name, ratios in eight.items():
        print(f"{name:<38} " + " ".join(f"{r:>5.2f}" for r in ratios))


if __name__ == "__main__":
    main(sys.argv[1:])
