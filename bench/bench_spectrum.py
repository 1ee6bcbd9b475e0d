"""Time of the spectrum tables against NumPy doing the same conversion on the photon table.

Prints, per spectrum size, the time of E_q_lambda_vs_lambda and F_lambda_vs_lambda and the ratio of
F_lambda_vs_lambda to NumPy's (copy of the photon table, x 0.1, constant / that, x photons).
"""
import timeit

import numpy as np

import quoral.spectrum as spectrum

HC = 1.9864458571489286e-11


def numpy_energy(e):
    nm = e[0] * 0.1
    return np.vstack([nm, (HC / nm) * e[1]])


def main():
    for name in ("gj_3470_carvonel", "sun_dravel", "hd_85512_muscles"):
        leaf = getattr(spectrum, name)
        e = leaf.E_q_lambda_vs_lambda()
        assert np.array_equal(numpy_energy(e), leaf.F_lambda_vs_lambda())
        n = 20000
        t_photon = min(timeit.repeat(leaf.E_q_lambda_vs_lambda, number=n, repeat=5)) / n
        t_energy = min(timeit.repeat(leaf.F_lambda_vs_lambda, number=n, repeat=5)) / n
        t_numpy = min(timeit.repeat(lambda: numpy_energy(e), number=n, repeat=5)) / n
        print(f"{name:18s} N={e.shape[1]:5d}  E_q {t_photon * 1e6:6.2f} us  F {t_energy * 1e6:6.2f} us  "
              f"NumPy {t_numpy * 1e6:6.2f} us  F/NumPy {t_energy / t_numpy:5.2f}")


if __name__ == "__main__":
    main()
