"""Timings of quoral.transition.photoionization.R_XZK against NumPy doing the same computation.

One stage of 160 terms with cross-section tables of about 1000 points, stored from high to low
frequency as the built-in tables are, under a 2400-point spectrum, at 1, 100 and 1000 spatial
points. Both sides sort each table once, integrate each term once per call and scale the
integrals by exp(-tau) per point. Prints the best time of each side and the ratio
quoral / NumPy (below 1: quoral is faster), then quoral's time at X = 1000 over its time at
X = 1.
"""
import timeit

import numpy as np

from quoral.transition import photoionization

C_NM = 2.99792458e17
C_P = 1.5091901796421518e29


def ascending(table):
    order = np.arange(table.shape[1])
    if table.shape[1] > 1 and table[0, 0] > table[0, -1]:
        order = order[::-1]
    return table[:, order[np.argsort(table[0, order], kind="stable")]]


def numpy_integral(sigma, spectrum):
    n = sigma.shape[1]
    if n == 0 or spectrum["lam"].size == 0:
        return 0.0
    lo = max(sigma[0].min(), spectrum["nu_min"])
    hi = min(sigma[0].max(), spectrum["nu_max"])
    if lo > hi:
        return 0.0
    table = ascending(sigma)
    nu = np.linspace(lo, hi, n)
    lam = np.clip(C_NM / nu, spectrum["lam"][0], spectrum["lam"][-1])
    F = 10 ** np.interp(np.log10(lam), spectrum["log_lam"], spectrum["log_F"])
    s = 10 ** np.interp(np.log10(nu), np.log10(table[0]), np.log10(table[1]))
    y = ((C_P * s) * ((C_NM / nu**2) * F)) / nu
    return np.sum((y[:-1] + y[1:]) / 2) * ((hi - lo) / (n - 1))


def numpy_R_XZK(x_X, sigma_vs_nu_ZK, F_lambda_vs_lambda, tau_X):
    table = ascending(F_lambda_vs_lambda)
    nu_F = C_NM / F_lambda_vs_lambda[0]
    spectrum = {
        "lam": table[0],
        "log_lam": np.log10(table[0]),
        "log_F": np.log10(table[1]),
        "nu_min": nu_F.min(),
        "nu_max": nu_F.max(),
    }
    base = [np.array([numpy_integral(s, spectrum) for s in stage]) for stage in sigma_vs_nu_ZK[:-1]]
    base.append(np.zeros(0))
    attenuation = np.exp(-np.asarray(tau_X)[: len(x_X)])
    return [[b * a for b in base] for a in attenuation]


def model_stage(terms=160):
    tables = []
    for k in range(terms):
        n = 900 + (37 * k) % 200
        nu0 = 2e14 * 1.02**k  # thresholds from the near infrared into the extreme ultraviolet
        nu = np.geomspace(nu0, 3.3e17, n)[::-1]  # stored high to low
        sigma = 1e-18 * (1 + 0.2 * np.sin(k + np.arange(n) / 50.0)) * (nu0 / nu) ** 2.5
        tables.append(np.vstack([nu, sigma]))
    return tables


def model_spectrum(points=2400):
    lam = np.linspace(0.5, 1200.0, points)
    F = 1e-4 * (1 + lam / 100.0) ** 2 * (1.5 + np.sin(lam / 3.0))
    return np.vstack([lam, F])


def best(call, number):
    return min(timeit.repeat(call, number=number, repeat=3)) / number


def main():
    sigma_vs_nu_ZK = [model_stage(), [np.zeros((2, 0))]]
    F = model_spectrum()
    for X in (1, 100, 1000):
        x_X = np.zeros(X)
        tau_X = np.linspace(0.0, 5.0, X)
        ours = photoionization.R_XZK(x_X, sigma_vs_nu_ZK, F, tau_X)
        reference = numpy_R_XZK(x_X, sigma_vs_nu_ZK, F, tau_X)
        deviation = max(
            float(np.max(np.abs(o[0] - r[0]) / np.abs(r[0]).clip(1e-300))) for o, r in zip(ours, reference)
        )
        t_ours = best(lambda: photoionization.R_XZK(x_X, sigma_vs_nu_ZK, F, tau_X), 3)
        t_ref = best(lambda: numpy_R_XZK(x_X, sigma_vs_nu_ZK, F, tau_X), 3)
        print(
            f"R_XZK, 160 terms x ~1000 points, 2400-point spectrum, X = {X:4d}: "
            f"quoral {t_ours * 1e3:8.2f} ms   NumPy {t_ref * 1e3:8.2f} ms   ratio {t_ours / t_ref:5.2f}   "
            f"max relative difference {deviation:.1e}"
        )
    # What the points add: X = 1000 against X = 1, interleaved so that a busy machine slows both.
    calls = {X: (lambda X=X: photoionization.R_XZK(np.zeros(X), sigma_vs_nu_ZK, F, np.linspace(0.0, 5.0, X)))
             for X in (1, 1000)}
    times = {X: [] for X in calls}
    for _ in range(9):
        for X, call in calls.items():
            times[X].append(timeit.timeit(call, number=1))
    one, many = (float(np.median(times[X])) for X in (1, 1000))
    print(f"R_XZK, X = 1000 against X = 1 (medians of 9 interleaved calls): {many * 1e3:.2f} ms / {one * 1e3:.2f} ms"
          f" = {many / one:.3f}")


if __name__ == "__main__":
    main()
