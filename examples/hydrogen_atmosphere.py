"""NLTE hydrogen in the escaping upper atmosphere of a hot Jupiter.

H I (19 terms) and H II at 80 points between 1 and 8 planetary radii of a planet like
HD 209458b, lit by a built-in stellar spectrum at the planet's orbit. The gas flows out as an
isothermal Parker wind of hydrogen with a given mass-loss rate and temperature (the standard model
of an escaping atmosphere). Its mean molecular weight follows from the ionization it finds, and
the wind is solved again until the two agree. The populations are carried by the flow: the base
is in equilibrium, and the gas reaching each point left the point below one travel time earlier,
a few implicit balance steps per grid interval with the rates between the interval's ends
(--static puts every point in its own equilibrium instead).

Every rate comes from quoral.transition and the built-in data:

- spontaneous emission from the oscillator strengths of both H I tables (the Doppler and the
  Stark table split the lines between them),
- collisional excitation from the effective collision strengths, de-excitation by detailed balance;
  the H I tables hold the pairs among n <= 7, and the script fills every other pair with Van
  Regemorter's formula (the kernel would take 1.0 for a pair without data, far too strong for the
  weak lines from the ground term to n >= 8),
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
sweep; sweeps repeat until the profile and mu settle. The columns toward the star are integrated
on a grid 16 times finer, with the wind's own density between the points, and go on above the
grid: the same flow out to the star's surface, at the top's ionization. quoral.thermodynamics
gives the collisional line cooling and heating.

The run is solved again on half the points: the change is printed, and a grid on which the
profile moves by more than 10 % is refused. Left out, and said so in the printout and the plot:
the star's tide (a grid past the planet's Hill radius is flagged), helium, the metastable 2s level
(n = 2 is one term summed over l), and the gas's own radiation (its Lyman alpha escapes freely),
so that the n = 2 population is a lower bound. Inputs for which the wind is no escaping atmosphere
(a sonic point inside the planet, a base above 1 bar or too thin to be a fluid, an orbit inside
the star or inside the planet's Roche lobe) are refused with one line on stderr.

The script prints a table and writes hydrogen_atmosphere.png in the current folder (--output
names another file, in any format matplotlib writes; a folder, a format it cannot write or a place
it cannot write to is refused before the run); a run on more than twice the default points reports
each sweep on stderr.

Run: python examples/hydrogen_atmosphere.py --help
"""
import argparse
import io
import math
import os
import sys
import tempfile
import textwrap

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
M_P_G = 1.67262192369e-24     # proton mass, g: the Doppler width takes masses in proton masses
ME_C2_EV = 510998.95          # electron rest energy, eV
ALPHA = 7.2973525693e-3       # fine-structure constant
A0_CM = 5.29177210903e-9      # Bohr radius, cm
RY_EV = 13.605693122994       # Rydberg energy, eV
E_ESU = 4.80320471e-10        # elementary charge, esu
AU_CM = 1.495978707e13
R_JUP_CM = 7.1492e9
M_JUP_G = 1.89813e30
R_SUN_CM = 6.957e10           # nominal solar radius (IAU 2015)
M_SUN_G = 1.98841e33          # solar mass from the nominal G M_sun (IAU 2015)

# The default system: HD 209458b and its star (the star as given by Torres, Winn & Holman 2008).
PLANET_RADIUS_RJUP = 1.38
PLANET_MASS_MJUP = 0.69
STAR_MASS_MSUN = 1.119
STAR_RADIUS_RSUN = 1.155
R_P = PLANET_RADIUS_RJUP * R_JUP_CM
M_P = PLANET_MASS_MJUP * M_JUP_G
# The grid: POINTS radii from the base to R_TOP planetary radii.
POINTS = 80
R_TOP = 8.0
PLOT = "hydrogen_atmosphere.png"
LYMAN_ALPHA_NM = 121.567
LYMAN_LIMIT_NM = 1e7 * H_EV * C_CM / h_i.I()      # 91.18 nm

STARS = sorted(name for name in dir(quoral.spectrum) if not name.startswith("_"))

# What the model leaves out, for the printout and the plot.
LEFT_OUT = ["the star's tide", "helium", "the metastable 2s level (n = 2 is one term summed over l)",
            "the gas's own radiation (its Lyman alpha escapes freely)"]


def grid(points=POINTS):
    """The radii of the grid, in planetary radii: `points` of them, evenly from the base to R_TOP."""
    return np.linspace(1.0, R_TOP, points)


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


def exp_e1(y):
    """exp(y) E1(y) for y > 0, E1 the exponential integral: its power series up to y = 1, above
    that a continued fraction summed from a tail 100 levels deep (relative error below 1e-15)."""
    y = np.asarray(y, dtype=float)
    small = y <= 1.0
    ys = np.where(small, y, 1.0)
    series, term = np.zeros_like(ys), np.ones_like(ys)
    for k in range(1, 30):
        term = term * -ys / k
        series -= term / k
    below = np.exp(ys) * (-np.euler_gamma - np.log(ys) + series)
    # exp(y) E1(y) = 1 / (y + 1 - 1^2 / (y + 3 - 2^2 / (y + 5 - ...)))
    yl = np.where(small, 2.0, y)
    tail = np.zeros_like(yl)
    for k in range(100, 0, -1):
        tail = k * k / (yl + 2 * k + 1 - tail)
    return np.where(small, below, 1.0 / (yl + 1.0 - tail))


def van_regemorter(T, E_ij, g_i, f_ij):
    """Van Regemorter's effective collision strength of a dipole line i -> j at T (K):
    (8 pi / sqrt 3) (Ry / E_ij) g_i f_ij g, with the effective Gaunt factor
    g = max(0.2, sqrt 3 / (2 pi) exp(y) E1(y)), y = E_ij / k T; E_ij in eV, f_ij the absorption
    oscillator strength."""
    y = E_ij / (K_EV * np.asarray(T, dtype=float))
    gaunt = np.maximum(0.2, math.sqrt(3.0) / (2.0 * math.pi) * exp_e1(y))
    return 8.0 * math.pi / math.sqrt(3.0) * (RY_EV / E_ij) * g_i * f_ij * gaunt


# Temperatures of the filled collision-strength tables, ten per decade; the kernel interpolates
# them log-log.
COLLISION_T = np.geomspace(1e2, 1e6, 41)


