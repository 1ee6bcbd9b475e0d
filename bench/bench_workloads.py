"""The workloads users run, against the NumPy/SciPy code they could write for them, in one process.

One thread on both sides: OMP_NUM_THREADS=1 for quoral's pool and the BLAS thread variables for
NumPy's LAPACK, set before NumPy is imported. Both sides are checked to agree to within 1e-10
(relative) before they are timed; each figure is the best of five interleaved rounds (each
round times quoral, then NumPy, each over a window of about 50 ms of calls). A ratio is
quoral / NumPy-SciPy: below 1, quoral is faster.

- cooling curve: one ion over 200 temperatures at one electron density. Collisional excitation
  and de-excitation (R_XZKK), spontaneous emission (once, no per-point input), the steady state
  by the balance step at Delta_t = 1e30 and the net collisional cooling by
  cooling_function.Lambda_X (once on the excitation rates, once on the de-excitation ones: the
  same bits as once on their sum). H I, O I and C II from the built-in data. The NumPy side builds the
  stacked (X, K, K) rates, solves the steady state by one batched numpy.linalg.solve of the
  generator with the ground population fixed, and sums the pairs.
- NLTE hydrogen: bench_nlte_step.py's hydrogen problem over 1000 (T, N_e) cells at
  Delta_t = 1e8 s: every rate from the kernels, the sums into the rate lists, one balance step.
- optics: the absorption coefficient of one line in 100 slabs over a given profile of 1e5
  frequencies, then the optical depth through the slabs at every frequency; NumPy's outer
  product and scipy.integrate.trapezoid.
- balance step: the step of X points against numpy.linalg.solve of the same prebuilt systems
  I - Q dt (built outside the timing), K = 20, 159 and 330 in two stages (K - 1 and 1 terms).
- one-point calls, in us per call (no NumPy side: the goal is 1 us), beside a call of the
  binding's cheapest kind (one float in, one float out). Each is timed as the call statement
  itself over names bound beforehand, as timeit does: a lambda around it would add a Python call
  of its own to every figure.
- the numerical Voigt function (the trapezoidal integral the library defines, Y = 1000 grid
  points) against scipy.special.wofz at the same 1000 points: printed for the record, not a
  workload (its values are fixed by its definition, not by a closed form).
"""
import os
import sys

for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
    os.environ[_name] = "1"

import time  # noqa: E402
import timeit  # noqa: E402

import numpy as np  # noqa: E402
import scipy.integrate  # noqa: E402
import scipy.special  # noqa: E402

import quoral  # noqa: E402
from quoral.element import c_ii, h_i, o_i  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_nlte_step as nlte  # noqa: E402

be = quoral.population.balance_equation
ce = quoral.transition.collisional_excitation
cd = quoral.transition.collisional_deexcitation
se = quoral.transition.spontaneous_emission
cf = quoral.thermodynamics.cooling_function
ac = quoral.optics.absorption_coefficient
od = quoral.optics.optical_depth
pi = quoral.transition.photoionization

C_A = 43391988.531763464  # spontaneous emission, s-1 eV-2
C_R = 8.62913210858377e-6  # collisional excitation, cm3 s-1 K^(1/2)
K_B = 8.617333262e-5  # eV K-1
EV_ERG = 1.602176634e-12
AGREE = 1e-10

# Row labels of the printed table, in order (tests/test_bench_readme.py reads them).
COOLING = [("H I", h_i), ("O I", o_i), ("C II", c_ii)]
STEP_SIZES = [(20, 1000), (159, 100), (330, 20)]
ROWS = ([f"cooling curve, {name}" for name, _ in COOLING] + ["NLTE hydrogen, 1000 cells"]
        + ["absorption + optical depth"] + [f"balance step, K = {K}" for K, _ in STEP_SIZES])
ONE_POINT = ["cooling_function.Lambda", "photoionization.R_ik", "natural_line_width.Delta_nu_L"]
VOIGT = "voigt_function.H_X / wofz, 1000 points"


def window(call, budget=0.05):
    """The number of calls that take about `budget` seconds (at least one), and whether one call
    takes long enough (0.1 ms) to be timed on its own."""
    start = time.perf_counter()
    call()
    once = time.perf_counter() - start
    return max(1, int(budget / max(once, 1e-7))), once >= 1e-4


