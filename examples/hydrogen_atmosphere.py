"""NLTE hydrogen in the escaping upper atmosphere of a hot Jupiter.

H I (19 terms) and H II at 80 points between 1 and 8 planetary radii of a planet like
HD 209458b, lit by a built-in stellar spectrum at the planet's orbit. The gas flows out as an
isothermal Parker wind of hydrogen with a given mass-loss rate and temperature (the standard model
of an escaping atmosphere). Its mean molecular weight follows from the ionization it finds, and
the wind is solved again until the two agree. The populations are carried by the flow: the base
is in equilibrium, and the gas reaching each point left the point below one travel time earlier,
one implicit balance step (--static puts every point in its own equilibrium instead).

Every rate comes from quoral.transition and the built-in data:

- spontaneous emission from the oscillator strengths of both H I tables (the Doppler and the
  Stark table split the lines between them),
- collisional excitation from the effective collision strengths, de-excitation by detailed balance,
- photoexcitation by the star; each Lyman line's flux is attenuated by the line's optical depth
  toward the star (quoral.optics: Doppler and natural widths, a Voigt profile, the absorption
  coefficient and the optical depth along the ray), averaged over the line profile; the other
  lines, whose lower terms hold a few 1e-9 of the hydrogen, are optically thin,
- photoionization from exact hydrogenic cross sections (the Kramers cross section times the
  bound-free Gaunt factor, summed over the orbital angular momenta of each n), by the stellar
  spectrum attenuated at each point by the H I column toward the star, F(lambda) exp(-N sigma),
  so that harder photons reach deeper layers,
- collisional ionization from the Lotz cross section and a Maxwellian electron speed distribution,
- radiative recombination by the Milne relation: the Saha ratio times the photoionization rate in
  the field 4 pi B_nu (1 - exp(-h nu / k T)), which leaves out stimulated recombination, and
  three-body recombination as the Saha ratio times the collisional-ionization rate (detailed
  balance); the kernels apply each term's own Saha ratio. Recombinations onto every term count
  (case A): the diffuse radiation of the gas is not followed.

The shielding columns, the electron density and the mean molecular weight come from the previous
sweep; sweeps repeat until the profile and mu settle. quoral.thermodynamics gives the collisional
line cooling and heating. The script prints a table and writes hydrogen_atmosphere.png next to
itself.

Run: python examples/hydrogen_atmosphere.py --help
"""
import argparse
import math
import pathlib
import sys

import numpy as np

import quoral
from quoral.element import h_i, h_ii
from quoral.math import trapezoid, voigt_function_tasitsiomi, voigt_profile
from quoral.optics import absorption_coefficient, doppler_line_width, natural_line_width, optical_depth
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
DA_G = 1.66053906660e-24      # dalton, g
ME_C2_EV = 510998.95          # electron rest energy, eV
ALPHA = 7.2973525693e-3       # fine-structure constant
A0_CM = 5.29177210903e-9      # Bohr radius, cm
AU_CM = 1.495978707e13
R_JUP_CM = 7.1492e9
M_JUP_G = 1.89813e30

# The planet: HD 209458b.
R_P = 1.38 * R_JUP_CM
M_P = 0.69 * M_JUP_G
X = 80
r = np.linspace(1.0, 8.0, X)                     # radius in planetary radii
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


def parker_ln_w(r_cm, r_s):
    """ln w, w = (v / c_s)^2, of the transonic isothermal Parker wind at r_cm (cm), sonic point r_s.

    w - ln w = 4 ln(r / r_s) + 4 r_s / r - 3 = D has one root w <= 1 (subsonic, r < r_s) and one
    w >= 1 (supersonic); bisection on ln w, where the function is monotonic on each branch, keeps
    the deep subsonic root (ln w near -D) in range where w itself would underflow.
    """
    D = 4.0 * np.log(r_cm / r_s) + 4.0 * r_s / r_cm - 3.0
    subsonic = r_cm < r_s
    lo = np.where(subsonic, -D - 1.0, 0.0)
    hi = np.where(subsonic, 0.0, np.log(D + 1.0) + 1.0)
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        g = np.exp(mid) - mid - D
        go_up = np.where(subsonic, g > 0.0, g < 0.0)     # g falls with ln w below r_s, rises above
        lo = np.where(go_up, mid, lo)
        hi = np.where(go_up, hi, mid)
    return 0.5 * (lo + hi)