def collision_strengths(f_KK, g_K, E_K, T=None):
    """H I's effective collision strengths, every pair filled, and the number of pairs filled.

    The built-in tables where they hold data, Van Regemorter's formula elsewhere: an empty table
    stands for 1.0 in the excitation kernel, which for 1 -> 8..19 is 50 to 750 times the formula
    and collisionally ionizes dense gas through the high terms. The filled tables hold T as well
    (K), where the formula's kink at the Gaunt factor's floor would otherwise be interpolated.
    """
    temperatures = COLLISION_T if T is None else np.union1d(COLLISION_T, [T])
    tables = h_i.f_vs_T_KK()
    filled = 0
    for i in range(len(g_K)):
        for j in range(i + 1, len(g_K)):
            if tables[i][j].shape[1] == 0:
                upsilon = van_regemorter(temperatures, E_K[j] - E_K[i], g_K[i], f_KK[i, j])
                tables[i][j] = np.vstack([temperatures, upsilon])
                filled += 1
    return tables, filled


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


def parker_wind(r_cm, T, mass_loss_rate, mu=1.0, M_p=M_P):
    """Isothermal Parker wind of mean molecular weight mu from a planet of mass M_p (g): speed
    (cm s-1), hydrogen density (cm-3) and sonic point (cm).

    The hydrogen density counts nuclei, neutral and ionized: the mass density is n_H m_H whatever
    the ionization, and mu enters only through the sound speed. Mass conservation,
    n_H m_H v r^2 = const.
    """
    c_s2 = K_CGS * T / (mu * M_H)
    r_s = G_CGS * M_p / (2.0 * c_s2)
    v = np.sqrt(c_s2 * np.exp(parker_ln_w(r_cm, r_s)))
    n_H = mass_loss_rate / (4.0 * np.pi * r_cm ** 2 * v * M_H)
    return v, n_H, r_s


# The wind's speed and density are integrated on a grid of SUB parts per grid interval: near the
# base of the default grid they change by about e (the speed) and a factor of 15 (the density)
# across one interval.
SUB = 16


def fine_grid(r_cm):
    """The evenly spaced grid r_cm with every interval split into SUB equal parts."""
    return np.linspace(r_cm[0], r_cm[-1], SUB * (len(r_cm) - 1) + 1)


def on_fine_grid(f_X, r_cm, r_fine):
    """A positive quantity given at the points r_cm, on r_fine: interpolated in its logarithm."""
    return np.exp(np.interp(r_fine, r_cm, np.log(np.maximum(f_X, 1e-300))))


def travel_times(r_fine, v_fine, X):
    """Time (s) the gas takes from each of the X points of a grid to the next: the integral of
    dr / v over the grid's fine grid r_fine (cm), where the speed is v_fine (cm s-1)."""
    segments = 0.5 * (1.0 / v_fine[1:] + 1.0 / v_fine[:-1]) * np.diff(r_fine)
    return segments.reshape(X - 1, SUB).sum(axis=1)


def mean_molecular_weight(x_ion, v_X, r_cm, M_p):
    """The constant mu of an isothermal wind whose pressure falls across the grid as that of the gas
    with its local mu(r) = 1 / (1 + x(H II)).

    With n particles per volume, rho = mu m_H n and P = n k T, the momentum equation reads
    mu d(v^2 / 2 - G M / r) = -(k T / m_H) d ln n: the mean of mu weighted by the specific energy
    the gas gains between the base and the top.
    """
    mu_X = 1.0 / (1.0 + x_ion)
    energy = 0.5 * v_X ** 2 - G_CGS * M_p / r_cm                       # erg g-1
    return np.sum(0.5 * (mu_X[1:] + mu_X[:-1]) * np.diff(energy)) / (energy[-1] - energy[0])


def number_from_log(ln_value, digits=2):
    """exp(ln_value) as text, as a power of ten where the number itself is out of range."""
    if abs(ln_value) < 690.0:
        return f"{math.exp(ln_value):.{digits}g}"
    return f"1e{ln_value / math.log(10.0):.0f}"


def wind_refusal(T, mass_loss_rate, mu_low, mu_high, R_p=R_P, M_p=M_P):
    """Why the isothermal Parker wind is no model of an escaping atmosphere, or None, for a mean
    molecular weight somewhere in [mu_low, mu_high]: refused only if it fails over the whole range.

    It fails where its sonic point lies inside the planet (outermost at mu_high), where the
    pressure at the base exceeds 1 bar (lowest at mu_low), or where the gas at the base is too thin
    to be a fluid (densest at mu_high, its scale height longest at mu_low). In logarithms
    throughout: at the extremes the sonic radius, the density or the mean free path overflow or
    underflow long before this refuses them.
    """
    ln_r_s_mu = math.log(G_CGS * M_p * M_H / (2.0 * K_CGS)) - math.log(T)       # ln(r_s / mu), cm
    ln_R_p = math.log(R_p)
    if ln_r_s_mu + math.log(mu_high) < ln_R_p:
        return (f"at {T:g} K the wind's sonic point would lie at "
                f"{number_from_log(ln_r_s_mu + math.log(mu_high) - ln_R_p)} Rp, inside the planet: "
                f"an isothermal Parker wind is no model of this atmosphere")

    def ln_base_density(mu):
        """ln of the hydrogen density (cm-3) at the base, r_0 = R_p; inf where it overflows."""
        ln_ratio = ln_r_s_mu + math.log(mu) - ln_R_p                            # ln(r_s / r_0)
        if ln_ratio > 700.0:         # the base is e^(4 r_s / r_0) times denser than the sonic point
            return math.inf
        ln_w = float(parker_ln_w(np.array([1.0]), math.exp(ln_ratio))[0])
        return (math.log(mass_loss_rate) - math.log(4.0 * math.pi * M_H) - 2.0 * ln_R_p
                - 0.5 * math.log(K_CGS * T / (mu * M_H)) - 0.5 * ln_w)

    log10_bar = (ln_base_density(mu_low) + math.log(K_CGS * T * 1e-6)) / math.log(10.0)
    if log10_bar > 0.0:
        pressure = f"1e{log10_bar:.0f} bar" if log10_bar < 1e15 else "more than 1e308 bar"
        return (f"at {T:g} K and {mass_loss_rate:g} g s-1 the wind's pressure at 1 Rp would be "
                f"{pressure}, above the 1 bar where the planet's radius lies: an isothermal "
                f"Parker wind is no model of this atmosphere")
    # A fluid collides within its scale height. Coulomb collisions are the most frequent kind, so
    # the gas taken as fully ionized gives the shortest mean free path (Spitzer's, with the Coulomb
    # logarithm ln(12 pi n lambda_D^3)).
    ln_n = ln_base_density(mu_high)
    ln_kT = math.log(K_CGS * T)
    ln_debye = 0.5 * (ln_kT - math.log(4.0 * math.pi * E_ESU ** 2) - ln_n)
    coulomb_log = max(math.log(12.0 * math.pi) + ln_n + 3.0 * ln_debye, 1.0)   # dense gas: collisional anyway
    ln_path = 2.0 * ln_kT - math.log(math.pi * E_ESU ** 4) - ln_n - math.log(coulomb_log)
    ln_height = math.log(K_CGS * T / (mu_low * M_H)) + 2.0 * ln_R_p - math.log(G_CGS * M_p)
    if ln_path > ln_height:
        return (f"at {T:g} K and {mass_loss_rate:g} g s-1 the wind's base would hold "
                f"{number_from_log(ln_n)} hydrogen nuclei per cm3, whose mean free path "
                f"({number_from_log(ln_path - ln_R_p)} Rp, even ionized) exceeds the scale height "
                f"({number_from_log(ln_height - ln_R_p)} Rp): no fluid, and an isothermal Parker wind "
                f"is no model of it")
    return None


