"""NLTE hydrogen in the escaping upper atmosphere of a hot Jupiter.

H I (19 terms) and H II at 40 points between 1.1 and 8 planetary radii of a planet like
HD 209458b, lit by a built-in stellar spectrum at the planet's orbit. The gas flows out as an
isothermal Parker wind of atomic hydrogen with a given mass-loss rate and temperature (the
standard model of an escaping atmosphere); its density profile is fixed, and the flow's advection
of ions is neglected: each point settles in its own statistical equilibrium.

Every rate comes from quoral.transition and the built-in data:

- spontaneous emission from the oscillator strengths of both H I tables (the Doppler and the
  Stark table split the lines between them),
- collisional excitation from the effective collision strengths, de-excitation by detailed balance,
- photoexcitation by the star; lines are taken as optically thin, so every radius sees the same
  line pumping,
- photoionization from exact hydrogenic cross sections (the Kramers cross section times the
  bound-free Gaunt factor, summed over the orbital angular momenta of each n), by the stellar
  spectrum attenuated at each point by the H I column toward the star, F(lambda) exp(-N sigma),
  so that harder photons reach deeper layers,
- collisional ionization from the Lotz cross section and a Maxwellian electron speed distribution,
- radiative recombination by the Milne relation: the Saha ratio times the photoionization rate in
  the field 4 pi B_nu (1 - exp(-h nu / k T)), which leaves out stimulated recombination, and
  three-body recombination as the Saha ratio times the collisional-ionization rate (detailed
  balance); the kernels apply each term's own Saha ratio.

quoral.population.balance_equation then advances the populations with growing implicit steps
until they settle; quoral.thermodynamics gives the collisional line cooling and heating. The
script prints a table and writes hydrogen_atmosphere.png next to itself.

Run: python examples/hydrogen_atmosphere.py --help
"""
import argparse
import math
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
H_EV = 4.135667696e-15        # Planck constant, eV s
H_CGS = 6.62607015e-27        # Planck constant, erg s
C_CM = 2.99792458e10          # speed of light, cm s-1
C_KM = 2.99792458e5           # speed of light, km s-1
K_EV = 8.617333262e-5         # Boltzmann constant, eV K-1
K_CGS = 1.380649e-16          # Boltzmann constant, erg K-1
G_CGS = 6.67430e-8            # gravitational constant, cm3 g-1 s-2
M_H = 1.6735575e-24           # mass of a hydrogen atom, g
ME_C2_EV = 510998.95          # electron rest energy, eV
ALPHA = 7.2973525693e-3       # fine-structure constant
A0_CM = 5.29177210903e-9      # Bohr radius, cm
AU_CM = 1.495978707e13
R_JUP_CM = 7.1492e9
M_JUP_G = 1.89813e30

# The planet: HD 209458b.
R_P = 1.38 * R_JUP_CM
M_P = 0.69 * M_JUP_G
X = 40
r = np.linspace(1.1, 8.0, X)                     # radius in planetary radii
LYMAN_ALPHA_NM = 121.567
LYMAN_LIMIT_NM = 1e7 * H_EV * C_CM / h_i.I()      # 91.18 nm

STARS = sorted(name for name in dir(quoral.spectrum) if not name.startswith("_"))


def oscillator_strengths():
    """H I absorption oscillator strengths of every line: the Doppler and the Stark table together.

    The two tables split the term pairs between them and share only Ly-alpha, which both hold with
    the same value; that line is counted once.
    """
    doppler = h_i.oscillator_strengths_doppler.f_KK()
    stark = h_i.oscillator_strengths_stark.f_KK()
    both = (doppler != 0.0) & (stark != 0.0)
    assert np.array_equal(doppler[both], stark[both]), "the two tables disagree on a shared line"
    return np.where(doppler != 0.0, doppler, stark)


