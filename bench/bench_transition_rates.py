"""Timings of the point forms of the transition rates (R_XZKK, R_XZK) on realistic sizes, against
NumPy/SciPy doing the same computation, in one process.

An element of two stages: K = 160 terms with collision-strength tables on a shared 8-point
temperature grid, and a one-term highest stage; a 2400-point spectrum; X = 1, 100, 1000 spatial
points. For each form it prints the time per call, the cost per spatial point, the marginal cost
of one more point ((t(1000) - t(1)) / 999) against the cost of the first, and the ratio
quoral / reference (below 1: quoral is faster).
"""
import math
import timeit

import numpy as np
import scipy.integrate

from quoral.transition import collisional_deexcitation as cd
from quoral.transition import collisional_excitation as ce
from quoral.transition import collisional_ionization as ci
from quoral.transition import photoexcitation_lorentz as pe
from quoral.transition import spontaneous_emission as se

C_A = 43391988.531763464
C_X = 6.681326651529935e-22
HC = 1239.84197596064
C_R = 8.62913210858377e-6
K_B = 8.617333262e-5

K = 160
POINTS = (1, 100, 1000)


def best(call, number=1, repeat=3):
    return min(timeit.repeat(call, number=number, repeat=repeat)) / number


# --- inputs -----------------------------------------------------------------------------------
n = np.arange(1, K + 1)
E = 13.6 * (1 - 1 / (1 + 0.15 * n) ** 2)  # ascending, eV
g = 2.0 + (n % 7)
iu = np.triu_indices(K, 1)
f_KK = np.zeros((K, K))
f_KK[iu] = 0.5 / (1 + (iu[1] - iu[0]) ** 2)
T_grid = np.geomspace(2e3, 2e5, 8)
Y_KK = 0.1 + 0.01 * ((iu[0] + 2 * iu[1]) % 13)  # per pair
tables = [[np.zeros((2, 0))] * K for _ in range(K)]
for i, j, y in zip(iu[0], iu[1], Y_KK):
    tables[i][j] = np.array([T_grid, y * (T_grid / 1e4) ** 0.2])
g_ZK, E_ZK, f_ZKK = [g, [1.0]], [E, [0.0]], [f_KK, np.zeros((1, 1))]
f_vs_T_ZKK = [tables, [[np.zeros((2, 0))]]]
lam = np.geomspace(5, 1300, 2400)
spectrum = np.array([lam, 1e-4 * (1 + np.sin(lam / 7) ** 2) * (lam / 100) ** -1.5])
A_ZKK = se.R_ZKK(f_ZKK, g_ZK, E_ZK)

v_f = np.linspace(1.0, 3e4, 1000)
f_vs_v = np.array([v_f, v_f**2 * np.exp(-((v_f / 4000) ** 2)) + 1e-300])
sigma_vs_v_K = []
v_K = np.empty(K)
for k in range(K):
    v0 = 1500 + 10 * k
    vs = np.geomspace(v0, 3e4, 40)
    sigma_vs_v_K.append(np.array([vs, 1e-16 * (1 - v0 / vs) + 1e-30]))
    v_K[k] = v0
sigma_vs_v_ZK, v_ZK = [sigma_vs_v_K, [np.zeros((2, 0))]], [v_K]


def points(X):
    x = np.linspace(0, 1, X)
    return {"x_X": x, "tau_X": 0.5 * x, "T_X": 5e3 + 5e4 * x, "N_e_X": 1e3 + 1e6 * x}


# --- NumPy/SciPy references -------------------------------------------------------------------
dE = E[iu[1]] - E[iu[0]]


def ref_spontaneous(X):
    A = np.zeros((K, K))
    A[iu[1], iu[0]] = C_A * f_KK[iu] * g[iu[0]] / g[iu[1]] * dE**2
    return [[A.copy(), np.zeros((1, 1))] for _ in range(X)]


def ref_photoexcitation(p):
    lam_l = HC / dE
    F = 10 ** np.interp(np.log10(lam_l), np.log10(spectrum[0]), np.log10(spectrum[1]), left=-np.inf, right=-np.inf)
    R0 = np.zeros((K, K))
    R0[iu] = C_X * A_ZKK[0][iu[1], iu[0]] * g[iu[1]] / g[iu[0]] * lam_l**5 * F
    return [[R0 * math.exp(-t), np.zeros((1, 1))] for t in p["tau_X"]]