def orbit_refusal(distance_au, R_p=R_P, M_p=M_P, M_star=STAR_MASS_MSUN * M_SUN_G,
                  R_star=STAR_RADIUS_RSUN * R_SUN_CM):
    """Why no planet can orbit at distance_au, or None: inside the star, or so close that the star's
    tide would take the planet's atmosphere (its Hill radius inside the planet)."""
    a = distance_au * AU_CM
    if a <= R_star:
        return f"at {distance_au:g} au the orbit lies inside the star (radius {R_star / AU_CM:.3g} au)"
    hill = hill_radius(a, M_p, M_star)
    if hill <= R_p:
        return (f"at {distance_au:g} au the planet's Hill radius would be {hill / R_p:.2g} Rp, inside "
                f"the planet: the star's tide would strip its atmosphere, which no Parker wind describes")
    return None


def hill_radius(a, M_p, M_star):
    """Radius (as a, cm) beyond which the star's tide outweighs the planet's gravity."""
    return a * (M_p / (3.0 * M_star)) ** (1.0 / 3.0)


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


def column_above(n_X, r_cm, beyond=0.0, every=1):
    """Column density (cm-2) from every `every`-th point of r_cm out to its top, toward the star,
    plus `beyond`, the column above the top."""
    segments = 0.5 * (n_X[1:] + n_X[:-1]) * np.diff(r_cm)
    return beyond + np.concatenate([np.cumsum(segments[::-1])[::-1], [0.0]])[::every]


def hydrogen_beyond(r_top_cm, r_end_cm, T, mass_loss_rate, mu, M_p):
    """Hydrogen column (cm-2) of the Parker flow from the top of the grid out to r_end_cm, the
    star's surface: the integral of n_H dr, taken over ln r (n_H r falls about as 1 / (r v))."""
    if r_end_cm <= r_top_cm:
        return 0.0
    r = np.geomspace(r_top_cm, r_end_cm, 2000)
    _, n_H, _ = parker_wind(r, T, mass_loss_rate, mu, M_p)
    return float(np.sum(0.5 * (n_H[1:] * r[1:] + n_H[:-1] * r[:-1]) * np.diff(np.log(r))))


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
        width = doppler_line_width.Delta_nu_D_X(np.array([T]), M_H / M_P_G, nu)[0]
        a = 0.5 * natural_line_width.Delta_nu_L(A_KK[j, :j].sum()) / width
        profile = voigt_profile.V_E(voigt_function_tasitsiomi.H_X(U_LINE, a), width / math.sqrt(2.0))
        lines.append((j, nu, width, profile))
    return lines


def lyman_line_depths(lines, n1_X, g_K, A_KK, r_cm, beyond=0.0, every=1):
    """Effective optical depth toward the star of each Lyman line at every `every`-th point of
    r_cm (cm), where the ground term's density is n1_X (cm-3), and the optical depth at each line's
    centre: two arrays of (lines, points). `beyond` is the column of ground-term hydrogen above the
    top (cm-2), which the depths at every point include.

    The pumping rate is the stellar flux times the line profile times exp(-tau(nu)), integrated over
    the line; this gives the one tau whose exp(-tau) is that profile average, for the
    photoexcitation kernel's attenuation factor. The average is taken in logarithms, so that a
    line whose core and wings are both black gets a finite depth. The depth along the ray is summed
    from the top down, one grid interval at a time, so the cost grows with the grid, not its square.
    """
    r_au = r_cm / AU_CM                                   # quoral.optics works in au and au-1
    X = (len(r_cm) - 1) // every + 1
    depths, centre = np.zeros((len(lines), X)), np.zeros((len(lines), X))
    for l, (j, nu, width, profile) in enumerate(lines):
        alpha_XE = absorption_coefficient.alpha_nu_XE(n1_X, g_K[j], g_K[0], nu, A_KK[j, 0], profile)
        # The same profile at every point (one temperature): the gas above the grid adds the
        # opacity of one atom per cm3, in au-1, times its column converted to atoms per cm2 au.
        above = absorption_coefficient.alpha_nu_E(1.0, g_K[j], g_K[0], nu, A_KK[j, 0], profile) * beyond / AU_CM
        intervals = np.array([optical_depth.tau_E(r_au[i:i + every + 1], alpha_XE[i:i + every + 1])
                              for i in range(0, len(r_cm) - 1, every)])
        tau_XE = above + np.concatenate([np.cumsum(intervals[::-1], axis=0)[::-1], np.zeros((1, len(profile)))])
        ln_weight = np.log(profile) - tau_XE
        top = ln_weight.max(axis=1)
        whole = trapezoid.F(profile, U_LINE)
        averaged = np.array([trapezoid.F(np.exp(ln_weight[x] - top[x]), U_LINE) for x in range(X)])
        # No gas above: no depth, not the rounding of a logarithm of 1.
        depths[l] = np.where(tau_XE[:, 0] > 0.0, math.log(whole) - top - np.log(averaged), 0.0)
        centre[l] = tau_XE[:, 0]
    return np.maximum(depths, 0.0), centre


def fractions(n_XZK):
    """H I ground-term and H II fractions at each point."""
    return np.array([n[0][0] for n in n_XZK]), np.array([n[1][0] for n in n_XZK])


def neutral_fractions(n_XZK):
    """H I fraction (all terms) at each point: summed over the terms, not 1 - x(H II), which
    rounds to 0 in ionized gas."""
    return np.array([n[0].sum() for n in n_XZK])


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