def hydrogenic_cross_section(n, nu):
    """Exact non-relativistic photoionization cross section (cm2) of hydrogen's level n at nu (s-1).

    The l-averaged sum over the channels n l -> kappa l +- 1, from Burgess' recurrences for the
    bound-free radial integrals (downward in l from l = n - 1, each step divided by
    2 n sqrt(n^2 - l^2) to keep the numbers in range); kappa^2 is the ejected electron's energy
    in Rydberg. Equal to the Kramers cross section times the bound-free Gaunt factor; 0 below
    the threshold.
    """
    nu = np.asarray(nu, dtype=float)
    eps = H_EV * nu / h_i.I() - 1.0 / n ** 2       # electron energy in Rydberg
    # The threshold frequency itself may round to a hair below the threshold.
    above = eps >= -1e-9 / n ** 2
    k = np.sqrt(np.where(above, eps, 0.0))
    nk2 = 1.0 + n * n * k * k
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        safe_k = np.where(k > 0.0, k, 1.0)
        arctan_term = np.where(k > 0.0, 2.0 * np.arctan(n * k) / safe_k, 2.0 * n)
        coulomb = np.where(k > 0.0, -0.5 * np.log(-np.expm1(-2.0 * math.pi / safe_k)), 0.0)
    # The top channel n, n-1 -> kappa, n, as a logarithm.
    log_start = (0.5 * math.log(math.pi / 2.0) + math.log(8.0 * n * n) + n * math.log(4.0 * n) - 2.0 * n
                 - 0.5 * math.lgamma(2 * n) + coulomb + 2.0 * n - arctan_term - (n + 2) * np.log(nk2))
    start = np.exp(log_start)

    def step(j):
        return 2.0 * n * math.sqrt(n * n - j * j)

    up = np.zeros((n + 1,) + k.shape)     # channel l -> l + 1
    down = np.zeros((n + 1,) + k.shape)   # channel l -> l - 1
    up[n - 1] = 1.0
    if n >= 2:
        up[n - 2] = (2 * n - 1) * nk2 * n / step(n - 1)
        down[n - 1] = nk2 / (2.0 * n)
    for l in range(n - 1, 1, -1):
        up[l - 2] = ((4 * n * n - 4 * l * l + l * (2 * l - 1) * nk2) * up[l - 1]
                     - step(l) * (1.0 + ((l + 1) * k) ** 2) * up[l]) / step(l - 1)
        above_term = step(l + 1) * (1.0 + (l * k) ** 2) * down[l + 1] if l + 1 < n else 0.0
        down[l - 1] = ((4 * n * n - 4 * l * l + l * (2 * l + 1) * nk2) * down[l] - above_term) / step(l)
    # Coulomb normalisation of the final channel l': prod_{s=1}^{l'} (1 + s^2 kappa^2).
    log_norm = np.concatenate([np.zeros((1,) + k.shape), np.cumsum(np.log1p((np.arange(1, n + 1)[:, None] * k.ravel()) ** 2), axis=0).reshape((n,) + k.shape)])
    total = np.zeros(k.shape)
    for l in range(n):
        total += (l + 1) * (up[l] * start) ** 2 * np.exp(log_norm[l + 1])
        if l >= 1:
            total += l * (down[l] * start) ** 2 * np.exp(log_norm[l - 1])
    omega = nk2 / (2.0 * n * n)           # photon energy in Hartree
    sigma = 4.0 * math.pi ** 2 * ALPHA / 3.0 * A0_CM ** 2 * omega * total / (2.0 * math.pi) / n ** 2
    return np.where(above, sigma, 0.0)


def cross_section_tables(nu_K, nu_top, points):
    """One (2, points) table per term: frequency (s-1) against cross section (cm2).

    The photoionization kernel integrates on a grid with as many points as the table, spread
    evenly over the frequencies both tables cover, so the table spans only the band that matters
    and has enough points to sample the spectrum there.
    """
    tables = []
    for n, (nu_0, top, N) in enumerate(zip(nu_K, nu_top, points), start=1):
        nu = np.linspace(nu_0, top, N)
        tables.append(np.vstack([nu, hydrogenic_cross_section(n, nu)]))
    return tables


