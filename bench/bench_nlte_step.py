"""One whole NLTE step over X spatial points: every rate from the transition kernels, then one
implicit balance-equation step, against NumPy doing the same computation in one process.

Two problems:
  - hydrogen: H I (19 terms) + H II (1 term), the built-in data and the built-in HD 209458 spectrum
    (hd_209458_velmora). The hydrogen modules carry no ionization cross sections, so the
    photoionization tables are Kramers' hydrogenic ones and the collisional-ionization tables a
    Lotz-type formula, both made here.
  - carbon: C I (158 terms), the built-in data (energies, weights, oscillator strengths,
    effective collision strengths, photoionization cross sections) under the same spectrum. The
    upper stage is C II's ground term from the built-in C II data (C II's excited terms are left
    out, so that the problem stays C I's); it only enters the Saha ratio. C I, too, has no
    collisional-ionization tables: those are the same Lotz-type formula as for hydrogen.

The step, on both sides: spontaneous emission (once: it does not vary between points),
photoexcitation, collisional excitation and de-excitation, photoionization, collisional
ionization, recombination onto each term by detailed balance with both ionizations (radiative and
three-body recombination are each the term's Saha ratio times its ionization rate, so one call on
the summed rates gives both, as the NumPy side's one ratio does; the choice of the radiation field
belongs to the caller), the recombination rates times N_e, the sums into the four rate lists (of
the lower stage: the upper one has a single term, so no pairs, and its ionization and
recombination entries are not read; the kernels' results are new arrays of the caller's, so the
sums go into them in place), and the step. The NumPy side works on stacked (X, K, K) arrays and
solves the X systems in one batched numpy.linalg.solve. Before timing, both sides' populations
are checked to agree.

Prints, for X = 1, 100, 1000: the time of the whole step, its cost per point, the ratio
quoral / NumPy (below 1: quoral is faster), and where quoral's time goes. One thread on both
sides unless BENCH_THREADS says otherwise, and a last row with quoral on every core.
"""
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", os.environ.get("BENCH_THREADS", "1"))
os.environ.setdefault("OMP_NUM_THREADS", os.environ.get("BENCH_THREADS", "1"))
os.environ.setdefault("MKL_NUM_THREADS", os.environ.get("BENCH_THREADS", "1"))

import time  # noqa: E402

import numpy as np  # noqa: E402

from quoral.element import c_i, c_ii, h_i, h_ii  # noqa: E402
from quoral.population import balance_equation as be  # noqa: E402
from quoral.spectrum import hd_209458_velmora  # noqa: E402
from quoral.transition import collisional_deexcitation as cd  # noqa: E402
from quoral.transition import collisional_excitation as ce  # noqa: E402
from quoral.transition import collisional_ionization as ci  # noqa: E402
from quoral.transition import photoexcitation_lorentz as pe  # noqa: E402
from quoral.transition import photoionization as pi  # noqa: E402
from quoral.transition import radiative_recombination as rr  # noqa: E402
from quoral.transition import spontaneous_emission as se  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_photoionization import numpy_R_XZK as numpy_photoionization  # noqa: E402

# The kernels' constants, for the NumPy side.
C_A = 43391988.531763464  # spontaneous emission, s-1 eV-2
C_X = 6.681326651529935e-22  # photoexcitation
HC = 1239.84197596064  # eV nm
C_R = 8.62913210858377e-6  # collisional excitation, cm3 s-1 K^(1/2)
K_B = 8.617333262e-5  # eV K-1
M_E = 5.685630103608401e-16  # eV s2 cm-2
H2 = 1.710374729173795e-29  # eV2 s2
C_NU = 2.417989242084918e14  # s-1 eV-1
V2E = 2.842815e-6  # eV per (km s-1)^2 of an electron, m_e / 2

POINTS = (1, 100, 1000)
Delta_t = 1e2  # s