def best_interleaved(calls, rounds=5):
    """Best time per call of each call, over `rounds` rounds in which each runs its window in turn:
    calls of 0.1 ms or more each timed on their own (the best of them counts, as a machine shared
    with other jobs slows single calls), shorter ones by their window's mean."""
    windows = [window(c) for c in calls]
    best = [float("inf")] * len(calls)
    for _ in range(rounds):
        for i, (call, (n, alone)) in enumerate(zip(calls, windows)):
            if alone:
                for _ in range(n):
                    start = time.perf_counter()
                    call()
                    best[i] = min(best[i], time.perf_counter() - start)
            else:
                start = time.perf_counter()
                for _ in range(n):
                    call()
                best[i] = min(best[i], (time.perf_counter() - start) / n)
    return best


def relative(ours, ref, scale=None):
    ours, ref = np.asarray(ours, dtype=float), np.asarray(ref, dtype=float)
    scale = np.abs(ref) if scale is None else scale
    return float(np.max(np.abs(ours - ref) / np.maximum(scale, 1e-300)))


def agree(name, deviation):
    assert deviation <= AGREE, f"{name}: the two sides differ by {deviation:.2e}"
    return deviation


# --- cooling curve ----------------------------------------------------------------------------
def cooling_problem(ion):
    g, E = ion.g_K(), ion.E_K()
    f = ion.f_KK() if hasattr(ion, "f_KK") else np.where(
        ion.oscillator_strengths_stark.f_KK() > 0, ion.oscillator_strengths_stark.f_KK(),
        ion.oscillator_strengths_doppler.f_KK())
    X = 200
    T = np.geomspace(4e3, 4e4, X)
    return {"g": g, "E": E, "f": f, "tables": ion.f_vs_T_KK(), "K": len(g), "T": T,
            "N_e": np.full(X, 1e3), "n0": np.full((X, 1, len(g)), 1.0 / len(g))}


def quoral_cooling(pb):
    g, E, T = [pb["g"]], [pb["E"]], pb["T"]
    X = len(T)
    A = se.R_ZKK([pb["f"]], g, E)
    up = ce.R_XZKK(T, pb["N_e"], g, E, [pb["tables"]])
    down = cd.R_XZKK(T, up, g, E)
    R_ji = [[d + a for d, a in zip(d_x, A)] for d_x in down]
    n = be.n_t_plus_Delta_t_XZK(T, pb["n0"], up, R_ji, np.zeros((X, 1, 0)), np.zeros((X, 0, 0)), 1e30)
    # Lambda reads the upward rates above the diagonal and the downward ones below it. Excitation
    # is zero below, de-excitation above, so the two calls give the very bits of one call on their
    # sum, without the 200 sums.
    n = [n_x[0] for n_x in n]
    return cf.Lambda_X(T, n, [u_x[0] for u_x in up], pb["E"]) + cf.Lambda_X(T, n, [d_x[0] for d_x in down], pb["E"])


def numpy_cooling_prepare(pb):
    """What does not vary with temperature, as a NumPy user would hoist it."""
    g, E, f, K = pb["g"], pb["E"], pb["f"], pb["K"]
    iu = np.triu_indices(K, 1)
    dE = E[iu[1]] - E[iu[0]]
    A = np.zeros((K, K))
    A[iu[1], iu[0]] = C_A * f[iu] * g[iu[0]] / g[iu[1]] * dE**2
    # Collision strengths grouped by temperature grid; a pair without a table has strength 1.
    tables = pb["tables"]
    groups = {}
    for p, (i, j) in enumerate(zip(*iu)):
        if tables[i][j].shape[1]:
            groups.setdefault(tuple(tables[i][j][0]), []).append(p)
    with np.errstate(divide="ignore"):
        groups = [(np.log10(grid), np.array(rows), np.log10([tables[iu[0][p]][iu[1][p]][1] for p in rows]))
                  for grid, rows in groups.items()]
    return {"iu": iu, "dE": dE, "A": A, "groups": groups, "g_lo": g[iu[0]], "g_ratio": g[iu[0]] / g[iu[1]]}