def wien_irradiance(T, lam_nm):
    """4 pi B_lambda (1 - exp(-h nu / k T)) at T, as W m-2 nm-1 against nm: the part of a blackbody
    field that balances spontaneous recombination alone (Milne relation)."""
    lam_m = lam_nm * 1e-9
    h, c, k = 6.62607015e-34, 299792458.0, 1.380649e-23
    B = 2.0 * h * c ** 2 / lam_m ** 5 * np.exp(-h * c / (lam_m * k * T))   # W m-2 sr-1 m-1
    return np.vstack([lam_nm, 4.0 * np.pi * B * 1e-9])


def recombination_coefficients(T):
    """Spontaneous radiative recombination coefficient onto each H I term at T, cm3 s-1.

    The kernel multiplies each term's photoionization rate by that term's Saha ratio; given the
    rate in the field of `wien_irradiance`, the product is the spontaneous part alone.
    """
    E_K, g_K, I = h_i.E_K(), h_i.g_K(), h_i.I()
    nu_K = (I - E_K) / H_EV
    # The integrand falls as exp(-h nu / k T): 40 k T above each threshold, finely sampled.
    tables = cross_section_tables(nu_K, nu_K + 40.0 * K_EV * T / H_EV, [2000] * len(E_K))
    lam_nm = np.geomspace(1e7 * C_CM / (nu_K[0] + 45.0 * K_EV * T / H_EV), 1.1e7 * C_CM / nu_K[-1], 6000)
    R_K = photoionization.R_K(tables, wien_irradiance(T, lam_nm), 0.0)
    alpha_ZK = radiative_recombination.R_ZK([R_K, np.zeros(0)], T, [I, h_ii.I()],
                                            [g_K, h_ii.g_K()], [E_K, h_ii.E_K()])
    return alpha_ZK[0]


def parker_wind(r_cm, T, mass_loss_rate, mu=1.0):
    """Isothermal Parker wind: speed (cm s-1) and hydrogen density (cm-3) at r_cm.

    Mass conservation, rho v r^2 = const, with the subsonic branch of the transonic solution,
    w - ln w = 4 ln(r / r_s) + 4 r_s / r - 3 with w = (v / c_s)^2 below the sonic point r_s.
    """
    c_s2 = K_CGS * T / (mu * M_H)
    r_s = G_CGS * M_P / (2.0 * c_s2)
    D = 4.0 * np.log(r_cm / r_s) + 4.0 * r_s / r_cm - 3.0
    # w - ln w = D has one root w <= 1 (subsonic, r < r_s) and one w >= 1 (supersonic); bisect
    # on ln w, where the function is monotonic on each branch.
    subsonic = r_cm < r_s
    lo = np.where(subsonic, -D - 1.0, 0.0)
    hi = np.where(subsonic, 0.0, np.log(D + 1.0) + 1.0)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        g = np.exp(mid) - mid - D
        rising = ~subsonic          # on the supersonic branch g grows with ln w, else it falls
        go_up = np.where(rising, g < 0.0, g > 0.0)
        lo = np.where(go_up, mid, lo)
        hi = np.where(go_up, hi, mid)
    v = np.sqrt(c_s2 * np.exp(0.5 * (lo + hi)))
    n_H = mass_loss_rate / (4.0 * np.pi * r_cm ** 2 * v * mu * M_H)
    return v, n_H, r_s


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


def column_above(n_X):
    """Column density (cm-2) from each point out to the top of the grid, toward the star."""
    segments = 0.5 * (n_X[1:] + n_X[:-1]) * np.diff(r) * R_P
    return np.concatenate([np.cumsum(segments[::-1])[::-1], [0.0]])