# --- problems ---------------------------------------------------------------------------------
def maxwell(T, v):
    """Speed distribution of the electrons at T, in km-1 s, on v in km s-1 (kept above 0 for log-log)."""
    a = V2E / (K_B * T)
    return 4 * np.pi * v**2 * (a / np.pi) ** 1.5 * np.exp(-a * v**2) + 1e-300


def lotz(I, v_max, n=80):
    """Lotz-type collisional ionization cross section in cm2 against speed in km s-1, from threshold I (eV)."""
    v0 = np.sqrt(I / V2E)
    v = np.geomspace(v0, max(v_max, 1.01 * v0), n)
    E = V2E * v**2
    return np.array([v, np.maximum(4.5e-14 * np.log(E / I) / (E * I), 1e-40)]), v0  # > 0 for log-log


def hydrogen():
    g_K, E_K = h_i.g_K(), h_i.E_K()
    n_K, I = h_i.n_K(), h_i.I()
    f_stark = h_i.oscillator_strengths_stark.f_KK()
    K = len(g_K)
    sigma_nu = []
    for n, E in zip(n_K, E_K):
        nu0 = (I - E) * C_NU  # Kramers: 7.91e-18 n (nu0 / nu)^3 cm2 above the threshold
        nu = np.geomspace(nu0, 100 * nu0, 60)
        sigma_nu.append(np.array([nu, 7.91e-18 * n * (nu0 / nu) ** 3]))
    v = np.linspace(1.0, 1.2e4, 600)
    sig_v, v0 = zip(*(lotz(I - E, v[-1]) for E in E_K))
    return {
        "name": "hydrogen: H I (19) + H II (1), built-in data",
        "g_ZK": [g_K, h_ii.g_K()], "E_ZK": [E_K, h_ii.E_K()], "I_Z": np.array([I, h_ii.I()]),
        # H I's pairs are split between its two tables (Lyman alpha is in both, with one value);
        # H II's own 0 x 0 table is padded to its one term, as the kernels need K x K.
        "f_ZKK": [np.where(f_stark > 0, f_stark, h_i.oscillator_strengths_doppler.f_KK()), np.zeros((1, 1))],
        "f_vs_T_ZKK": [h_i.f_vs_T_KK(), [[np.zeros((2, 0))]]],
        "sigma_vs_nu_ZK": [sigma_nu, [np.zeros((2, 0))]],
        "sigma_vs_v_ZK": [list(sig_v), [np.zeros((2, 0))]], "v_ZK": [np.array(v0), np.zeros(1)],
        "f_vs_v": np.array([v, maxwell(1e4, v)]), "K": K,
    }


def carbon():
    g_K, E_K, I = c_i.g_K(), c_i.E_K(), c_i.I()
    v = np.linspace(1.0, 1.2e4, 600)
    sig_v, v0 = zip(*(lotz(I - E, v[-1]) for E in E_K))
    return {
        "name": f"carbon: C I ({len(g_K)}) + C II ground term (1), built-in C I and C II data",
        # The upper stage is C II's ground term alone, which only enters the Saha ratio of the
        # recombination rates. Its own ionization energy is never read (no stage above it).
        "g_ZK": [g_K, c_ii.g_K()[:1]], "E_ZK": [E_K, c_ii.E_K()[:1]], "I_Z": np.array([I, c_ii.I()]),
        "f_ZKK": [c_i.f_KK(), np.zeros((1, 1))], "f_vs_T_ZKK": [c_i.f_vs_T_KK(), [[np.zeros((2, 0))]]],
        "sigma_vs_nu_ZK": [c_i.sigma_vs_nu_K(), [np.zeros((2, 0))]],
        "sigma_vs_v_ZK": [list(sig_v), [np.zeros((2, 0))]], "v_ZK": [np.array(v0), np.zeros(1)],
        "f_vs_v": np.array([v, maxwell(1e4, v)]), "K": len(g_K),
    }