def rate_path(R_a, R_b):
    """A function of w in [0, 1] that gives the four rate lists at the fraction w of the way from
    one point (R_a) to the next (R_b): geometric means where both rates are positive (near a front
    the shielded rates change by orders of magnitude across one interval), linear otherwise."""
    arrays = [a for rate_list in R_a for a in rate_list]
    a = np.concatenate([x.ravel() for x in arrays])
    b = np.concatenate([x.ravel() for rate_list in R_b for x in rate_list])
    both = (a > 0.0) & (b > 0.0)
    ln_a, ln_b = np.log(np.where(both, a, 1.0)), np.log(np.where(both, b, 1.0))
    ends = np.cumsum([x.size for x in arrays])[:-1]

    def at(w):
        flat = np.where(both, np.exp((1.0 - w) * ln_a + w * ln_b), (1.0 - w) * a + w * b)
        parts = iter(part.reshape(x.shape) for part, x in zip(np.split(flat, ends), arrays))
        return [[next(parts) for _ in rate_list] for rate_list in R_a]
    return at


# Implicit balance steps per grid interval along the flow, with the rates between the interval's
# ends: one step per interval leaves the profile first order in the spacing and several per cent
# off at the default grid.
FLOW_STEPS = 8
SETTLE_STEPS = 12
MAX_SWEEPS = 60
TOLERANCE = 1e-3        # relative change of the H I and H II fractions and of mu between sweeps


def solve(star_name="hd_209458_velmora", distance_au=0.047, temperature=7500.0, mass_loss_rate=1e10,
          static=False, planet_radius=PLANET_RADIUS_RJUP, planet_mass=PLANET_MASS_MJUP,
          star_mass=STAR_MASS_MSUN, star_radius=STAR_RADIUS_RSUN, points=POINTS, progress=None):
    """Settles the wind, its mean molecular weight and the populations; returns everything the
    table and the plot show. Planet in Jupiter radii and masses, star in solar masses and radii.
    progress, if given, is called after each sweep with the sweep's number, its relative change
    and mu. Raises OutsideModel for inputs the wind cannot describe."""
    T = temperature
    R_p, M_p = planet_radius * R_JUP_CM, planet_mass * M_JUP_G
    M_star, R_star = star_mass * M_SUN_G, star_radius * R_SUN_CM
    r = grid(points)
    X = len(r)
    r_cm = r * R_p
    r_fine = fine_grid(r_cm)
    # mu lies between 1/2 (ionized) and 1 (neutral); the converged mu is checked again at the end.
    reason = (orbit_refusal(distance_au, R_p, M_p, M_star, R_star)
              or wind_refusal(T, mass_loss_rate, 0.5, 1.0, R_p, M_p))
    if reason:
        raise OutsideModel(reason)
    F = getattr(quoral.spectrum, star_name).F_lambda_vs_lambda()
    F[1] *= (1.0 / distance_au) ** 2                      # the tables are given at 1 au
    if not np.any(F[1] > 0.0):
        raise OutsideModel(f"at {distance_au:g} au no light of {star_name} reaches the planet in "
                           f"double precision: nothing to model")

    # Element data: stage 0 is H I, stage 1 is H II.
    g_ZK = [h_i.g_K(), h_ii.g_K()]
    E_ZK = [h_i.E_K(), h_ii.E_K()]
    I_Z = np.array([h_i.I(), h_ii.I()])
    f_ZKK = [oscillator_strengths(), h_ii.f_KK()]
    f_vs_T_KK, filled = collision_strengths(f_ZKK[0], g_ZK[0], E_ZK[0], T)
    f_vs_T_ZKK = [f_vs_T_KK, h_ii.f_vs_T_KK()]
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

    def ground_photoionization(N_HI):
        """The ground term's photoionization rate (s-1) under an H I column N_HI (cm-2) toward the
        star. Non-grey shielding: each wavelength dims by its own optical depth; the cap keeps the
        table positive for the log-log interpolation."""
        F_x = F.copy()
        F_x[1] *= np.exp(-np.minimum(N_HI * sigma_1s_F, 600.0))
        return photoionization.R_ik(sigma_vs_nu_ZK[0][0], F_x, 0.0)

    def rates(N_e, N_HI, line_depths):
        """The four rate lists of the balance equation at one point, and its collisional rates."""
        C_exc_ZKK = collisional_excitation.R_ZKK(T, N_e, g_ZK, E_ZK, f_vs_T_ZKK)
        C_dex_ZKK = collisional_deexcitation.R_ZKK(T, C_exc_ZKK, g_ZK, E_ZK)
        P_exc_KK = P_exc_thin_ZKK[0].copy()
        for (j, _, _, _), tau in zip(lines, line_depths):
            P_exc_KK[0, j] = photoexcitation_lorentz.R_ij(g_K[0], g_K[j], E_K[j] - E_K[0], A_KK[j, 0], F, tau)
        # Only the ground term's table reaches into the Lyman continuum, so only its rate changes
        # with the column.
        P_ion_K = P_ion_thin_K.copy()
        P_ion_K[0] = ground_photoionization(N_HI)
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
        v_X, n_H_X, r_sonic = parker_wind(r_cm, T, mass_loss_rate, mu, M_p)
        n1, x_ion = fractions(n_XZK)
        N_e_X = n_H_X * x_e
        # The columns toward the star on the fine grid, the density of the wind between the points
        # and the ground-term fraction interpolated; above the grid the flow goes on to the star,
        # with the top's ionization.
        v_fine, n_H_fine, _ = parker_wind(r_fine, T, mass_loss_rate, mu, M_p)
        n1_fine = n_H_fine * on_fine_grid(n1, r_cm, r_fine)
        N_H_beyond = hydrogen_beyond(r_cm[-1], distance_au * AU_CM - R_star, T, mass_loss_rate, mu, M_p)
        N_HI_X = column_above(n1_fine, r_fine, n1[-1] * N_H_beyond, SUB)
        depths, centre = lyman_line_depths(lines, n1_fine, g_K, A_KK, r_fine, n1[-1] * N_H_beyond, SUB)
        R_X, C_X = zip(*(rates(N_e_X[x], N_HI_X[x], depths[:, x]) for x in range(X)))
        new, settled = [None] * X, True
        if static:
            for x in range(X):
                new[x], ok = settle(n_XZK[x], R_X[x])
                settled &= ok
        else:
            # An equilibrium base, then FLOW_STEPS implicit steps per grid interval: the gas that
            # reaches point x left point x - 1 one travel time earlier.
            new[0], settled = settle(n_XZK[0], R_X[0])
            dt_X = travel_times(r_fine, v_fine, X)
            for x in range(1, X):
                n, path = new[x - 1], rate_path(R_X[x - 1], R_X[x])
                for k in range(1, FLOW_STEPS + 1):
                    n = balance_equation.n_t_plus_Delta_t_ZK(n, *path(k / FLOW_STEPS), dt_X[x - 1] / FLOW_STEPS)
                new[x] = n
        _, new_x = fractions(new)
        neutral, new_neutral = neutral_fractions(n_XZK), neutral_fractions(new)
        new_x_e = np.maximum(new_x, 1e-4)
        change = max(np.max(np.abs(new_x - x_ion) / np.maximum(new_x, 1e-30)),
                     np.max(np.abs(new_neutral - neutral) / np.maximum(new_neutral, 1e-30)),
                     np.max(np.abs(new_x_e - x_e) / new_x_e))
        x_e = np.sqrt(x_e * new_x_e)
        mu_new = mean_molecular_weight(new_x, v_X, r_cm, M_p)
        n_XZK = new
        if progress:
            progress(sweep, change, mu_new)
        # Where the wind of this sweep and the one its ionization asks for both fail (a sonic point
        # inside the planet, as hot gas ionizes), no later sweep brings the wind back: say so now.
        reason = wind_refusal(T, mass_loss_rate, min(mu, mu_new), max(mu, mu_new), R_p, M_p)
        if reason:
            raise OutsideModel(reason)
        if change < TOLERANCE and abs(mu_new - mu) < TOLERANCE * mu:
            converged = settled
            break
        mu = mu_new
    else:
        converged = False
    reason = wind_refusal(T, mass_loss_rate, mu, mu, R_p, M_p)
    if reason:
        raise OutsideModel(reason)

    # Collisional line cooling and heating, populations as number densities.
    C_exc_XZKK = [c[0] for c in C_X]
    C_dex_XZKK = [c[1] for c in C_X]
    dens_XZK = [[n_H_X[x] * n_XZK[x][z] for z in range(2)] for x in range(X)]
    n1, x_ion = fractions(n_XZK)
    n2 = np.array([n[0][1] for n in n_XZK])
    s = {
        "star": star_name, "distance_au": distance_au, "T": T, "mass_loss_rate": mass_loss_rate,
        "static": static, "planet_radius": planet_radius, "planet_mass": planet_mass,
        "star_mass": star_mass, "star_radius": star_radius, "R_p": R_p, "r": r,
        "hill": hill_radius(distance_au * AU_CM, M_p, M_star) / R_p,
        "mu": mu, "mu_ionization": mu_new, "sweeps": sweep, "converged": converged,
        "change": change, "r_sonic": r_sonic / R_p, "n_H": n_H_X, "v": v_X, "x_ion": x_ion,
        "neutral": neutral_fractions(n_XZK), "n1": n1, "n2": n2, "n2_n1": n2 / n1,
        "A_21": A_KK[1, 0], "N_HI": N_HI_X, "Gamma_thin": P_ion_thin_K[0],
        "Gamma_base": ground_photoionization(N_HI_X[0]), "collision_pairs_filled": filled,
        "tau_912": N_HI_X * hydrogenic_cross_section(1, nu_K[0]), "tau_lya": depths[0],
        "tau_lya_centre": centre[0], "N_H_beyond": N_H_beyond,
        "r_star_surface": (distance_au * AU_CM - R_star) / R_p,
        "L": cooling_rate.L_ZX(r, dens_XZK, C_exc_XZKK, E_ZK)[0],
        "H": heating_rate.H_ZX(r, dens_XZK, C_dex_XZKK, E_ZK)[0],
        "drift": max(abs(sum(map(np.sum, n)) - 1.0) for n in n_XZK),
        "populations": n_XZK,
    }
    unfit = [name for name in ("mu", "r_sonic", "n_H", "v", "x_ion", "neutral", "n2_n1", "tau_912",
                               "tau_lya", "tau_lya_centre", "L", "H", "drift")
             if not np.all(np.isfinite(s[name]))]
    if unfit:
        raise OutsideModel(f"at these inputs the solution holds values that are no finite numbers "
                           f"({', '.join(unfit)}): no profile to report")
    return s