def solve(star_name="hd_209458_velmora", distance_au=0.047, temperature=7500.0, mass_loss_rate=1e10):
    """Settles the populations; returns everything the table and the plot show."""
    F = getattr(quoral.spectrum, star_name).F_lambda_vs_lambda()
    F[1] *= (1.0 / distance_au) ** 2                      # the tables are given at 1 au
    T = temperature
    v_X, n_H_X, r_sonic = parker_wind(r * R_P, T, mass_loss_rate)
    T_X = np.full(X, T)

    # Element data: stage 0 is H I, stage 1 is H II.
    g_ZK = [h_i.g_K(), h_ii.g_K()]
    E_ZK = [h_i.E_K(), h_ii.E_K()]
    I_Z = np.array([h_i.I(), h_ii.I()])
    f_ZKK = [oscillator_strengths(), h_ii.f_KK()]
    f_vs_T_ZKK = [h_i.f_vs_T_KK(), h_ii.f_vs_T_KK()]
    K = len(g_ZK[0])
    nu_K = (I_Z[0] - E_ZK[0]) / H_EV
    # The ground term's table runs to 20 times its threshold with fine sampling (the Lyman
    # continuum is where the spectra have their lines); the excited terms' tables stop at the
    # Lyman limit, above which the star's flux is negligible next to the near ultraviolet.
    nu_top = np.concatenate([[20.0 * nu_K[0]], np.minimum(20.0 * nu_K[1:], nu_K[0])])
    sigma_vs_nu_ZK = [cross_section_tables(nu_K, nu_top, [8000] + [1500] * (K - 1)), [np.zeros((2, 0))]]
    v_max = 20.0 * C_KM * np.sqrt(2.0 * I_Z[0] / ME_C2_EV)
    sigma_vs_v_K, v_K = lotz_cross_sections(E_ZK[0], I_Z[0], v_max)
    sigma_vs_v_ZK, v_ZK = [sigma_vs_v_K, [np.zeros((2, 0))]], [v_K, np.zeros(0)]
    # Ground-state cross section on the spectrum's own wavelengths, for the attenuation.
    sigma_1s_F = hydrogenic_cross_section(1, 1e7 * C_CM / F[0])

    # Rates that do not depend on the populations. The excited terms' tables stop at the Lyman
    # limit, where the H I column stops absorbing: their rates are those of the bare spectrum.
    P_ion_thin_K = photoionization.R_ZK(sigma_vs_nu_ZK, F, 0.0)[0]
    A_XZKK = spontaneous_emission.R_XZKK(r, f_ZKK, g_ZK, E_ZK)
    P_exc_XZKK = photoexcitation_lorentz.R_XZKK(r, g_ZK, E_ZK, A_XZKK[0], F, np.zeros(X))
    alpha_K = recombination_coefficients(T)                                   # cm3 s-1
    C_ion_unit_ZK = collisional_ionization.R_ZK(sigma_vs_v_ZK, maxwell_speed_distribution(T, v_max), v_ZK, 1.0)
    beta_ZK = three_body_recombination.R_ZK(C_ion_unit_ZK, T, I_Z, g_ZK, E_ZK)
    beta_K = beta_ZK[0]                                                       # cm6 s-1

    # Start neutral, in the ground term.
    n_XZK = [[np.eye(K)[0], np.zeros(1)] for _ in range(X)]
    dt = 1e-3
    for step in range(200):
        x_ion = np.array([n[1][0] for n in n_XZK])
        N_e_X = n_H_X * np.maximum(x_ion, 1e-4)           # a floor standing in for metal electrons
        N_HI_X = column_above(n_H_X * np.array([n[0][0] for n in n_XZK]))

        C_exc_XZKK = collisional_excitation.R_XZKK(T_X, N_e_X, g_ZK, E_ZK, f_vs_T_ZKK)
        C_dex_XZKK = collisional_deexcitation.R_XZKK(T_X, C_exc_XZKK, g_ZK, E_ZK)
        R_ij_XZKK = [[C_exc_XZKK[x][z] + P_exc_XZKK[x][z] for z in range(2)] for x in range(X)]
        R_ji_XZKK = [[C_dex_XZKK[x][z] + A_XZKK[x][z] for z in range(2)] for x in range(X)]
        R_ik_XZK, R_ki_XZK = [], []
        for x in range(X):
            # Non-grey shielding: each wavelength dims by its own optical depth. The cap keeps
            # the table positive for the log-log interpolation. Only the ground term's table
            # reaches into the Lyman continuum, so only its rate changes with the column.
            F_x = F.copy()
            F_x[1] *= np.exp(-np.minimum(N_HI_X[x] * sigma_1s_F, 600.0))
            P_ion_K = P_ion_thin_K.copy()
            P_ion_K[0] = photoionization.R_ik(sigma_vs_nu_ZK[0][0], F_x, 0.0)
            R_ik_XZK.append([P_ion_K + N_e_X[x] * C_ion_unit_ZK[0], np.zeros(0)])
            R_ki_XZK.append([N_e_X[x] * (alpha_K + N_e_X[x] * beta_K), np.zeros(0)])

        new = balance_equation.n_t_plus_Delta_t_XZK(r, n_XZK, R_ij_XZKK, R_ji_XZKK, R_ik_XZK, R_ki_XZK, dt)
        change = max(np.max(np.abs(np.concatenate(a) - np.concatenate(b))) for a, b in zip(new, n_XZK))
        n_XZK = new
        # Steps much longer than the slowest process (recombination, ~1e5 s here) only cost
        # precision: I - Q dt loses its 1 next to rates * dt.
        if change < 1e-9 and dt >= 1e6:
            break
        dt = min(dt * 2.0, 1e6)

    # Collisional line cooling and heating, populations as number densities.
    dens_XZK = [[n_H_X[x] * n_XZK[x][z] for z in range(2)] for x in range(X)]
    return {
        "star": star_name, "distance_au": distance_au, "T": T, "mass_loss_rate": mass_loss_rate,
        "steps": step + 1, "dt": dt, "r_sonic": r_sonic / R_P, "n_H": n_H_X, "v": v_X,
        "x_ion": np.array([n[1][0] for n in n_XZK]), "n1": np.array([n[0][0] for n in n_XZK]),
        "n2": np.array([n[0][1] for n in n_XZK]), "N_HI": N_HI_X,
        "tau_912": N_HI_X * hydrogenic_cross_section(1, nu_K[0]),
        "L": cooling_rate.L_ZX(r, dens_XZK, C_exc_XZKK, E_ZK)[0],
        "H": heating_rate.H_ZX(r, dens_XZK, C_dex_XZKK, E_ZK)[0],
        "drift": max(abs(sum(map(np.sum, n)) - 1.0) for n in n_XZK),
    }