def points(problem, X):
    x = np.linspace(0, 1, X)
    K = problem["K"]
    n0 = np.full(K, 0.5 / K)
    return {"x_X": x, "T_X": 3e3 + 1.7e4 * x, "N_e_X": 10 ** (6 + 4 * x), "tau_X": 3 * x,
            "n_t_XZK": [[n0, np.array([0.5])] for _ in range(X)]}


SPECTRUM = hd_209458_velmora.F_lambda_vs_lambda()


# --- quoral step, timed kernel by kernel ------------------------------------------------------
def quoral_rates(pb, p, mark=lambda: None):
    """The four rate lists of the balance step at every point; `mark` is called after each kernel."""
    g, E = pb["g_ZK"], pb["E_ZK"]
    # Spontaneous emission does not vary between points: computed once, as the NumPy side does.
    A = se.R_ZKK(pb["f_ZKK"], g, E); mark()
    Rx = pe.R_XZKK(p["x_X"], g, E, A, SPECTRUM, p["tau_X"]); mark()
    Cu = ce.R_XZKK(p["T_X"], p["N_e_X"], g, E, pb["f_vs_T_ZKK"]); mark()
    Cd = cd.R_XZKK(p["T_X"], Cu, g, E); mark()
    Pi = pi.R_XZK(p["x_X"], pb["sigma_vs_nu_ZK"], SPECTRUM, p["tau_X"]); mark()
    Ci = ci.R_XZK(pb["sigma_vs_v_ZK"], pb["f_vs_v"], pb["v_ZK"], p["N_e_X"]); mark()
    # Only the lower stage's entries are summed. The upper stage has one term, so no pair of
    # terms: the step reads nothing of its rate matrices (a term's rate to itself is not read),
    # nor the top stage's ionization and recombination entries; the kernels' own entries stand.
    # The kernels' results are new arrays of the caller's: the sums go into them in place.
    for x1, x2 in zip(Pi, Ci):
        x1[0] += x2[0]
    # Radiative and three-body recombination are each a term's Saha ratio times its ionization
    # rate: one call on the summed rates gives both, as the NumPy side's one ratio does.
    R = rr.R_XZK(Pi, p["T_X"], pb["I_Z"], g, E); mark()
    for x1, x2, x3 in zip(Rx, Cu, Cd):
        x1[0] += x2[0]
        x3[0] += A[0]
    for x1, N_e in zip(R, p["N_e_X"]):
        x1[0] *= N_e
    mark()
    return Rx, Cd, Pi, R


def quoral_step(pb, p, clock=None, Delta_t=Delta_t):
    t = [time.perf_counter()]
    mark = (lambda: t.append(time.perf_counter()))
    rates = quoral_rates(pb, p, mark)
    n = be.n_t_plus_Delta_t_XZK(p["x_X"], p["n_t_XZK"], *rates, Delta_t); mark()
    if clock is not None:
        for name, a, b in zip(PARTS, t[:-1], t[1:]):
            clock[name] = clock.get(name, 0.0) + (b - a)
    return n


PARTS = ["spontaneous emission", "photoexcitation", "collisional excitation", "collisional de-excitation",
         "photoionization", "collisional ionization", "ionization sum, recombination", "sum rates (Python)",
         "balance step"]


# --- NumPy step -------------------------------------------------------------------------------
def loglog(x, xs, ys):
    return 10 ** np.interp(np.log10(x), np.log10(xs), np.log10(ys), left=-np.inf, right=-np.inf)


