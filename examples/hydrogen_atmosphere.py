"""NLTE hydrogen in the upper atmosphere of a hot Jupiter.

H I (19 terms) and H II at 40 points between 1.1 and 6 planetary radii, lit by a built-in stellar
spectrum at the planet's orbit. Every rate comes from quoral.transition and the built-in data:

- spontaneous emission from the oscillator strengths,
- collisional excitation from the effective collision strengths, de-excitation by detailed balance,
- photoexcitation by the star (lines taken optically thin),
- photoionization by the star from exact-enough hydrogenic (Kramers) cross sections, the ground
  term shielded by the Lyman-continuum optical depth of the H I above each point,
- collisional ionization from the Lotz cross section and a Maxwellian electron speed distribution,
- radiative recombination as the Saha ratio times the photoionization rate in a blackbody field
  at the local temperature, and three-body recombination as the Saha ratio times the
  collisional-ionization rate (detailed balance), both times the electron density.

quoral.population.balance_equation then advances the populations with growing implicit steps
until they settle; quoral.thermodynamics gives the collisional line cooling and heating. The
script prints a table and writes hydrogen_atmosphere.png next to itself.

Run: python examples/hydrogen_atmosphere.py [star] [distance in au]
"""
import pathlib
import sys

import numpy as np

import quoral
from quoral.element import h_i, h_ii
from quoral.population import balance_equation
from quoral.thermodynamics import cooling_rate, heating_rate
from quoral.transition import (
    collisional_deexcitation,
    collisional_excitation,
    collisional_ionization,
    photoexcitation_lorentz,
    photoionization,
    radiative_recombination,
    spontaneous_emission,
    three_body_recombination,
)

# CGS constants for the inputs this script builds itself.
H_EV = 4.135667696e-15        # eV s
C_CM = 2.99792458e10          # cm s-1
K_EV = 8.617333262e-5         # eV K-1
ME_C2_EV = 510998.95          # electron rest energy, eV
C_KM = 2.99792458e5           # km s-1
R_JUP_CM = 7.1492e9
AU_CM = 1.495978707e13

# The planet: a hot Jupiter of 1.4 Jupiter radii.
R_P = 1.4 * R_JUP_CM
X = 40
r = np.linspace(1.1, 6.0, X)                     # radius in planetary radii
T_X = 6000.0 + 3000.0 * np.tanh(r - 1.1)        # a thermosphere heating to 9000 K
n_H_X = 1e11 * np.exp(-(r - 1.1) / 0.6) + 1e7 * r ** -2.0   # total hydrogen, cm-3


def hydrogenic_cross_sections(E_K, I):
    """Kramers cross sections of each term n: 7.91e-18 cm2 * n at threshold, falling as nu^-3."""
    tables = []
    for n, E in enumerate(E_K, start=1):
        nu_0 = (I - E) / H_EV
        nu = nu_0 * np.geomspace(1.0, 30.0, 300)
        tables.append(np.vstack([nu, 7.91e-18 * n * (nu_0 / nu) ** 3]))
    return tables


def blackbody_irradiance(T):
    """4 pi B_lambda of an isotropic field at T, as W m-2 nm-1 against nm."""
    lam_nm = np.geomspace(10.0, 1e5, 3000)
    lam_m = lam_nm * 1e-9
    h, c, k = 6.62607015e-34, 299792458.0, 1.380649e-23
    with np.errstate(over="ignore"):
        B = 2.0 * h * c ** 2 / lam_m ** 5 / np.expm1(h * c / (lam_m * k * T))  # W m-2 sr-1 m-1
    return np.vstack([lam_nm, 4.0 * np.pi * B * 1e-9])


def lotz_cross_sections(E_K, I, v_max):
    """Lotz electron-impact ionization cross section of each term against electron speed (km s-1)."""
    tables, v_K = [], []
    for E in E_K:
        P = I - E
        v_K.append(C_KM * np.sqrt(2.0 * P / ME_C2_EV))
        energy = P * np.geomspace(1.001, max((v_max / v_K[-1]) ** 2, 1.01), 300)
        sigma = 4.5e-14 * np.log(energy / P) / (energy * P)
        tables.append(np.vstack([C_KM * np.sqrt(2.0 * energy / ME_C2_EV), sigma]))
    return tables, np.array(v_K)