def neutral_fraction_at(s, radii):
    """H I fraction (all terms) at the given radii (Rp), interpolated in the logarithm."""
    return np.exp(np.interp(radii, s["r"], np.log(s["neutral"])))


def half_ionized(r, x_ion):
    """Radius (planetary radii) where the H II fraction first crosses one half, or None."""
    ionized = x_ion >= 0.5
    if ionized.all() or not ionized.any():
        return None
    i = int(np.argmax(ionized != ionized[0]))
    return r[i - 1] + (0.5 - x_ion[i - 1]) * (r[i] - r[i - 1]) / (x_ion[i] - x_ion[i - 1])


# A crossing of the H II fraction through one half is an ionization front where the Lyman
# continuum is of order one deep there: at 912 A, a fifth or more of the star's light absorbed above.
FRONT_DEPTH = 0.2
# Below this optical depth at 912 A the gas keeps 98 % of the star's light there: almost unshielded.
UNSHIELDED_DEPTH = 0.02


def base_light(s):
    """The light the base's equilibrium is in, in words: the share of its unshielded
    photoionization rate that the column above it leaves."""
    kept = s["Gamma_base"] / s["Gamma_thin"]
    if s["tau_912"][0] < UNSHIELDED_DEPTH:
        return (f"almost unshielded light (the column above it takes {100 * (1 - kept):.2g} % of its "
                f"photoionization rate)")
    return (f"the light left after the column above it ({kept:.2g} of its unshielded photoionization "
            f"rate)")