def numpy_prepare(pb):
    """What does not depend on the point, as a NumPy user would hoist it."""
    g, E, f = pb["g_ZK"][0], pb["E_ZK"][0], pb["f_ZKK"][0]
    K = len(g)
    iu = np.triu_indices(K, 1)
    dE = E[iu[1]] - E[iu[0]]
    A = np.zeros((K, K))
    A[iu[1], iu[0]] = C_A * f[iu] * g[iu[0]] / g[iu[1]] * dE**2
    # Photoexcitation only where there is a line going up (C I has a few pairs out of energy order).
    line = (A[iu[1], iu[0]] > 0) & (dE > 0)
    lam = HC / dE[line]
    Rx0 = np.zeros((K, K))
    Rx0[iu[0][line], iu[1][line]] = (C_X * A[iu[1], iu[0]][line] * g[iu[1]][line] / g[iu[0]][line] * lam**5
                                     * loglog(lam, SPECTRUM[0], SPECTRUM[1]))
    # Collision strengths: the pairs with a table, grouped by their temperature grid; a pair without
    # one keeps the kernel's default strength of 1.
    tables = pb["f_vs_T_ZKK"][0]
    groups = {}
    for n, (i, j) in enumerate(zip(*iu)):
        if tables[i][j].shape[1]:
            groups.setdefault(tuple(tables[i][j][0]), []).append(n)
    groups = [(np.log10(grid), np.array(rows), np.log10([tables[iu[0][n]][iu[1][n]][1] for n in rows]))
              for grid, rows in groups.items()]
    # Collisional ionization: one integral per term; the kernel scales it by N_e per point.
    fv = pb["f_vs_v"]
    I_ci = np.empty(K)
    for k, s in enumerate(pb["sigma_vs_v_ZK"][0]):
        v = np.linspace(pb["v_ZK"][0][k], min(s[0].max(), fv[0].max()), max(s.shape[1], fv.shape[1]))
        y = loglog(v, s[0], s[1]) * v * loglog(v, fv[0], fv[1])
        I_ci[k] = np.sum((y[:-1] + y[1:]) / 2 * np.diff(v))
    return {"K": K, "iu": iu, "dE": dE, "A": A, "Rx0": Rx0, "groups": groups,
            "I_ci": I_ci * 1e5, "g": g, "E": E}


def numpy_step(pb, pre, p, Delta_t=Delta_t):
    K, iu, dE = pre["K"], pre["iu"], pre["dE"]
    T, N_e = p["T_X"], p["N_e_X"]
    X = len(T)
    S = np.zeros((X, K + 1, K + 1))
    # excitation: photo (scaled by the attenuation) + collisional (log-log in T on each table's
    # grid, the end strengths held beyond it)
    lt = np.log10(T)
    Y = np.ones((len(dE), X))
    for logT, rows, logY in pre["groups"]:
        k = np.clip(np.searchsorted(logT, lt, side="right") - 1, 0, len(logT) - 2)
        w = np.clip((lt - logT[k]) / (logT[k + 1] - logT[k]), 0, 1)
        Y[rows] = 10 ** (logY[:, k] * (1 - w) + logY[:, k + 1] * w)
    up = (C_R * N_e / np.sqrt(T) / pre["g"][iu[0]][:, None]) * np.exp(-dE[:, None] / (K_B * T)) * Y
    down = up * np.exp(dE[:, None] / (K_B * T)) * (pre["g"][iu[0]] / pre["g"][iu[1]])[:, None]
    S[:, iu[0], iu[1]] = pre["Rx0"][iu][None, :] * np.exp(-p["tau_X"])[:, None] + up.T
    S[:, iu[1], iu[0]] = pre["A"][iu[1], iu[0]][None, :] + down.T
    # ionization, and recombination onto each term by detailed balance with the ion's first term
    # (the Saha-Boltzmann ratio n_k / (n_ion N_e) per point)
    with np.errstate(divide="ignore"):  # C I's cross sections reach 0 in places: log 0 = -inf, i.e. 0
        Pi = numpy_photoionization(p["x_X"], pb["sigma_vs_nu_ZK"], SPECTRUM, p["tau_X"])
    Pi = np.array([r[0] for r in Pi])
    Ci = N_e[:, None] * pre["I_ci"][None, :]
    w_K = pre["g"][None, :] * np.exp(-pre["E"][None, :] / (K_B * T[:, None]))
    w_ion = pb["g_ZK"][1][0] * np.exp(-pb["E_ZK"][1][0] / (K_B * T))
    lam3 = np.sqrt(H2 / (M_E * 2 * np.pi * K_B * T)) ** 3
    Phi_K = w_K / w_ion[:, None] * (lam3 / 2 * np.exp(pb["I_Z"][0] / (K_B * T)))[:, None]
    S[:, :K, K] = Pi + Ci
    S[:, K, :K] = N_e[:, None] * Phi_K * (Pi + Ci)
    # one implicit Euler step: (I - Q dt) p' = p
    S[:, np.arange(K + 1), np.arange(K + 1)] = 0.0
    Q = np.swapaxes(S, 1, 2).copy()
    Q[:, np.arange(K + 1), np.arange(K + 1)] = -S.sum(axis=2)
    M = np.eye(K + 1)[None] - Q * Delta_t
    p0 = np.array([np.concatenate(n) for n in p["n_t_XZK"]])
    return np.linalg.solve(M, p0[:, :, None])[:, :, 0]