def parker_wind(r_cm, T, mass_loss_rate, mu=1.0):
    """Isothermal Parker wind of mean molecular weight mu: speed (cm s-1), hydrogen density (cm-3)
    and sonic point (cm).

    The hydrogen density counts nuclei, neutral and ionized: the mass density is n_H m_H whatever
    the ionization, and mu enters only through the sound speed. Mass conservation,
    n_H m_H v r^2 = const.
    """
    c_s2 = K_CGS * T / (mu * M_H)
    r_s = G_CGS * M_P / (2.0 * c_s2)
    v = np.sqrt(c_s2 * np.exp(parker_ln_w(r_cm, r_s)))
    n_H = mass_loss_rate / (4.0 * np.pi * r_cm ** 2 * v * M_H)
    return v, n_H, r_s


def travel_times(T, mass_loss_rate, mu, sub=16):
    """Time (s) the gas takes from each grid point to the next: the integral of dr / v, on a finer
    grid, since the speed grows by about e per interval near the base."""
    r_fine = np.linspace(r[0], r[-1], sub * (X - 1) + 1) * R_P
    v_fine, _, _ = parker_wind(r_fine, T, mass_loss_rate, mu)
    segments = 0.5 * (1.0 / v_fine[1:] + 1.0 / v_fine[:-1]) * np.diff(r_fine)
    return segments.reshape(X - 1, sub).sum(axis=1)


def mean_molecular_weight(x_ion, v_X):
    """The constant mu of an isothermal wind whose pressure falls across the grid as that of the gas
    with its local mu(r) = 1 / (1 + x(H II)).

    With n particles per volume, rho = mu m_H n and P = n k T, the momentum equation reads
    mu d(v^2 / 2 - G M / r) = -(k T / m_H) d ln n: the mean of mu weighted by the specific energy
    the gas gains between the base and the top.
    """
    mu_X = 1.0 / (1.0 + x_ion)
    energy = 0.5 * v_X ** 2 - G_CGS * M_P / (r * R_P)                  # erg g-1
    return np.sum(0.5 * (mu_X[1:] + mu_X[:-1]) * np.diff(energy)) / (energy[-1] - energy[0])


def wind_refusal(T, mass_loss_rate, mu_sonic, mu_base):
    """Why the isothermal Parker wind is no model of an escaping atmosphere, or None: its sonic point
    at mu_sonic inside the planet, or its pressure at the base at mu_base above 1 bar."""
    r_s = G_CGS * M_P * mu_sonic * M_H / (2.0 * K_CGS * T)
    if r_s < R_P:
        return (f"at {T:g} K the wind's sonic point would lie at {r_s / R_P:.2g} Rp, inside the planet: "
                f"an isothermal Parker wind is no model of this atmosphere")
    # In logarithms: the deep subsonic wind's density overflows long before this refuses it.
    c_s2 = K_CGS * T / (mu_base * M_H)
    r_0 = r[0] * R_P
    ln_w = float(parker_ln_w(np.array([r_0]), G_CGS * M_P / (2.0 * c_s2))[0])
    ln_n = math.log(mass_loss_rate / (4.0 * math.pi * r_0 ** 2 * M_H)) - 0.5 * math.log(c_s2) - 0.5 * ln_w
    log10_bar = (ln_n + math.log(K_CGS * T * 1e-6)) / math.log(10.0)
    if log10_bar > 0.0:
        return (f"at {T:g} K and {mass_loss_rate:g} g s-1 the wind's pressure at {r[0]:g} Rp would be "
                f"1e{log10_bar:.0f} bar, above the 1 bar where the planet's radius lies: an isothermal "
                f"Parker wind is no model of this atmosphere")
    return None