def ionization_front(s):
    """The ionization front's radius (Rp) or None, what sets the ionization in words, and the same
    said short (for the plot).

    A front is where the H II fraction crosses one half above gas that the H I column shields from
    the star's Lyman continuum: the base optically thick at 912 A, and the crossing at least
    FRONT_DEPTH deep. Elsewhere a crossing follows from the base condition and the flow instead.
    """
    r, x, neutral, tau = s["r"], s["x_ion"], s["neutral"], s["tau_912"]
    crossing = half_ionized(r, x)
    if crossing is None:
        if x[0] >= 0.5:
            return None, (f"no ionization front: the H II fraction exceeds 0.5 at every point, the H I "
                          f"fraction lying between {neutral.min():.3g} and {neutral.max():.3g}"), \
                "no ionization front: the H II fraction exceeds 0.5 at every point"
        return None, (f"no ionization front: the gas is mostly neutral at every point, the H II fraction "
                      f"lying between {x.min():.3g} and {x.max():.3g}"), \
            "no ionization front: the gas is mostly neutral at every point"
    if tau[0] < 1.0:
        return None, (f"no ionization front: the H II fraction crosses 0.5 at {crossing:.2f} Rp, but the "
                      f"whole grid is optically thin at 912 A; the crossing follows from the base's "
                      f"equilibrium and the flow"), \
            (f"optically thin at 912 A (optical depth {tau[0]:.2g} at the base): no ionization front; the "
             f"base's ionization is its own equilibrium in {base_light(s)}")
    depth = float(np.interp(crossing, r, tau))
    if depth < FRONT_DEPTH:
        thin = depth < UNSHIELDED_DEPTH
        lit = "almost unshielded" if thin else "through little absorption"
        # At a depth of 0.02-0.2 the column above still dims the light by 2-18 %: the flow sets the
        # crossing mainly, not alone.
        cause = "from the flow, not from shielding" if thin else "mainly from the flow"
        return None, (f"no ionization front: the H II fraction crosses 0.5 at {crossing:.2f} Rp, where the "
                      f"optical depth at 912 A toward the star is only {depth:.2g}: the gas there is lit "
                      f"{lit}, and the crossing follows {cause}"), \
            (f"no ionization front: the H II fraction crosses 0.5 at {crossing:.2f} Rp, {lit} "
             f"(optical depth {depth:.2g} at 912 A)")
    return crossing, (f"ionization front (H II fraction 0.5) at {crossing:.2f} Rp: the gas below is shielded "
                      f"from the star's Lyman continuum (optical depth at 912 A there {depth:.2g})"), \
        f"ionization front at {crossing:.2f} Rp, where the gas above shields the Lyman continuum"


def base_note(s):
    """What sets the ionization at the base, in words."""
    r, x, tau = s["r"], s["x_ion"], s["tau_912"]
    line = f"optical depth at 912 A toward the star: {tau[0]:.3g} at {r[0]:g} Rp"
    if tau[0] < 1.0:
        line += (f"; the whole grid is optically thin in the Lyman continuum, and the H II fraction at "
                 f"the base, {x[0]:.3g}, is the base's own equilibrium (set by the base condition) in "
                 f"{base_light(s)}")
    return line


def beyond_note(s):
    """What the gas above the grid adds to the columns toward the star, in words."""
    r = s["r"]
    return (f"above the grid: the flow out to the star's surface ({s['r_star_surface']:.3g} Rp) at the top's "
            f"ionization (H I ground-term fraction {s['n1'][-1]:.2g}) adds {s['N_HI'][-1]:.3g} cm-2 of H I "
            f"toward the star: optical depth {s['tau_912'][-1]:.2g} at 912 A and {s['tau_lya_centre'][-1]:.2g} "
            f"at Lyman alpha's centre at {r[-1]:g} Rp")


def assumptions(s):
    """What the model holds, as the table and the plot say it."""
    flow = ("each point in its own equilibrium (--static)" if s["static"] else
            f"populations carried by the flow ({FLOW_STEPS} implicit steps per grid interval, the rates "
            f"between its ends)")
    K = len(s["populations"][0][0])
    return [f"mean molecular weight mu = {s['mu']:.3f} from the ionization (it gives {s['mu_ionization']:.3f})",
            flow,
            "Lyman lines attenuated by their optical depth toward the star, other lines thin",
            f"case A recombination (Milne relation over {K} terms)",
            f"collision strengths of H I's tables; the {s['collision_pairs_filled']} of {K * (K - 1) // 2} "
            f"pairs without one from Van Regemorter's formula",
            "the gas above the grid: the same flow out to the star, with the top's ionization"]


def cautions(s):
    """Where the run leaves the model's ground, in words."""
    r, out = s["r"], []
    if s["hill"] < r[-1]:
        out.append(f"the grid runs to {r[-1]:g} Rp, past the Hill radius at {s['hill']:.3g} Rp, beyond which "
                   f"the star's tide (left out) outweighs the planet's gravity: the profile there is not "
                   f"the planet's wind")
    if s["r_sonic"] > r[-1]:
        out.append(f"the sonic point, at {s['r_sonic']:.1f} Rp, lies beyond the grid (to {r[-1]:g} Rp): "
                   f"the whole grid is subsonic")
    if s["tau_912"][-1] >= FRONT_DEPTH:
        out.append(f"the gas above the grid, taken at the top's ionization out to the star, shields the top "
                   f"(optical depth at 912 A {s['tau_912'][-1]:.2g} at {r[-1]:g} Rp); where that gas ionizes "
                   f"further out, its column is smaller and the gas near the top more ionized than shown")
    return out


# The largest change of the profile that a halving of the grid may make: the profile converges at
# least as fast as the spacing shrinks, so the change bounds, about, its distance from the
# fine-grid limit.
GRID_TOLERANCE = 0.10
# H II fractions below the electron floor of the solution set nothing and are not compared.
X_E_FLOOR = 1e-4


def grid_change(s, coarse):
    """The largest relative change of the H I fraction (and of the H II fraction where it is at
    least X_E_FLOOR) from the run to the same run on a coarser grid, at the coarse grid's radii:
    (change, quantity, radius)."""
    r = coarse["r"]
    worst = (0.0, "H I fraction", r[0])
    for name, key in (("H I fraction", "neutral"), ("H II fraction", "x_ion")):
        fine = np.exp(np.interp(r, s["r"], np.log(np.maximum(s[key], 1e-300))))
        change = np.abs(fine / np.maximum(coarse[key], 1e-300) - 1.0)
        if key == "x_ion":
            change[np.maximum(fine, coarse[key]) < X_E_FLOOR] = 0.0
        i = int(np.argmax(change))
        if change[i] > worst[0]:
            worst = (float(change[i]), name, float(r[i]))
    return worst


class TooCoarse(ValueError):
    """A grid on which the profile is further than GRID_TOLERANCE from the fine-grid limit."""