def numpy_cooling(pb, pre):
    T, N_e, K = pb["T"], pb["N_e"], pb["K"]
    iu, dE = pre["iu"], pre["dE"]
    X = len(T)
    lt = np.log10(T)
    Y = np.ones((len(dE), X))
    for logT, rows, logY in pre["groups"]:
        k = np.clip(np.searchsorted(logT, lt, side="right") - 1, 0, len(logT) - 2)
        w = np.clip((lt - logT[k]) / (logT[k + 1] - logT[k]), 0, 1)
        with np.errstate(invalid="ignore"):
            Y[rows] = np.where(w == 0, 10 ** logY[:, k], np.where(w == 1, 10 ** logY[:, k + 1],
                                                                   10 ** (logY[:, k] * (1 - w) + logY[:, k + 1] * w)))
    kT = K_B * T
    up = (C_R * N_e / np.sqrt(T) / pre["g_lo"][:, None]) * np.exp(-dE[:, None] / kT) * Y
    down = up * np.exp(dE[:, None] / kT) * pre["g_ratio"][:, None]
    S = np.zeros((X, K, K))
    S[:, iu[0], iu[1]] = up.T
    S[:, iu[1], iu[0]] = down.T + pre["A"][iu[1], iu[0]]
    # Steady state with the ground population fixed: the generator's rows of the excited terms.
    Q = np.swapaxes(S, 1, 2)
    M = -Q[:, 1:, 1:]
    M[:, np.arange(K - 1), np.arange(K - 1)] = S[:, 1:, :].sum(axis=2)
    p = np.ones((X, K))
    p[:, 1:] = np.linalg.solve(M, Q[:, 1:, :1])[:, :, 0]
    p /= p.sum(axis=1, keepdims=True)
    L = np.einsum("px,xp->x", up * dE[:, None], p[:, iu[0]]) * EV_ERG
    H = np.einsum("px,xp->x", down * dE[:, None], p[:, iu[1]]) * EV_ERG
    return L - H, L + H


# --- NLTE hydrogen ------------------------------------------------------------------------------
def numpy_nlte(pb, pre, p):
    """bench_nlte_step's NumPy step at Delta_t = 1e8 s, its populations scaled back to their
    starting total: beside rates x 1e8 the solve keeps the total only to about 1e-10."""
    n = nlte.numpy_step(pb, pre, p, Delta_t=1e8)
    total = np.array([sum(v.sum() for v in n_x) for n_x in p["n_t_XZK"]])
    return n * (total / n.sum(axis=1))[:, None]


# --- optics -------------------------------------------------------------------------------------
def optics_problem():
    X, E = 100, 100_000
    rng = np.random.default_rng(5)
    u = np.linspace(-8, 8, E)
    return {"n_X": np.geomspace(1e2, 1e6, X), "x_X": np.cumsum(rng.uniform(0.5, 1.5, X)) * 1e-3,
            "H_E": np.exp(-u**2) / np.sqrt(np.pi) * 1e-10, "line": (3.0, 1.0, 2.4660e15, 6.265e8)}


def quoral_optics(pb):
    alpha = ac.alpha_nu_XE(pb["n_X"], *pb["line"], pb["H_E"])
    return od.tau_E(pb["x_X"], alpha)


def numpy_optics(pb):
    g_j, g_i, nu, A = pb["line"]
    Q = A / 6.684587e-14 * g_j / g_i * 8.987551787368177e20 / (25.132741228718345 * nu**2)
    alpha = np.outer(Q * pb["n_X"], pb["H_E"])
    return scipy.integrate.trapezoid(alpha, pb["x_X"], axis=0)


# --- balance step against the solve of the same systems -----------------------------------------
def step_problem(K, X):
    rng = np.random.default_rng(K)
    Ks = [K - 1, 1]
    R = [[rng.random((k, k)) for k in Ks] for _ in range(X)]
    r = [[rng.random(k) for k in Ks] for _ in range(X)]
    n = [[rng.random(k) for k in Ks] for _ in range(X)]
    args = (np.zeros(X), n, R, R, r, r, 100.0)
    M = np.array([np.eye(K) - be.Q_KK(be.S_KK(R_x, R_x, r_x, r_x)) * 100.0 for R_x, r_x in zip(R, r)])
    p = np.array([np.concatenate(n_x) for n_x in n])[..., None]
    return args, M, p


# --- one-point calls ----------------------------------------------------------------------------
def one_point_calls():
    names = {"Lambda": cf.Lambda, "R_ik": pi.R_ik, "Delta_nu_L": quoral.optics.natural_line_width.Delta_nu_L,
             "n_K": np.array([1.0, 2.0]), "R_KK": np.array([[0.0, 3.0], [5.0, 0.0]]), "E_K": np.array([0.0, 10.0]),
             "sigma": np.array([[1e15, 2e15], [1e-18, 1e-18]]), "spectrum": np.array([[100.0, 400.0], [1.0, 1.0]])}
    return [timeit.Timer(statement, globals=names)
            for statement in ("Lambda(n_K, R_KK, E_K)", "R_ik(sigma, spectrum, 0.0)", "Delta_nu_L(1.0)")]