class OutsideModel(ValueError):
    """Inputs for which the model's wind is no escaping atmosphere."""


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


# Frequency offsets of the line profiles in Doppler widths, one side (the profiles are symmetric):
# the core and the damping wings, out to where the wings hold a few 1e-8 of the line.
U_LINE = np.concatenate([np.linspace(0.0, 4.0, 41), np.geomspace(4.2, 1e5, 160)])


def lyman_lines(T, g_K, E_K, A_KK):
    """Centre frequency (s-1) and Voigt profile (s, on U_LINE) of each Lyman line, n = 1 -> j.

    Doppler width at T for a hydrogen atom; damping by the upper term's spontaneous decay, whose
    Lorentz half width Gamma / (4 pi) over the Doppler width is the Voigt parameter a.
    """
    lines = []
    for j in range(1, len(g_K)):
        nu = (E_K[j] - E_K[0]) / H_EV
        width = doppler_line_width.Delta_nu_D_X(np.array([T]), M_H / DA_G, nu)[0]
        a = 0.5 * natural_line_width.Delta_nu_L(A_KK[j, :j].sum()) / width
        profile = voigt_profile.V_E(voigt_function_tasitsiomi.H_X(U_LINE, a), width / math.sqrt(2.0))
        lines.append((j, nu, width, profile))
    return lines


def lyman_line_depths(lines, n1_X, g_K, A_KK):
    """Effective optical depth toward the star of each Lyman line at each point, (lines, X).

    The pumping rate is the stellar flux times the line profile times exp(-tau(nu)), integrated over
    the line; this gives the one tau whose exp(-tau) is that profile average, for the
    photoexcitation kernel's attenuation factor.
    """
    r_au = r * R_P / AU_CM                                # quoral.optics works in au and au-1
    depths = np.zeros((len(lines), X))
    for l, (j, nu, width, profile) in enumerate(lines):
        alpha_XE = absorption_coefficient.alpha_nu_XE(n1_X, g_K[j], g_K[0], nu, A_KK[j, 0], profile)
        for x in range(X - 1):
            tau_E = optical_depth.tau_E(r_au[x:], alpha_XE[x:])
            mean = trapezoid.F(profile * np.exp(-tau_E), U_LINE) / trapezoid.F(profile, U_LINE)
            depths[l, x] = -math.log(mean) if mean > 0.0 else math.inf
    return depths


def fractions(n_XZK):
    """H I ground-term and H II fractions at each point."""
    return np.array([n[0][0] for n in n_XZK]), np.array([n[1][0] for n in n_XZK])


def settle(n_ZK, rates):
    """Steady state of one point: implicit steps, the first a thousand times the slowest single
    process's time scale and each next one a thousand times longer, until two agree.

    Returns the populations and whether they agreed."""
    S_KK = balance_equation.S_KK(*rates)
    out = S_KK.sum(axis=1)
    dt = 1e3 / out[out > 0.0].min()
    for _ in range(SETTLE_STEPS):
        new = balance_equation.n_t_plus_Delta_t_ZK(n_ZK, *rates, dt)
        change = max(np.max(np.abs(a - b)) for a, b in zip(new, n_ZK))
        n_ZK = new
        if change <= 1e-12:
            return n_ZK, True
        dt *= 1e3
    return n_ZK, False


SETTLE_STEPS = 12
MAX_SWEEPS = 60
TOLERANCE = 1e-3        # relative change of the H I and H II fractions and of mu between sweeps