def check_grid(s, coarse):
    """The line that says how far the grid may leave the profile from the fine-grid limit; raises
    TooCoarse where that is more than GRID_TOLERANCE."""
    points, half = len(s["r"]), len(coarse["r"])
    if not (s["converged"] and coarse["converged"]):
        return f"grid: not checked, the populations on {points} or {half} points did not converge"
    change, name, radius = grid_change(s, coarse)
    percent = f"{100 * change:.0f}" if change >= 0.1 else f"{100 * change:.2g}"
    said = f"on {half} points the same run's {name} at {radius:.2f} Rp differs by {percent} %"
    if change > GRID_TOLERANCE:
        raise TooCoarse(f"the grid of {points} points is too coarse for this wind: {said}, more than "
                        f"{100 * GRID_TOLERANCE:g} %; take more points (each doubling about halves "
                        f"the change)")
    return (f"grid: {said} (its largest change); the profile converges at least as fast as the "
            f"spacing shrinks, so this {points}-point profile lies at most about that far from the "
            f"fine-grid limit")


def fmt(value, spec):
    """value formatted by spec, a zero never signed."""
    text = format(value, spec)
    return format(0.0, spec) if text.lstrip().startswith("-") and float(text) == 0.0 else text


def report(s):
    r = s["r"]
    print(f"{s['star']} at {s['distance_au']:g} au; isothermal Parker wind at {s['T']:.0f} K, "
          f"mass-loss rate {s['mass_loss_rate']:.3g} g s-1, mu = {s['mu']:.3f}, "
          f"sonic point at {s['r_sonic']:.2f} Rp")
    print(f"planet {s['planet_radius']:g} R_Jup, {s['planet_mass']:g} M_Jup; star {s['star_mass']:g} M_sun, "
          f"{s['star_radius']:g} R_sun; Hill radius {s['hill']:.3g} Rp; grid {r[0]:g} to {r[-1]:g} Rp, "
          f"{len(r)} points")
    for line in assumptions(s):
        print("  - " + line)
    print("left out: " + ", ".join(LEFT_OUT))
    for line in s.get("warnings", []):
        print("warning: " + line)
    for line in cautions(s):
        print("caution: " + line)
    if s["converged"]:
        print(f"converged in {s['sweeps']} sweeps (changes below {TOLERANCE:g})")
    else:
        print(f"NOT CONVERGED: {s['sweeps']} sweeps, last relative change {s['change']:.1e}; "
              f"the profile below is not a solution")
    if "grid" in s:
        print(s["grid"])
    print(base_note(s))
    print(beyond_note(s))
    print(ionization_front(s)[1])
    print("H I fraction at 2, 4, 6 Rp: " + ", ".join(f"{f:.3g}" for f in neutral_fraction_at(s, [2.0, 4.0, 6.0])))
    header = [("r", "Rp"), ("n_H", "cm-3"), ("v", "km s-1"), ("x(H II)", "1"), ("n2/n1 (a)", "1"),
              ("tau(912 A)", "1"), ("tau_eff(Lya)", "1"), ("L_coll", "erg s-1 cm-3"), ("H_coll", "erg s-1 cm-3")]
    widths = [6, 10, 9, 9, 10, 10, 12, 13, 13]
    columns = [("r", "6.2f", 1.0), ("n_H", "10.3e", 1.0), ("v", "9.3g", 1e-5), ("x_ion", "9.4f", 1.0),
               ("n2_n1", "10.3e", 1.0), ("tau_912", "10.3g", 1.0), ("tau_lya", "12.3g", 1.0),
               ("L", "13.3e", 1.0), ("H", "13.3e", 1.0)]
    print(" ".join(f"{name:>{w}}" for (name, _), w in zip(header, widths)))
    print(" ".join(f"{'[' + unit + ']':>{w}}" for (_, unit), w in zip(header, widths)))
    X = len(r)
    for x in sorted(set(range(0, X, max(1, round(6 * X / POINTS)))) | {X - 1}):
        print(" ".join(fmt(s[key][x] * scale, spec) for key, spec, scale in columns))
    print(f"(a) a lower bound, not for H-alpha: n = 2 is one term summed over l (2s with 2p, decaying at "
          f"{s['A_21']:.2g} s-1), and the gas's own Lyman alpha, which would fill it, escapes freely")
    print(f"tau_eff(Lya): minus the logarithm of Lyman alpha's profile-averaged transmission toward the "
          f"star; at the line's centre the optical depth is {s['tau_lya_centre'][0]:.2g} at {r[0]:g} Rp")
    print(f"populations sum to 1 within {s['drift']:.1e}")
    if not s["converged"]:
        print("warning: the populations did not converge", file=sys.stderr)


def plot_title(s):
    """The plot's title."""
    return (f"NLTE hydrogen in an escaping atmosphere: {s['star']} at {s['distance_au']:g} au\n"
            f"Parker wind, {s['T']:.0f} K, {s['mass_loss_rate']:.3g} g s$^{{-1}}$, "
            f"mu = {s['mu']:.3f}, sonic point {s['r_sonic']:.2f} Rp"
            + ("" if s["converged"] else " (NOT CONVERGED)"))


def plot_notes(s):
    """The notes under the plot: what the table says beside it, short."""
    return (["warning: " + w for w in s.get("warnings", [])] + ["caution: " + c for c in cautions(s)]
            + assumptions(s)[1:] + [ionization_front(s)[2], "left out: " + ", ".join(LEFT_OUT),
                                    "n = 2: a lower bound (2s and 2p as one term, Lyman alpha escaping freely)"]
            + ([s["grid"]] if "grid" in s else []))