def best(call, repeat):
    out = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        out = min(out, time.perf_counter() - start)
    return out


def main():
    for pb in (hydrogen(), carbon()):
        pre = numpy_prepare(pb)
        p = points(pb, 50)
        ours = np.array([np.concatenate(n) for n in quoral_step(pb, p)])
        ref = numpy_step(pb, pre, p)
        deviation = float(np.max(np.abs(ours - ref) / np.abs(ref).clip(1e-300)))
        assert deviation < 1e-6, deviation
        print(f"{pb['name']}; spectrum {SPECTRUM.shape[1]} points; Delta_t = {Delta_t:g} s;"
              f" populations agree to {deviation:.1e}")
        print(f"  {'X':>5} {'quoral ms':>10} {'ms/point':>9} {'NumPy ms':>10} {'ms/point':>9} {'ratio':>6}")
        clocks = {}
        for X in POINTS:
            p = points(pb, X)
            repeat = 5 if X < 1000 else 2
            t_ours = best(lambda: quoral_step(pb, p), repeat)
            t_ref = best(lambda: numpy_step(pb, pre, p), repeat)
            clocks[X] = {}
            quoral_step(pb, p, clocks[X])
            print(f"  {X:5d} {t_ours * 1e3:10.3f} {t_ours / X * 1e3:9.4f} {t_ref * 1e3:10.3f}"
                  f" {t_ref / X * 1e3:9.4f} {t_ours / t_ref:6.2f}")
        # quoral's wide forms over every core (the pool reads OMP_NUM_THREADS at each call;
        # NumPy's BLAS keeps the thread count it was loaded with)
        X = POINTS[-1]
        p = points(pb, X)
        saved = os.environ.pop("OMP_NUM_THREADS", None)
        try:
            t_all = best(lambda: quoral_step(pb, p), 2)
        finally:
            if saved is not None:
                os.environ["OMP_NUM_THREADS"] = saved
        t_ref = best(lambda: numpy_step(pb, pre, p), 2)
        print(f"  {X:5d} {t_all * 1e3:10.3f} {t_all / X * 1e3:9.4f} {t_ref * 1e3:10.3f} {t_ref / X * 1e3:9.4f}"
              f" {t_all / t_ref:6.2f}  quoral on {len(os.sched_getaffinity(0))} cores, NumPy as above")
        print(f"  where quoral's time goes (one run; share of the step, ms per point):")
        print(f"  {'':28}" + "".join(f"{'X = ' + str(X):>20}" for X in POINTS))
        for name in PARTS:
            cells = ""
            for X in POINTS:
                total = sum(clocks[X].values())
                cells += f"{100 * clocks[X][name] / total:8.1f} % {clocks[X][name] / X * 1e3:9.4f}"
            print(f"  {name:28}{cells}")
        print()


if __name__ == "__main__":
    main()