def solve(star_name="hd_209458_velmora", distance_au=0.047, temperature=7500.0, mass_loss_rate=1e10,
          static=False):
    """Settles the wind, its mean molecular weight and the populations; returns everything the
    table and the plot show. Raises OutsideModel for inputs the wind cannot describe."""
    T = temperature
    # mu lies between 1 (neutral) and 1/2 (ionized): the sonic point is outermost at 1 and the base
    # least dense at 1/2. The converged mu is checked again at the end.
    reason = wind_refusal(T, mass_loss_rate, 1.0, 0.5)
    if reason:
        raise OutsideModel(reason)
    F = getattr(quoral.spectrum, star_name).F_lambda_vs_lambda()
    F[1] *= (1.0 / distance_au) ** 2                      # the tables are given at 1 au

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
    A_ZKK = spontaneous_emission.R_ZKK(f_ZKK, g_ZK, E_ZK)
    A_KK, g_K, E_K = A_ZKK[0], g_ZK[0], E_ZK[0]
    # Lines from excited terms see the bare spectrum (their lower terms hold a few 1e-9 of the
    # hydrogen); the Lyman lines are attenuated below.
    P_exc_thin_ZKK = photoexcitation_lorentz.R_ZKK(g_ZK, E_ZK, A_ZKK, F, 0.0)
    lines = lyman_lines(T, g_K, E_K, A_KK)
    alpha_K = recombination_coefficients(T)                                   # cm3 s-1
    C_ion_unit_ZK = collisional_ionization.R_ZK(sigma_vs_v_ZK, maxwell_speed_distribution(T, v_max), v_ZK, 1.0)
    beta_K = three_body_recombination.R_ZK(C_ion_unit_ZK, T, I_Z, g_ZK, E_ZK)[0]   # cm6 s-1

    def rates(N_e, N_HI, line_depths):
        """The four rate lists of the balance equation at one point, and its collisional rates."""
        C_exc_ZKK = collisional_excitation.R_ZKK(T, N_e, g_ZK, E_ZK, f_vs_T_ZKK)
        C_dex_ZKK = collisional_deexcitation.R_ZKK(T, C_exc_ZKK, g_ZK, E_ZK)
        P_exc_KK = P_exc_thin_ZKK[0].copy()
        for (j, _, _, _), tau in zip(lines, line_depths):
            P_exc_KK[0, j] = photoexcitation_lorentz.R_ij(g_K[0], g_K[j], E_K[j] - E_K[0], A_KK[j, 0], F, tau)
        # Non-grey shielding: each wavelength dims by its own optical depth. The cap keeps the
        # table positive for the log-log interpolation. Only the ground term's table reaches into
        # the Lyman continuum, so only its rate changes with the column.
        F_x = F.copy()
        F_x[1] *= np.exp(-np.minimum(N_HI * sigma_1s_F, 600.0))
        P_ion_K = P_ion_thin_K.copy()
        P_ion_K[0] = photoionization.R_ik(sigma_vs_nu_ZK[0][0], F_x, 0.0)
        return ([C_exc_ZKK[0] + P_exc_KK, C_exc_ZKK[1]], [C_dex_ZKK[0] + A_ZKK[0], C_dex_ZKK[1] + A_ZKK[1]],
                [P_ion_K + N_e * C_ion_unit_ZK[0], np.zeros(0)],
                [N_e * (alpha_K + N_e * beta_K), np.zeros(0)]), (C_exc_ZKK, C_dex_ZKK)

    # Start neutral, in the ground term, in a wind of neutral hydrogen.
    mu = 1.0
    n_XZK = [[np.eye(K)[0], np.zeros(1)] for _ in range(X)]
    # Electrons per hydrogen nucleus, with a floor standing in for metal electrons. Each sweep
    # takes the geometric mean of the last value and the ionization found: where recombination
    # balances ionization, x is about c / N_e, which a plain update would flip back and forth.
    x_e = np.full(X, 1e-4)
    for sweep in range(1, MAX_SWEEPS + 1):
        v_X, n_H_X, r_sonic = parker_wind(r * R_P, T, mass_loss_rate, mu)
        n1, x_ion = fractions(n_XZK)
        N_e_X = n_H_X * x_e
        N_HI_X = column_above(n_H_X * n1)
        depths = lyman_line_depths(lines, n_H_X * n1, g_K, A_KK)
        R_X, C_X = zip(*(rates(N_e_X[x], N_HI_X[x], depths[:, x]) for x in range(X)))
        new, settled = [None] * X, True
        if static:
            for x in range(X):
                new[x], ok = settle(n_XZK[x], R_X[x])
                settled &= ok
        else:
            # An equilibrium base, then one implicit step per grid interval: the gas that reaches
            # point x left point x - 1 one travel time earlier.
            new[0], settled = settle(n_XZK[0], R_X[0])
            dt_X = travel_times(T, mass_loss_rate, mu)
            for x in range(1, X):
                new[x] = balance_equation.n_t_plus_Delta_t_ZK(new[x - 1], *R_X[x], dt_X[x - 1])
        _, new_x = fractions(new)
        neutral, new_neutral = 1.0 - x_ion, 1.0 - new_x
        new_x_e = np.maximum(new_x, 1e-4)
        change = max(np.max(np.abs(new_x - x_ion) / np.maximum(new_x, 1e-30)),
                     np.max(np.abs(new_neutral - neutral) / np.maximum(new_neutral, 1e-30)),
                     np.max(np.abs(new_x_e - x_e) / new_x_e))
        x_e = np.sqrt(x_e * new_x_e)
        mu_new = mean_molecular_weight(new_x, v_X)
        n_XZK = new
        if change < TOLERANCE and abs(mu_new - mu) < TOLERANCE * mu:
            converged = settled
            break
        mu = mu_new
    else:
        converged = False
    reason = wind_refusal(T, mass_loss_rate, mu, mu)
    if reason:
        raise OutsideModel(reason)

    # Collisional line cooling and heating, populations as number densities.
    C_exc_XZKK = [c[0] for c in C_X]
    C_dex_XZKK = [c[1] for c in C_X]
    dens_XZK = [[n_H_X[x] * n_XZK[x][z] for z in range(2)] for x in range(X)]
    n1, x_ion = fractions(n_XZK)
    return {
        "star": star_name, "distance_au": distance_au, "T": T, "mass_loss_rate": mass_loss_rate,
        "static": static, "mu": mu, "mu_ionization": mu_new, "sweeps": sweep, "converged": converged,
        "change": change, "r_sonic": r_sonic / R_P, "n_H": n_H_X, "v": v_X, "x_ion": x_ion, "n1": n1,
        "n2": np.array([n[0][1] for n in n_XZK]), "N_HI": N_HI_X,
        "tau_912": N_HI_X * hydrogenic_cross_section(1, nu_K[0]), "tau_lya": depths[0],
        "L": cooling_rate.L_ZX(r, dens_XZK, C_exc_XZKK, E_ZK)[0],
        "H": heating_rate.H_ZX(r, dens_XZK, C_dex_XZKK, E_ZK)[0],
        "drift": max(abs(sum(map(np.sum, n)) - 1.0) for n in n_XZK),
        "populations": n_XZK,
    }