def ionization_front(x_ion):
    """Radius (planetary radii) where the H II fraction first reaches one half, or None."""
    above = np.nonzero(x_ion >= 0.5)[0]
    if len(above) == 0 or above[0] == 0:
        return None
    i = above[0]
    return r[i - 1] + (0.5 - x_ion[i - 1]) * (r[i] - r[i - 1]) / (x_ion[i] - x_ion[i - 1])


def report(s):
    print(f"{s['star']} at {s['distance_au']} au; isothermal Parker wind at {s['T']:.0f} K, "
          f"mass-loss rate {s['mass_loss_rate']:.3g} g s-1, sonic point at {s['r_sonic']:.2f} Rp")
    print(f"{s['steps']} implicit steps, last dt = {s['dt']:.3g} s; lines taken as optically thin "
          f"(the same line pumping at every radius)")
    front = ionization_front(s["x_ion"])
    print("ionization front (H II fraction 0.5) at " + (f"{front:.2f} Rp" if front else "none in the grid"))
    header = [("r", "Rp"), ("n_H", "cm-3"), ("v", "km s-1"), ("x(H II)", "1"), ("n2/n1", "1"),
              ("tau(912 A)", "1"), ("L_coll", "erg s-1 cm-3"), ("H_coll", "erg s-1 cm-3")]
    widths = [6, 10, 8, 9, 10, 10, 13, 13]
    print(" ".join(f"{name:>{w}}" for (name, _), w in zip(header, widths)))
    print(" ".join(f"{'[' + unit + ']':>{w}}" for (_, unit), w in zip(header, widths)))
    for x in range(0, X, 3):
        print(f"{r[x]:6.2f} {s['n_H'][x]:10.3e} {s['v'][x] / 1e5:8.3f} {s['x_ion'][x]:9.4f} "
              f"{s['n2'][x] / s['n1'][x]:10.3e} {s['tau_912'][x]:10.3g} {s['L'][x]:13.3e} {s['H'][x]:13.3e}")
    print(f"populations sum to 1 within {s['drift']:.1e}")