def ref_excitation(p):
    # The tables share one temperature grid (the reference relies on it): one bracket per point
    # serves every pair. Their logarithms are taken once per call, as quoral does.
    tables = f_vs_T_ZKK[0]
    logT = np.log10(tables[0][1][0])
    logY = np.log10(np.array([tables[i][j][1] for i, j in zip(*iu)]))  # pairs x grid
    out = []
    for T, N_e in zip(p["T_X"], p["N_e_X"]):
        k = min(max(np.searchsorted(logT, math.log10(T), side="right") - 1, 0), len(logT) - 2)
        w = (math.log10(T) - logT[k]) / (logT[k + 1] - logT[k])
        Y = 10 ** (logY[:, k] * (1 - w) + logY[:, k + 1] * w)
        R = np.zeros((K, K))
        R[iu] = C_R * N_e / math.sqrt(T) / g[iu[0]] * np.exp(-dE / (K_B * T)) * Y
        out.append([R, np.zeros((1, 1))])
    return out


def ref_deexcitation(p, up_X):
    out = []
    for T, up in zip(p["T_X"], up_X):
        R = np.zeros((K, K))
        R[iu[1], iu[0]] = up[0][iu] * np.exp(dE / (K_B * T)) * g[iu[0]] / g[iu[1]]
        out.append([R, np.zeros((1, 1))])
    return out


lv_f, lf = np.log10(f_vs_v[0]), np.log10(f_vs_v[1])


def ref_ionization(p):
    I = np.empty(K)
    for k, s in enumerate(sigma_vs_v_K):
        N = max(s.shape[1], f_vs_v.shape[1])
        v = np.linspace(v_K[k], min(s[0].max(), f_vs_v[0].max()), N)
        lv = np.log10(v)
        sv = 10 ** np.interp(lv, np.log10(s[0]), np.log10(s[1]), left=-np.inf, right=-np.inf)
        fv = 10 ** np.interp(lv, lv_f, lf, left=-np.inf, right=-np.inf)
        I[k] = scipy.integrate.trapezoid(sv * v * fv, v)
    return [[N_e * 1e5 * I, np.empty(0)] for N_e in p["N_e_X"]]


# --- runs -------------------------------------------------------------------------------------
def forms(p):
    up_X = ce.R_XZKK(p["T_X"], p["N_e_X"], g_ZK, E_ZK, f_vs_T_ZKK)
    up_ref = ref_excitation(p)
    return [
        ("spontaneous_emission.R_XZKK", lambda: se.R_XZKK(p["x_X"], f_ZKK, g_ZK, E_ZK),
         lambda: ref_spontaneous(len(p["x_X"]))),
        ("photoexcitation_lorentz.R_XZKK", lambda: pe.R_XZKK(p["x_X"], g_ZK, E_ZK, A_ZKK, spectrum, p["tau_X"]),
         lambda: ref_photoexcitation(p)),
        ("collisional_excitation.R_XZKK", lambda: ce.R_XZKK(p["T_X"], p["N_e_X"], g_ZK, E_ZK, f_vs_T_ZKK),
         lambda: ref_excitation(p)),
        ("collisional_deexcitation.R_XZKK", lambda: cd.R_XZKK(p["T_X"], up_X, g_ZK, E_ZK),
         lambda: ref_deexcitation(p, up_ref)),
        ("collisional_ionization.R_XZK", lambda: ci.R_XZK(sigma_vs_v_ZK, f_vs_v, v_ZK, p["N_e_X"]),
         lambda: ref_ionization(p)),
    ]


def check(p):
    """The references compute the same numbers (to rounding), so the ratios compare like with like."""
    for name, ours, reference in forms(p):
        for a, b in zip(ours(), reference()):
            np.testing.assert_allclose(a[0], b[0], rtol=1e-9, atol=0, err_msg=name)


def main():
    check(points(3))
    times = {}
    for X in POINTS:
        for name, ours, reference in forms(points(X)):
            repeat = 3 if X < 1000 else 1
            times[name, X] = (best(ours, repeat=repeat), best(reference, repeat=repeat))
    print(f"K = {K} (+1), spectrum {spectrum.shape[1]} points; times in ms")
    for name, _, _ in forms(points(1)):
        print(name)
        for X in POINTS:
            t, r = times[name, X]
            print(f"  X = {X:5d}  quoral {t * 1e3:10.3f}  per point {t / X * 1e3:9.4f}"
                  f"   reference {r * 1e3:10.3f}   ratio {t / r:6.3f}")
        first = times[name, 1][0]
        marginal = (times[name, POINTS[-1]][0] - first) / (POINTS[-1] - 1)
        print(f"  first point {first * 1e3:.4f} ms, each further point {marginal * 1e3:.4f} ms"
              f" ({marginal / first:.3f} of the first)")


if __name__ == "__main__":
    main()