def neutral_fraction_at(s, radii):
    """H I fraction (all terms) at the given radii (Rp), interpolated in the logarithm."""
    return np.exp(np.interp(radii, r, np.log(1.0 - s["x_ion"])))


def ionization_front(x_ion):
    """Radius (planetary radii) where the H II fraction crosses one half, or why there is none."""
    ionized = x_ion >= 0.5
    if ionized.all():
        return None, "all ionized"
    if not ionized.any():
        return None, "all neutral"
    i = int(np.argmax(ionized != ionized[0]))
    return r[i - 1] + (0.5 - x_ion[i - 1]) * (r[i] - r[i - 1]) / (x_ion[i] - x_ion[i - 1]), None


def assumptions(s):
    """What the model holds, as the table and the plot say it."""
    flow = ("each point in its own equilibrium (--static)" if s["static"] else
            "populations carried by the flow (one implicit step per grid interval, Delta_t = Delta_r / v)")
    return [f"mean molecular weight mu = {s['mu']:.3f} from the ionization (it gives {s['mu_ionization']:.3f})",
            flow,
            "Lyman lines attenuated by their optical depth toward the star, other lines thin",
            f"case A recombination (Milne relation over {len(s['populations'][0][0])} terms)"]


def report(s):
    print(f"{s['star']} at {s['distance_au']} au; isothermal Parker wind at {s['T']:.0f} K, "
          f"mass-loss rate {s['mass_loss_rate']:.3g} g s-1, mu = {s['mu']:.3f}, "
          f"sonic point at {s['r_sonic']:.2f} Rp")
    for line in assumptions(s):
        print("  - " + line)
    if s["converged"]:
        print(f"converged in {s['sweeps']} sweeps (changes below {TOLERANCE:g})")
    else:
        print(f"NOT CONVERGED: {s['sweeps']} sweeps, last relative change {s['change']:.1e}; "
              f"the profile below is not a solution")
    front, none = ionization_front(s["x_ion"])
    print("ionization front (H II fraction 0.5) " + (f"at {front:.2f} Rp" if front else
                                                      f"none in the grid: the gas is {none}"))
    print("H I fraction at 2, 4, 6 Rp: " + ", ".join(f"{f:.3g}" for f in neutral_fraction_at(s, [2.0, 4.0, 6.0])))
    header = [("r", "Rp"), ("n_H", "cm-3"), ("v", "km s-1"), ("x(H II)", "1"), ("n2/n1", "1"),
              ("tau(912 A)", "1"), ("tau(Ly-a)", "1"), ("L_coll", "erg s-1 cm-3"), ("H_coll", "erg s-1 cm-3")]
    widths = [6, 10, 8, 9, 10, 10, 10, 13, 13]
    print(" ".join(f"{name:>{w}}" for (name, _), w in zip(header, widths)))
    print(" ".join(f"{'[' + unit + ']':>{w}}" for (_, unit), w in zip(header, widths)))
    for x in sorted(set(range(0, X, 6)) | {X - 1}):
        print(f"{r[x]:6.2f} {s['n_H'][x]:10.3e} {s['v'][x] / 1e5:8.3f} {s['x_ion'][x]:9.4f} "
              f"{s['n2'][x] / s['n1'][x]:10.3e} {s['tau_912'][x]:10.3g} {s['tau_lya'][x]:10.3g} "
              f"{s['L'][x]:13.3e} {s['H'][x]:13.3e}")
    print(f"populations sum to 1 within {s['drift']:.1e}")
    if not s["converged"]:
        print("warning: the populations did not converge", file=sys.stderr)