def maxwell_speed_distribution(T, v_max):
    """Maxwellian speed distribution of the electrons in km-1 s against km s-1."""
    v = np.geomspace(1.0, v_max, 600)
    a2 = 2.0 * K_EV * T / ME_C2_EV * C_KM ** 2            # (most probable speed)^2 in km2 s-2
    f = 4.0 / np.sqrt(np.pi) * v ** 2 / a2 ** 1.5 * np.exp(-(v ** 2) / a2)
    keep = f > 1e-300                                     # log-log tables need positive values
    return np.vstack([v[keep], f[keep]])


def main(star_name="hd_209458_velmora", distance_au=0.047):
    star = getattr(quoral.spectrum, star_name)
    F = star.F_lambda_vs_lambda()
    F[1] *= (1.0 / distance_au) ** 2                      # the tables are given at 1 au

    # Element data: stage 0 is H I, stage 1 is H II.
    g_ZK = [h_i.g_K(), h_ii.g_K()]
    E_ZK = [h_i.E_K(), h_ii.E_K()]
    I_Z = np.array([h_i.I(), h_ii.I()])
    f_ZKK = [h_i.oscillator_strengths_doppler.f_KK(), h_ii.f_KK()]
    f_vs_T_ZKK = [h_i.f_vs_T_KK(), h_ii.f_vs_T_KK()]
    sigma_vs_nu_ZK = [hydrogenic_cross_sections(E_ZK[0], I_Z[0]), [np.zeros((2, 0))]]
    v_max = 20.0 * C_KM * np.sqrt(2.0 * I_Z[0] / ME_C2_EV)
    sigma_vs_v_K, v_K = lotz_cross_sections(E_ZK[0], I_Z[0], v_max)
    sigma_vs_v_ZK, v_ZK = [sigma_vs_v_K, [np.zeros((2, 0))]], [v_K, np.zeros(0)]
    K = len(g_ZK[0])

    # Rates that do not depend on the populations.
    A_XZKK = spontaneous_emission.R_XZKK(r, f_ZKK, g_ZK, E_ZK)
    zero_X = np.zeros(X)
    P_exc_XZKK = photoexcitation_lorentz.R_XZKK(r, g_ZK, E_ZK, A_XZKK[0], F, zero_X)
    P_ion_thin_ZK = photoionization.R_ZK(sigma_vs_nu_ZK, F, 0.0)
    P_lte_XZK = [photoionization.R_ZK(sigma_vs_nu_ZK, blackbody_irradiance(T), 0.0) for T in T_X]
    alpha_XZK = radiative_recombination.R_XZK(P_lte_XZK, T_X, I_Z, g_ZK, E_ZK)  # cm3 s-1
    f_vs_v_X = [maxwell_speed_distribution(T, v_max) for T in T_X]
    C_ion_unit_XZK = [collisional_ionization.R_ZK(sigma_vs_v_ZK, f, v_ZK, 1.0) for f in f_vs_v_X]
    beta_XZK = three_body_recombination.R_XZK(C_ion_unit_XZK, T_X, I_Z, g_ZK, E_ZK)   # cm6 s-1 / n_e
    sigma_1s = sigma_vs_nu_ZK[0][0][1, 0]

    # Start neutral, in the ground term.
    n_XZK = [[np.eye(K)[0], np.zeros(1)] for _ in range(X)]
    dt = 1e-3
    for step in range(200):
        x_ion = np.array([n[1][0] for n in n_XZK])
        N_e_X = n_H_X * np.maximum(x_ion, 1e-4)           # a floor standing in for metal electrons
        # Lyman-continuum shielding: H I column above each point toward the star (from outside in).
        n_HI = n_H_X * np.array([n[0][0] for n in n_XZK])
        column = np.concatenate([np.cumsum((0.5 * (n_HI[1:] + n_HI[:-1]) * np.diff(r) * R_P)[::-1])[::-1], [0.0]])
        tau_X = sigma_1s * column

        C_exc_XZKK = collisional_excitation.R_XZKK(T_X, N_e_X, g_ZK, E_ZK, f_vs_T_ZKK)
        C_dex_XZKK = collisional_deexcitation.R_XZKK(T_X, C_exc_XZKK, g_ZK, E_ZK)
        R_ij_XZKK = [[C_exc_XZKK[x][z] + P_exc_XZKK[x][z] for z in range(2)] for x in range(X)]
        R_ji_XZKK = [[C_dex_XZKK[x][z] + A_XZKK[x][z] for z in range(2)] for x in range(X)]
        R_ik_XZK, R_ki_XZK = [], []
        for x in range(X):
            shielded = P_ion_thin_ZK[0].copy()
            shielded[0] *= np.exp(-tau_X[x])              # only the ground term sees the Lyman continuum
            R_ik_XZK.append([shielded + N_e_X[x] * C_ion_unit_XZK[x][0], np.zeros(0)])
            R_ki_XZK.append([N_e_X[x] * (alpha_XZK[x][0] + N_e_X[x] * beta_XZK[x][0]), np.zeros(0)])

        new = balance_equation.n_t_plus_Delta_t_XZK(r, n_XZK, R_ij_XZKK, R_ji_XZKK, R_ik_XZK, R_ki_XZK, dt)
        change = max(np.max(np.abs(np.concatenate(a) - np.concatenate(b))) for a, b in zip(new, n_XZK))
        n_XZK = new
        # Steps much longer than the slowest process (recombination, ~1e5 s here) only cost
        # precision: I - Q dt loses its 1 next to rates * dt.
        if change < 1e-9 and dt >= 1e6:
            break
        dt = min(dt * 2.0, 1e6)

    x_ion = np.array([n[1][0] for n in n_XZK])
    n2 = np.array([n[0][1] for n in n_XZK])
    # Collisional line cooling and heating, populations as number densities.
    dens_XZK = [[n_H_X[x] * n_XZK[x][z] for z in range(2)] for x in range(X)]
    L_Z = cooling_rate.L_ZX(r, dens_XZK, C_exc_XZKK, E_ZK)
    H_Z = heating_rate.H_ZX(r, dens_XZK, C_dex_XZKK, E_ZK)

    print(f"{star_name} at {distance_au} au: {step + 1} implicit steps, last dt = {dt:.3g} s")
    print(f"{'r/Rp':>6} {'T/K':>7} {'n_H/cm-3':>10} {'H II frac':>10} {'n(2)/n(1)':>10} "
          f"{'tau_LyC':>9} {'L_coll':>10} {'H_coll':>10}")
    for x in range(0, X, 3):
        n1 = n_XZK[x][0][0]
        print(f"{r[x]:6.2f} {T_X[x]:7.0f} {n_H_X[x]:10.3e} {x_ion[x]:10.4f} {n2[x] / n1:10.3e} "
              f"{tau_X[x]:9.3g} {L_Z[0][x]:10.3e} {H_Z[0][x]:10.3e}")
    total = np.array([sum(map(np.sum, n)) for n in n_XZK])
    print(f"populations sum to 1 within {np.max(np.abs(total - 1.0)):.1e}")
    plot(r, x_ion, n2, T_X)
    return n_XZK


def plot(r, x_ion, n2, T_X):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib not installed: no plot")
        return
    fig, ax = plt.subplots(figsize=(6.4, 4.0))
    ax.semilogy(r, x_ion, label="H II fraction")
    ax.semilogy(r, 1.0 - x_ion, label="H I fraction")
    ax.semilogy(r, n2, label="H I n=2 fraction")
    ax.set_xlabel("radius / planetary radii")
    ax.set_ylabel("fraction of hydrogen")
    ax.set_ylim(1e-12, 2.0)
    twin = ax.twinx()
    twin.plot(r, T_X, "k:", label="T")
    twin.set_ylabel("T / K")
    ax.legend(loc="lower right")
    ax.set_title("NLTE hydrogen in a hot-Jupiter upper atmosphere")
    fig.tight_layout()
    out = pathlib.Path(__file__).with_name("hydrogen_atmosphere.png")
    fig.savefig(out, dpi=110)
    print(f"wrote {out}")


if __name__ == "__main__":
    args = sys.argv[1:]
    main(*(args[:1] + [float(a) for a in args[1:2]]))
