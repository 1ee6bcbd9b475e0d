"""Carbon as a whole, end to end: C I, C II and C III from the built-in data, every rate from the
kernels, recombination as the Saha ratio times the photoionization rate in a local blackbody field
(detailed balance), times the electron density; the balance equation takes it to its steady state
under the solar spectrum at 1 au."""
import numpy as np
import pytest

import quoral
from quoral.element import c_i, c_ii, c_iii
from quoral.population import balance_equation
from quoral.transition import (
    collisional_deexcitation,
    collisional_excitation,
    photoexcitation_lorentz,
    photoionization,
    radiative_recombination,
    spontaneous_emission,
)

T = 1e4   # K


def blackbody_irradiance(T):
    """4 pi B_lambda of an isotropic field at T, as W m-2 nm-1 against nm."""
    lam_nm = np.geomspace(10.0, 1e5, 3000)
    lam_m = lam_nm * 1e-9
    h, c, k = 6.62607015e-34, 299792458.0, 1.380649e-23
    with np.errstate(over="ignore"):
        B = 2.0 * h * c ** 2 / lam_m ** 5 / np.expm1(h * c / (lam_m * k * T))
    return np.vstack([lam_nm, 4.0 * np.pi * B * 1e-9])


@pytest.fixture(scope="module")
def carbon():
    ions = (c_i, c_ii, c_iii)
    d = {name: [getattr(m, name)() for m in ions] for name in ("g_K", "E_K", "f_KK", "f_vs_T_KK", "sigma_vs_nu_K")}
    d["I_Z"] = np.array([m.I() for m in ions])
    F = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()   # at 1 au
    g, E = d["g_K"], d["E_K"]
    A = spontaneous_emission.R_ZKK(d["f_KK"], g, E)
    d["A"], d["P"] = A, photoexcitation_lorentz.R_ZKK(g, E, A, F, 0.0)
    d["R_ik"] = photoionization.R_ZK(d["sigma_vs_nu_K"], F, 0.0)
    P_lte = photoionization.R_ZK(d["sigma_vs_nu_K"], blackbody_irradiance(T), 0.0)
    d["alpha"] = radiative_recombination.R_ZK(P_lte, T, d["I_Z"], g, E)   # cm3 s-1
    return d


def settle(d, N_e):
    g, E = d["g_K"], d["E_K"]
    C = collisional_excitation.R_ZKK(T, N_e, g, E, d["f_vs_T_KK"])
    D = collisional_deexcitation.R_ZKK(T, C, g, E)
    R_ij = [C[z] + d["P"][z] for z in range(3)]
    R_ji = [D[z] + d["A"][z] for z in range(3)]
    R_ki = [N_e * d["alpha"][0], N_e * d["alpha"][1], np.zeros(0)]
    n = [np.eye(len(g[0]))[0], np.zeros(len(g[1])), np.zeros(1)]
    dt, change = 1e-3, 1.0
    for _ in range(300):
        new = balance_equation.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, d["R_ik"], R_ki, dt)
        flat = np.concatenate(new)
        assert np.all(np.isfinite(flat)) and flat.min() > -1e-12
        assert flat.sum() == pytest.approx(1.0, abs=1e-9)
        change = np.max(np.abs(flat - np.concatenate(n)))
        n = new
        if change < 1e-9 and dt >= 1e9:
            break
        dt = min(4.0 * dt, 1e9)
    assert change < 1e-9
    return n


def test_ionization_rates_of_the_built_in_tables(carbon):
    R = carbon["R_ik"]
    assert R[2].size == 0 and np.all(np.isfinite(R[0])) and np.all(np.isfinite(R[1]))
    # C II's ground term has no table: it ionizes only out of its excited terms.
    filled = [k for k, t in enumerate(carbon["sigma_vs_nu_K"][1]) if t.shape[1]]
    assert R[1][0] == 0.0 and np.all(R[1][filled] > 0) and np.all(R[1][filled] < 1e-2)
    assert np.all(carbon["alpha"][1][filled] > 0) and carbon["alpha"][1][0] == 0.0


@pytest.mark.parametrize("N_e", [10.0, 1000.0])
def test_carbon_settles_to_physical_stage_fractions(carbon, N_e):
    n = settle(carbon, N_e)
    x = np.array([stage.sum() for stage in n])
    # Neutral carbon ionizes within hours at 1 au; C II and C III share the rest.
    assert x[0] < 1e-3 and 0.01 < x[1] < 0.99 and 0.01 < x[2] < 0.99
    # C II sits in its ground term; the excited terms hold what collisions and the star keep there.
    assert n[1][0] / x[1] > 0.9


def test_denser_gas_recombines_more(carbon):
    x_thin, x_dense = ([stage.sum() for stage in settle(carbon, N_e)] for N_e in (10.0, 1000.0))
    assert x_dense[1] > x_thin[1] and x_dense[2] < x_thin[2]
