"""Magnesium, every stage the module offers (Mg I to Mg III), through every kernel and one balance
step: the built-in tables must give finite, non-negative rates and a step that keeps the total."""
import numpy as np
import pytest

import quoral
from quoral import population, thermodynamics, transition
from quoral.element import mg_iii

STAGES = [getattr(quoral.element, name) for name in ("mg_i", "mg_ii") if hasattr(quoral.element, name)] + [mg_iii]
T, N_E = 8000.0, 1e10
ME_G, KB, EV = 9.1093837015e-28, 1.380649e-16, 1.602176634e-12


def finite_non_negative(x):
    x = np.asarray(x)
    return np.isfinite(x).all() and (x >= 0).all()


def lotz_sigma_vs_v(binding_eV):
    """Lotz's direct ionization cross section against electron velocity (km s-1) for one shell
    electron bound by `binding_eV`: 4.5e-14 ln(E/P) / (E P) cm2 above threshold."""
    E = binding_eV * np.geomspace(1.0, 100.0, 60)
    sigma = 4.5e-14 * np.log(E / binding_eV) / (E * binding_eV)
    return np.vstack([np.sqrt(2 * E * EV / ME_G) / 1e5, sigma])


@pytest.fixture(scope="module")
def element():
    d = {key: [getattr(m, name)() for m in STAGES]
         for key, name in (("g", "g_K"), ("E", "E_K"), ("f", "f_KK"), ("ups", "f_vs_T_KK"), ("sigma", "sigma_vs_nu_K"))}
    d["I"] = np.array([m.I() for m in STAGES])
    # A one-term stage has no pairs: its 0 x 0 matrices become 1 x 1 zeros for the rate kernels.
    d["f"] = [f if f.size else np.zeros((1, 1)) for f in d["f"]]
    d["sigma"] = [list(s) if len(s) == len(g) else [np.zeros((2, 0))] * len(g) for s, g in zip(d["sigma"], d["g"])]
    d["ups"] = [u if len(u) == len(g) else [[np.zeros((2, 0))]] for u, g in zip(d["ups"], d["g"])]
    d["spectrum"] = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    return d


@pytest.fixture(scope="module")
def rates(element):
    e = element
    A = transition.spontaneous_emission.R_ZKK(e["f"], e["g"], e["E"])
    P = transition.photoexcitation_lorentz.R_ZKK(e["g"], e["E"], A, e["spectrum"], 0.0)
    C = transition.collisional_excitation.R_ZKK(T, N_E, e["g"], e["E"], e["ups"])
    D = transition.collisional_deexcitation.R_ZKK(T, C, e["g"], e["E"])
    PI = transition.photoionization.R_ZK(e["sigma"], e["spectrum"], 0.0)
    # Collisional ionization from every term, on a Maxwellian at T.
    v = np.linspace(1.0, 3000.0, 3000)
    a = ME_G / (2 * KB * T) * 1e10
    maxwell = np.vstack([v, 4 * np.pi * v ** 2 * (a / np.pi) ** 1.5 * np.exp(-a * v ** 2)])
    binding = [[max(I - x, 0.1) for x in E] for I, E in zip(e["I"], e["E"])]
    CI = transition.collisional_ionization.R_ZK([[lotz_sigma_vs_v(b) for b in bz] for bz in binding], maxwell,
                                                [np.sqrt(2 * np.array(bz) * EV / ME_G) / 1e5 for bz in binding], N_E)
    # The highest stage ionizes to nothing here, and recombination feeds each stage's first term.
    up = [PI[z] + CI[z] if z + 1 < len(STAGES) else np.zeros(0) for z in range(len(STAGES))]
    RR = transition.radiative_recombination.R_ZK(up, T, e["I"], e["g"], e["E"])
    TB = transition.three_body_recombination.R_ZK(up, T, e["I"], e["g"], e["E"])
    return dict(A=A, P=P, C=C, D=D, PI=PI, CI=CI, up=up, RR=RR, TB=TB)


