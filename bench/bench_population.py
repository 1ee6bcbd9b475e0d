"""Time per spatial point of one implicit balance-equation step, against NumPy in one process.

For K = 50, 240 (carbon: C I, C II, C III) and 330 (iron) terms and X spatial points, prints the time per point of
quoral.population.balance_equation.n_t_plus_Delta_t_XZK and its ratio to
  - numpy.linalg.solve on the same (prebuilt) matrix I - Q dt, and
  - a NumPy step that also assembles that matrix from the rate lists.
Each size twice: split into three stages (the step factors each stage's block, far less work than
one K x K solve) and as one stage (a single K x K block, the same work as the solve). A last row
takes C I's rates from the built-in data (C I with C II's ground term, the problem of
bench_nlte_step.py): one stage of 158 terms in practice.
Both sides run on one thread (the library starts none), unless BENCH_THREADS says otherwise.
"""
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", os.environ.get("BENCH_THREADS", "1"))
os.environ.setdefault("OMP_NUM_THREADS", os.environ.get("BENCH_THREADS", "1"))
os.environ.setdefault("MKL_NUM_THREADS", os.environ.get("BENCH_THREADS", "1"))

import time  # noqa: E402

import numpy as np  # noqa: E402

from quoral.population import balance_equation as be  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_nlte_step as nlte  # noqa: E402


def element(sizes, rng):
    R_ij = [np.triu(rng.uniform(0, 1e3, (k, k)), 1) for k in sizes]
    R_ji = [np.tril(rng.uniform(0, 1e3, (k, k)), -1) for k in sizes]
    R_ik = [rng.uniform(0, 10, k) for k in sizes[:-1]] + [np.array([])]
    R_ki = [rng.uniform(0, 10, k) for k in sizes[:-1]] + [np.array([])]
    n = [rng.uniform(0, 1, k) for k in sizes]
    return n, R_ij, R_ji, R_ik, R_ki


def numpy_matrix(R_ij, R_ji, R_ik, R_ki, dt):
    sizes = [len(m) for m in R_ij]
    K = sum(sizes)
    S = np.zeros((K, K))
    off = 0
    for z, k in enumerate(sizes):
        S[off:off + k, off:off + k] = R_ij[z] + R_ji[z]
        if z + 1 < len(sizes):
            S[off:off + k, off + k] = R_ik[z]
            S[off + k, off:off + k] = R_ki[z]
        off += k
    np.fill_diagonal(S, 0.0)
    Q = S.T.copy()
    np.fill_diagonal(Q, -S.sum(axis=1))
    return np.eye(K) - Q * dt


def numpy_step(n, R_ij, R_ji, R_ik, R_ki, dt):
    p = np.linalg.solve(numpy_matrix(R_ij, R_ji, R_ik, R_ki, dt), np.concatenate(n))
    return np.split(p, np.cumsum([len(v) for v in n])[:-1])


def best_of(repeats, *functions):
    """Best time of each function; the runs alternate, so a busy machine hurts all alike."""
    best = [float("inf")] * len(functions)
    for _ in range(repeats):
        for i, function in enumerate(functions):
            start = time.perf_counter()
            function()
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def c_i_points(X):
    """C I's four rate lists at X points from the built-in data (bench_nlte_step's problem)."""
    pb = nlte.carbon()
    p = nlte.points(pb, X)
    R_ij, R_ji, R_ik, R_ki = nlte.quoral_rates(pb, p)
    return [(n, a, b, c, d) for n, a, b, c, d in zip(p["n_t_XZK"], R_ij, R_ji, R_ik, R_ki)]


def compare(label, points, dt):
    X = len(points)
    K = sum(len(v) for v in points[0][0])
    args = [[p[i] for p in points] for i in range(5)]
    x_X = np.zeros(X)
    matrices = [numpy_matrix(*p[1:], dt) for p in points]
    vectors = [np.concatenate(p[0]) for p in points]

    ours = be.n_t_plus_Delta_t_XZK(x_X, *args, dt)
    for x in range(X):  # same computation on both sides
        assert np.allclose(np.concatenate(ours[x]), np.linalg.solve(matrices[x], vectors[x]), rtol=1e-9, atol=0)

    t_ours, t_solve, t_step = (t / X for t in best_of(
        9,
        lambda: be.n_t_plus_Delta_t_XZK(x_X, *args, dt),
        lambda: [np.linalg.solve(m, v) for m, v in zip(matrices, vectors)],
        lambda: [numpy_step(*p, dt) for p in points]))
    print(f"{K:>4} {X:>4} {label:<18} {t_ours * 1e3:>13.3f} {t_solve * 1e3:>12.3f} {t_ours / t_solve:>6.2f} "
          f"{t_step * 1e3:>17.3f} {t_ours / t_step:>6.2f}")


def main():
    rng = np.random.default_rng(0)
    dt = 1e-3
    print(f"{'K':>4} {'X':>4} {'stages':<18} {'quoral ms/pt':>13} {'solve ms/pt':>12} {'ratio':>6} "
          f"{'numpy step ms/pt':>17} {'ratio':>6}")
    for sizes, X in [([30, 15, 5], 200), ([158, 77, 5], 40), ([239, 89, 2], 24)]:
        compare(" + ".join(map(str, sizes)), [element(sizes, rng) for _ in range(X)], dt)
    for sizes, X in [([50], 200), ([240], 40), ([330], 24)]:
        compare("one stage", [element(sizes, rng) for _ in range(X)], dt)
    compare("C I (158) + C II 1", c_i_points(40), nlte.Delta_t)


if __name__ == "__main__":
    main()
