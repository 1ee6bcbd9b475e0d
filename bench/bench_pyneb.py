"""Steady-state level populations per (T, N_e) point: quoral against PyNeb's Atom.getPopulations.

The problem of tests/test_validation_pyneb.py: one ion (N II, O I, C II) with PyNeb's own atomic
data, collisional rates from its collision strengths through collisional_excitation and
collisional_deexcitation, its A-values as downward rates, and the steady state of the balance
equation. X points cycle through T = 5e3, 1e4, 2e4 K (the nodes of the collision-strength tables
given to quoral) and N_e from 1e1 to 1e6 cm-3.

quoral: R_XZKK for the excitation and de-excitation over all points, the A-values added (on the
stacked arrays: the Python between the calls is NumPy's, not a loop over points), then
balance_equation.n_t_plus_Delta_t_XZK with five steps of 1e3 times the slowest relaxation time
(each damps every other mode by that factor; one far longer step loses the smallest populations,
down to 1e-28 in C II, to the rounding of the near-singular step matrix), normalised. PyNeb: getPopulations(T_X, N_e_X,
product=False), which solves all points in one call. Both results are checked to agree to 1e-5
first. Prints the time per point of each and the speed-up PyNeb / quoral. One thread.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("MKL_NUM_THREADS", "1")

import time  # noqa: E402

import numpy as np  # noqa: E402
import pyneb as pn  # noqa: E402
from pyneb.utils.physics import CST  # noqa: E402

from quoral.population import balance_equation as be  # noqa: E402
from quoral.transition import collisional_deexcitation as cd  # noqa: E402
from quoral.transition import collisional_excitation as ce  # noqa: E402

K_B = 8.617333262e-5  # eV K-1
IONS = [("N", 2), ("O", 1), ("C", 2)]
NODES = np.array([5e3, 1e4, 2e4])
POINTS = (1, 100, 1000)


def setup(elem, spec):
    atom = pn.Atom(elem, spec)
    K = atom.NLevels
    g = atom.getStatWeight()[:K]
    E = atom.getEnergy(unit="1/Ang")[:K] / CST.BOLTZMANN_ANGK * K_B  # eV, PyNeb's Boltzmann factors
    A = atom.getA()[:K, :K]
    Omega = atom.getOmega(NODES)[:K, :K]
    tables = [[np.zeros((2, 0)) if j <= i else np.array([NODES, Omega[j, i]]) for j in range(K)] for i in range(K)]
    return atom, {"g_ZK": [g], "E_ZK": [E], "f_vs_T_ZKK": [tables], "A": A, "K": K}


def points(X):
    i = np.arange(X)
    return NODES[i % 3], 10 ** (1 + 5 * ((i // 3) % 11) / 10)


def quoral_populations(d, T_X, N_e_X):
    X, K = len(T_X), d["K"]
    up = ce.R_XZKK(T_X, N_e_X, d["g_ZK"], d["E_ZK"], d["f_vs_T_ZKK"])
    down = cd.R_XZKK(T_X, up, d["g_ZK"], d["E_ZK"])
    # The glue between the calls works on stacked (X, 1, K, K) arrays, whose entries the balance
    # step reads in place, rather than point by point in Python.
    up = np.array(up)
    R_ji = np.array(down) + d["A"]
    # The slowest relaxation of a point is at least its slowest decay out of any level.
    Delta_t = 1e3 / float((up.sum(axis=3) + R_ji.sum(axis=3)).min())
    n = np.full((X, 1, K), 1.0 / K)
    empty = np.empty((X, 1, 0))
    for _ in range(5):
        n = be.n_t_plus_Delta_t_XZK(T_X, n, up, R_ji, empty, empty, Delta_t)
    p = np.array(n)[:, 0]
    return p / p.sum(axis=1, keepdims=True)


def best(call, repeat):
    out = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        out = min(out, time.perf_counter() - start)
    return out


def main():
    print(f"{'ion':5} {'X':>5} {'quoral us/pt':>13} {'PyNeb us/pt':>12} {'speed-up':>9}  max rel. difference")
    for elem, spec in IONS:
        atom, d = setup(elem, spec)
        for X in POINTS:
            T_X, N_e_X = points(X)
            ours = np.array(quoral_populations(d, T_X, N_e_X)).T
            theirs = atom.getPopulations(T_X, N_e_X, product=False).reshape(d["K"], X)
            deviation = float(np.max(np.abs(ours / theirs - 1)))
            assert deviation < 1e-5, deviation
            repeat = 5 if X < 1000 else 3
            t_ours = best(lambda: quoral_populations(d, T_X, N_e_X), repeat) / X
            t_theirs = best(lambda: atom.getPopulations(T_X, N_e_X, product=False), repeat) / X
            print(f"{elem} {spec:<3} {X:5d} {t_ours * 1e6:13.2f} {t_theirs * 1e6:12.2f} {t_theirs / t_ours:9.1f}"
                  f"  {deviation:.1e}")


if __name__ == "__main__":
    main()