def test_rates_are_finite(element, rates):
    for key in ("A", "P", "C", "D"):
        for z, R in enumerate(rates[key]):
            K = len(element["g"][z])
            assert R.shape == (max(K, 1), max(K, 1)) and finite_non_negative(R), (key, z)
    for key in ("PI", "CI", "RR", "TB"):
        assert all(finite_non_negative(r) for r in rates[key]), key
    # The data reach the rates: lines decay, collisions excite, the ground terms photoionize.
    for z, m in enumerate(STAGES[:-1]):
        assert rates["A"][z].sum() > 0 and rates["C"][z].sum() > 0 and rates["PI"][z][0] > 0


def test_one_balance_step_conserves_the_element(element, rates):
    n = [np.zeros(len(g)) for g in element["g"]]
    for x in n:
        x[0] = 1.0 / len(n)
    Rij = [C + P for C, P in zip(rates["C"], rates["P"])]
    Rji = [A + D for A, D in zip(rates["A"], rates["D"])]
    Rij = [R[:len(x), :len(x)] for R, x in zip(Rij, n)]
    Rji = [R[:len(x), :len(x)] for R, x in zip(Rji, n)]
    down = [rr + tb if z + 1 < len(STAGES) else np.zeros(0) for z, (rr, tb) in enumerate(zip(rates["RR"], rates["TB"]))]
    new = population.balance_equation.n_t_plus_Delta_t_ZK(n, Rij, Rji, rates["up"], down, 1.0)
    assert [x.shape for x in new] == [x.shape for x in n]
    assert all(np.isfinite(x).all() and (x > -1e-12).all() for x in new)
    assert sum(x.sum() for x in new) == pytest.approx(1.0, rel=1e-9)


def test_lte_populations_and_saha(element):
    n = population.boltzmann_distribution.n_ZK(T, element["g"], element["E"])
    assert all(finite_non_negative(x) and x.sum() == pytest.approx(1.0) for x in n)
    N = population.saha_ionization_equation.N_Z(T, N_E, element["I"], element["g"], element["E"])
    assert finite_non_negative(N) and N.sum() == pytest.approx(1.0)


def test_line_optics_of_the_strongest_line(element, rates):
    z = 0 if len(STAGES) == 2 else 1       # the singly ionized stage
    f, g, E = element["f"][z], element["g"][z], element["E"][z]
    i, j = np.unravel_index(np.argmax(f), f.shape)
    nu = (E[j] - E[i]) / 4.135667696e-15
    A_ji = rates["A"][z][j, i]
    width = quoral.optics.doppler_line_width.Delta_nu_D_X(np.array([T]), STAGES[z].M(), nu)
    lorentz = quoral.optics.natural_line_width.Delta_nu_L(A_ji)
    assert np.isfinite(width).all() and width[0] > 0 and lorentz > 0
    # The line profile in s over +-5 Doppler widths: H(u, a) / (sqrt(pi) Delta_nu_D).
    H = quoral.math.voigt_function.H_X(np.linspace(-5, 5, 41), lorentz / width[0]) / (np.sqrt(np.pi) * width[0])
    alpha = quoral.optics.absorption_coefficient.alpha_nu_XE(np.full(5, 1e3), g[j], g[i], nu, A_ji, H)
    assert alpha.shape == (5, 41) and finite_non_negative(alpha)
    tau = quoral.optics.optical_depth.tau_E(np.linspace(0.0, 1e-3, 5), alpha)
    assert finite_non_negative(tau)


def test_heating_and_cooling(element, rates):
    n = population.boltzmann_distribution.n_ZK(T, element["g"], element["E"])
    for z, m in enumerate(STAGES):
        heat = thermodynamics.heating_rate.H(n[z], rates["D"][z][:len(n[z]), :len(n[z])], element["E"][z])
        cool = thermodynamics.cooling_rate.L(n[z], rates["C"][z][:len(n[z]), :len(n[z])], element["E"][z])
        per_point = thermodynamics.cooling_function.Lambda(n[z], rates["C"][z][:len(n[z]), :len(n[z])], element["E"][z])
        assert np.isfinite(heat) and np.isfinite(cool) and heat >= 0 and cool >= 0
        assert np.isfinite(per_point) and per_point >= 0
        approx = thermodynamics.cooling_rate_approximation.L_X(m.Lambda_vs_T(), np.array([T, 2e4]),
                                                               np.array([N_E, N_E]), np.array([1.0, 1.0]))
        assert finite_non_negative(approx) and approx[1] > 0