def best_statements(timers, rounds=5, budget=0.05):
    """Best time per call of each timed statement over `rounds` rounds in which each runs a
    window of about `budget` seconds in turn."""
    numbers = [max(1, int(budget / max(t.timeit(100) / 100, 1e-8))) for t in timers]
    best = [float("inf")] * len(timers)
    for _ in range(rounds):
        for i, (t, n) in enumerate(zip(timers, numbers)):
            best[i] = min(best[i], t.timeit(n) / n)
    return best


def main(argv):
    if "--labels" in argv:  # the rows the table prints, in order, without measuring
        print("\n".join(ROWS + ["one-point call"] + ONE_POINT + [VOIGT]))
        return
    print(f"one thread on both sides; best of 5 interleaved rounds; both sides agree to {AGREE:g} first")
    print(f"{'workload':40} {'quoral ms':>10} {'NumPy ms':>10} {'ratio':>6}  agreement")
    cases = []
    for (name, ion), label in zip(COOLING, ROWS):
        pb = cooling_problem(ion)
        pre = numpy_cooling_prepare(pb)
        lam, scale = numpy_cooling(pb, pre)
        dev = agree(label, relative(quoral_cooling(pb), lam, scale))
        cases.append((f"{label} (K = {pb['K']})", lambda pb=pb: quoral_cooling(pb),
                      lambda pb=pb, pre=pre: numpy_cooling(pb, pre), dev))

    hydrogen = nlte.hydrogen()
    pre = nlte.numpy_prepare(hydrogen)
    p = nlte.points(hydrogen, 1000)
    ours = np.array([np.concatenate(n) for n in nlte.quoral_step(hydrogen, p, Delta_t=1e8)])
    dev = agree("NLTE hydrogen", relative(ours, numpy_nlte(hydrogen, pre, p)))
    cases.append((ROWS[3], lambda: nlte.quoral_step(hydrogen, p, Delta_t=1e8), lambda: numpy_nlte(hydrogen, pre, p),
                  dev))

    optics = optics_problem()
    ref = numpy_optics(optics)
    dev = agree("optics", relative(quoral_optics(optics), ref))
    cases.append((f"{ROWS[4]}, 100 x 1e5", lambda: quoral_optics(optics), lambda: numpy_optics(optics), dev))

    for (K, X), label in zip(STEP_SIZES, ROWS[5:]):
        args, M, p0 = step_problem(K, X)
        ours = np.array([np.concatenate(n) for n in be.n_t_plus_Delta_t_XZK(*args)])
        dev = agree(label, relative(ours, np.linalg.solve(M, p0)[..., 0]))
        cases.append((f"{label}, X = {X}", lambda args=args: be.n_t_plus_Delta_t_XZK(*args),
                      lambda M=M, p0=p0: np.linalg.solve(M, p0), dev))

    for label, ours, theirs, dev in cases:
        t_ours, t_ref = best_interleaved([ours, theirs])
        print(f"{label:40} {t_ours * 1e3:10.3f} {t_ref * 1e3:10.3f} {t_ours / t_ref:6.2f}  {dev:.1e}", flush=True)

    print(f"{'one-point call':40} {'us':>10}")
    for label, t in zip(ONE_POINT, best_statements(one_point_calls())):
        print(f"{label:40} {t * 1e6:10.2f}")

    u = np.linspace(-6, 6, 1000)
    ours = quoral.math.voigt_function.H_X(u, 0.1)
    ref = scipy.special.wofz(u + 0.1j).real
    t_ours, t_ref = best_interleaved([lambda: quoral.math.voigt_function.H_X(u, 0.1),
                                      lambda: scipy.special.wofz(u + 0.1j).real])
    print(f"{VOIGT:40} {t_ours * 1e3:10.3f} {t_ref * 1e3:10.3f}"
          f" {t_ours / t_ref:6.1f}  {relative(ours, ref):.1e} (a = 0.1, Y = 1000)")


if __name__ == "__main__":
    main(sys.argv)