def plot(s):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib not installed: no plot")
        return
    fig, ax = plt.subplots(figsize=(7.0, 5.0))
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
    front, _ = ionization_front(s["x_ion"])
    if front:
        lines.append(ax.axvline(front, color="grey", lw=0.8, ls="--", label=f"ionization front, {front:.2f} Rp"))
    ax.legend(lines, [line.get_label() for line in lines], loc="center right", fontsize=8)
    ax.set_title(f"NLTE hydrogen of a hot Jupiter: {s['star']} at {s['distance_au']:g} au\n"
                 f"Parker wind, {s['T']:.0f} K, {s['mass_loss_rate']:.3g} g s$^{{-1}}$, "
                 f"mu = {s['mu']:.3f}, sonic point {s['r_sonic']:.2f} Rp"
                 + ("" if s["converged"] else " (NOT CONVERGED)"), fontsize=9)
    fig.text(0.01, 0.01, "\n".join(assumptions(s)[1:]), fontsize=6.5)
    fig.tight_layout(rect=(0, 0.09, 1, 1))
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
    parser.add_argument("--static", action="store_true",
                        help="every point in its own equilibrium instead of carried by the flow")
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
    try:
        s = solve(args.star, args.distance, args.temperature, args.mass_loss_rate, args.static)
    except OutsideModel as refusal:
        print(f"hydrogen_atmosphere.py: error: {refusal}", file=sys.stderr)
        sys.exit(2)
    report(s)
    if not args.no_plot:
        plot(s)
    return s


if __name__ == "__main__":
    main()