def plot(s, out):
    """Writes the plot of the run to the path out."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib not installed: no plot")
        return
    r = s["r"]
    fig, ax = plt.subplots(figsize=(7.5, 5.6))
    curves = [(s["x_ion"], "H II fraction"), (s["neutral"], "H I fraction"),
              (s["n2"], "H I n=2 fraction (a lower bound)")]
    lines = [ax.semilogy(r, y, label=label)[0] for y, label in curves]
    values = np.concatenate([y[y > 0] for y, _ in curves])
    ax.set_ylim(values.min() / 3.0, 3.0)                  # every curve inside the axis
    ax.set_xlim(r[0], r[-1])
    ax.set_xlabel("radius / planetary radii")
    ax.set_ylabel("fraction of hydrogen")
    twin = ax.twinx()
    lines += twin.semilogy(r, s["n_H"], "k:", label="hydrogen density (right axis)")
    twin.set_ylabel("hydrogen density / cm$^{-3}$")
    front = ionization_front(s)[0]
    if front:
        lines.append(ax.axvline(front, color="grey", lw=0.8, ls="--", label=f"ionization front, {front:.2f} Rp"))
    if s["r_sonic"] <= r[-1]:
        lines.append(ax.axvline(s["r_sonic"], color="tab:purple", lw=0.8, ls="-.",
                                label=f"sonic point, {s['r_sonic']:.2f} Rp"))
    else:
        lines.append(ax.plot([], [], " ", label=f"sonic point at {s['r_sonic']:.1f} Rp, beyond the grid")[0])
    if s["hill"] < r[-1]:
        lines.append(ax.axvspan(s["hill"], r[-1], color="0.85", alpha=0.5, lw=0,
                                label=f"beyond the Hill radius ({s['hill']:.3g} Rp): tides left out"))
    ax.legend(lines, [line.get_label() for line in lines], loc="center right", fontsize=7.5)
    ax.set_title(plot_title(s), fontsize=9)
    lines = [line for note in plot_notes(s) for line in textwrap.wrap(note, 165, subsequent_indent="    ")]
    fig.text(0.01, 0.01, "\n".join(lines), fontsize=6.5)
    fig.tight_layout(rect=(0, 0.02 + 0.0185 * len(lines), 1, 1))
    fig.savefig(out, dpi=110)
    plt.close(fig)
    print(f"wrote {out}")


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, no usage block: the error is what a user needs to read.
        self.exit(2, f"{self.prog}: error: {message}\n")


def make_parser():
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
    parser.add_argument("--planet-radius", type=float, default=PLANET_RADIUS_RJUP, metavar="R_Jup",
                        help="planet radius in Jupiter radii (default: %(default)s, HD 209458b)")
    parser.add_argument("--planet-mass", type=float, default=PLANET_MASS_MJUP, metavar="M_Jup",
                        help="planet mass in Jupiter masses (default: %(default)s)")
    parser.add_argument("--star-mass", type=float, default=STAR_MASS_MSUN, metavar="M_sun",
                        help="star mass in solar masses, for the Hill radius (default: %(default)s, HD 209458)")
    parser.add_argument("--star-radius", type=float, default=STAR_RADIUS_RSUN, metavar="R_sun",
                        help="star radius in solar radii (default: %(default)s)")
    parser.add_argument("--points", type=int, default=POINTS, metavar="N",
                        help=f"grid points from 1 to {R_TOP:g} planetary radii (default: %(default)s); the "
                             f"run is solved again on half of them, and refused where that moves the "
                             f"profile by more than {100 * GRID_TOLERANCE:g} %%")
    parser.add_argument("--output", default=PLOT, metavar="FILE",
                        help="where to write the plot, in the format its extension names (.png where it "
                             "has none; default: %(default)s in the current folder)")
    parser.add_argument("--no-plot", action="store_true", help="skip the plot")
    return parser


def parse(argv):
    parser = make_parser()
    args = parser.parse_args(argv)
    if args.star not in STARS:
        parser.error(f"unknown star {args.star!r}; choose one of: {', '.join(STARS)}")
    for name, value in [("distance", args.distance), ("temperature", args.temperature),
                        ("mass-loss rate", args.mass_loss_rate), ("planet radius", args.planet_radius),
                        ("planet mass", args.planet_mass), ("star mass", args.star_mass),
                        ("star radius", args.star_radius)]:
        if not (math.isfinite(value) and value > 0.0):
            parser.error(f"the {name} must be a positive number, not {fmt(value, 'g')}")
    if args.points < 3:
        parser.error(f"the grid needs at least 3 points (half of them check it), not {args.points}")
    if not args.no_plot:
        args.output = plot_file(parser, args.output)
    return args


def format_refusal(extension):
    """Why matplotlib cannot write the plot in the format of a file extension here, or None (also
    where matplotlib is missing: then no plot is made)."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        from matplotlib.figure import Figure
    except ImportError:
        return None
    figure = Figure()
    formats = figure.canvas.get_supported_filetypes()
    if extension.lower() not in formats:
        return (f"matplotlib writes no {extension!r} files; end the name in one of "
                f"{', '.join('.' + f for f in sorted(formats))}")
    # A format may need more than matplotlib (pgf a TeX installation): try it on a word of text.
    figure.text(0.5, 0.5, "x")
    try:
        figure.savefig(io.BytesIO(), format=extension.lower())
    except Exception as error:  # whatever the format's writer raises, the plot would fail the same way
        return f"matplotlib cannot write {extension!r} files here: {(str(error).splitlines() or [''])[0]}"
    return None


def plot_file(parser, output):
    """The file the plot goes to: `output`, with .png added where it has no extension (as
    matplotlib would add it). Refused before the run, in one line: a folder, a format that
    matplotlib cannot write, a folder that does not exist or cannot be written into."""
    if output.endswith(("/", os.sep)) or os.path.isdir(output):
        parser.error(f"--output {output} is a folder; name a file in it, such as {os.path.join(output, PLOT)}")
    if not os.path.splitext(output)[1]:
        output += ".png"
    folder = os.path.dirname(os.path.abspath(output))
    if not os.path.isdir(folder):
        parser.error(f"the folder of the plot, {folder}, does not exist")
    refusal = format_refusal(os.path.splitext(output)[1][1:])
    if refusal:
        parser.error(f"--output {output}: {refusal}")
    try:
        if os.path.exists(output):
            open(output, "ab").close()              # appending nothing leaves the file as it is
        else:
            tempfile.NamedTemporaryFile(dir=folder).close()
    except OSError as error:
        parser.error(f"the plot cannot be written to {output}: {error.strerror}")
    return output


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
    inputs = (args.star, args.distance, args.temperature, args.mass_loss_rate, args.static,
              args.planet_radius, args.planet_mass, args.star_mass, args.star_radius)
    # A long run says how it goes, sweep by sweep, on stderr.
    long_run = args.points > 2 * POINTS

    def progress(label):
        def say(sweep, change, mu):
            print(f"{label}: sweep {sweep}, largest relative change {change:.1e} (to reach {TOLERANCE:g}), "
                  f"mu {mu:.4f}", file=sys.stderr, flush=True)
        return say if long_run else None

    half = (args.points + 1) // 2
    try:
        s = solve(*inputs, points=args.points, progress=progress(f"{args.points} points"))
        s["grid"] = check_grid(s, solve(*inputs, points=half, progress=progress(f"grid check, {half} points")))
    except (OutsideModel, TooCoarse) as refusal:
        print(f"hydrogen_atmosphere.py: error: {refusal}", file=sys.stderr)
        sys.exit(2)
    # After the solution: a refusal stays the one line it is.
    s["warnings"] = spectrum_warnings(args.star)
    for warning in s["warnings"]:
        print("warning: " + warning, file=sys.stderr)
    report(s)
    if not args.no_plot:
        plot(s, args.output)
    return s


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:
        # Output piped into a reader that stopped (head): end quietly, as other tools do.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        sys.exit(1)