def plot(s):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib not installed: no plot")
        return
    fig, ax = plt.subplots(figsize=(7.0, 4.4))
    curves = [(s["x_ion"], "H II fraction"), (1.0 - s["x_ion"], "H I fraction"),
              (s["n2"], "H I n=2 fraction")]
    lines = [ax.semilogy(r, y, label=label)[0] for y, label in curves]
    values = np.concatenate([y[y > 0] for y, _ in curves])
    ax.set_ylim(values.min() / 3.0, 3.0)                  # every curve inside the axis
    ax.set_xlabel("radius / planetary radii")
    ax.set_ylabel("fraction of hydrogen")
    twin = ax.twinx()
    lines += twin.semilogy(r, s["n_H"], "k:", label="hydrogen density (right axis)")
    twin.set_ylabel("hydrogen density / cm$^{-3}$")
    front = ionization_front(s["x_ion"])
    if front:
        lines.append(ax.axvline(front, color="grey", lw=0.8, ls="--", label=f"ionization front, {front:.2f} Rp"))
    ax.legend(lines, [line.get_label() for line in lines], loc="center right", fontsize=8)
    ax.set_title(f"NLTE hydrogen of a hot Jupiter: {s['star']} at {s['distance_au']:g} au\n"
                 f"Parker wind, {s['T']:.0f} K, {s['mass_loss_rate']:.3g} g s$^{{-1}}$", fontsize=10)
    fig.tight_layout()
    out = pathlib.Path(__file__).with_name("hydrogen_atmosphere.png")
    fig.savefig(out, dpi=110)
    plt.close(fig)
    print(f"wrote {out}")


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, no usage block: the error is what a user needs to read.
        self.exit(2, f"{self.prog}: error: {message}\n")


def parse(argv):
    parser = _Parser(
        prog="hydrogen_atmosphere.py",
        description="NLTE hydrogen (H I with H II) in the escaping atmosphere of a hot Jupiter "
                    "like HD 209458b, lit by a built-in stellar spectrum.",
        epilog="stars: " + ", ".join(STARS))
    parser.add_argument("star", nargs="?", default="hd_209458_velmora", metavar="star",
                        help="built-in spectrum of quoral.spectrum (default: %(default)s; list below)")
    parser.add_argument("distance", nargs="?", type=float, default=0.047, metavar="distance",
                        help="orbital distance in au (default: %(default)s)")
    parser.add_argument("--temperature", type=float, default=7500.0, metavar="K",
                        help="temperature of the isothermal wind in K (default: %(default)s)")
    parser.add_argument("--mass-loss-rate", type=float, default=1e10, metavar="g/s",
                        help="mass-loss rate of the wind in g s-1 (default: %(default)g)")
    parser.add_argument("--no-plot", action="store_true", help="skip hydrogen_atmosphere.png")
    args = parser.parse_args(argv)
    if args.star not in STARS:
        parser.error(f"unknown star {args.star!r}; choose one of: {', '.join(STARS)}")
    for name, value in [("distance", args.distance), ("temperature", args.temperature),
                        ("mass-loss rate", args.mass_loss_rate)]:
        if not (math.isfinite(value) and value > 0.0):
            parser.error(f"the {name} must be a positive number, not {value:g}")
    return args


def spectrum_warnings(star_name):
    """What the model cannot take from this spectrum as it should."""
    star = getattr(quoral.spectrum, star_name)
    warnings = []
    longest = star.F_lambda_vs_lambda()[0].max()
    if longest < LYMAN_ALPHA_NM:
        warnings.append(f"{star_name} ends at {10 * longest:.0f} A, short of Ly-alpha (1216 A): "
                        f"the lines beyond it get no photoexcitation")
    if "dlambda" in star.__doc__:
        warnings.append(f"{star_name} tabulates photons per tabulated interval, not per A: its "
                        f"irradiance is read as a density per A")
    return warnings


def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    for warning in spectrum_warnings(args.star):
        print("warning: " + warning, file=sys.stderr)
    s = solve(args.star, args.distance, args.temperature, args.mass_loss_rate)
    report(s)
    if not args.no_plot:
        plot(s)
    return s


if __name__ == "__main__":
    main()
