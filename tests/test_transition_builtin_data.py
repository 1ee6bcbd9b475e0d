"""Every ion's built-in data through every transition kernel, under every built-in spectrum: the
checks of the kernels refuse none of it (C I's stated energies hold a descent and a tie between
terms that no strength connects), and the rates come out finite and non-negative."""
import numpy as np
import pytest

from quoral import element, spectrum
from quoral import transition as t

ELEMENTS = [("h_i", "h_ii"), ("c_i", "c_ii", "c_iii"), ("n_i", "n_ii"), ("o_i", "o_ii"), ("mg_i", "mg_ii", "mg_iii"),
            ("fe_i", "fe_ii", "fe_iii")]
SPECTRA = sorted(name for name in dir(spectrum) if not name.startswith("_"))
ME_G, KB, EV = 9.1093837015e-28, 1.380649e-16, 1.602176634e-12
T, N_E = 8000.0, 1e10


def oscillator_strengths(ion):
    if hasattr(ion, "f_KK"):
        return ion.f_KK()
    doppler, stark = ion.oscillator_strengths_doppler.f_KK(), ion.oscillator_strengths_stark.f_KK()
    return np.where(doppler != 0, doppler, stark)


def lotz_sigma_vs_v(binding_eV):
    """Lotz's direct ionization cross section against electron velocity (km s-1) for one shell
    electron bound by `binding_eV`: 4.5e-14 ln(E/P) / (E P) cm2 above threshold."""
    E = binding_eV * np.geomspace(1.0, 100.0, 40)
    return np.vstack([np.sqrt(2 * E * EV / ME_G) / 1e5, 4.5e-14 * np.log(E / binding_eV) / (E * binding_eV)])


@pytest.fixture(scope="module", params=ELEMENTS, ids=["-".join(e) for e in ELEMENTS])
def stages(request):
    ions = [getattr(element, name) for name in request.param]
    d = dict(g=[i.g_K() for i in ions], E=[i.E_K() for i in ions], f=[oscillator_strengths(i) for i in ions],
             ups=[i.f_vs_T_KK() for i in ions], I=np.array([i.I() for i in ions]),
             sigma=[i.sigma_vs_nu_K() if hasattr(i, "sigma_vs_nu_K") else [np.zeros((2, 0))] for i in ions])
    binding = [np.maximum(I - E, 0.1) for I, E in zip(d["I"], d["E"])]
    d["sigma_v"] = [[lotz_sigma_vs_v(b) for b in bz] for bz in binding]
    d["v"] = [np.sqrt(2 * bz * EV / ME_G) / 1e5 for bz in binding]
    v = np.linspace(1.0, 3000.0, 1000)
    a = ME_G / (2 * KB * T) * 1e10
    d["maxwell"] = np.vstack([v, 4 * np.pi * v**2 * (a / np.pi) ** 1.5 * np.exp(-a * v**2)])
    return d


def physical(rates):
    """Finite and non-negative, through lists of any depth."""
    if isinstance(rates, list):
        return all(physical(r) for r in rates)
    return np.isfinite(rates).all() and (rates >= 0).all()


def test_line_kernels(stages):
    g, E = stages["g"], stages["E"]
    A = t.spontaneous_emission.R_ZKK(stages["f"], g, E)
    C = t.collisional_excitation.R_ZKK(T, N_E, g, E, stages["ups"])
    D = t.collisional_deexcitation.R_ZKK(T, C, g, E)
    for z in range(len(g)):
        assert physical([A[z], C[z], D[z]])
        np.testing.assert_array_equal(t.spontaneous_emission.R_KK(stages["f"][z], g[z], E[z]), A[z])
        np.testing.assert_array_equal(t.collisional_excitation.R_KK(T, N_E, g[z], E[z], stages["ups"][z]), C[z])
        np.testing.assert_array_equal(t.collisional_deexcitation.R_KK(T, C[z], g[z], E[z]), D[z])
    T_X = np.array([T, 2 * T])
    C_X = t.collisional_excitation.R_XZKK(T_X, np.full(2, N_E), g, E, stages["ups"])
    assert physical(C_X[1]) and physical(t.collisional_deexcitation.R_XZKK(T_X, C_X, g, E)[1])
    assert physical(t.spontaneous_emission.R_XZKK(np.zeros(2), stages["f"], g, E)[1])


@pytest.mark.parametrize("star", SPECTRA)
def test_radiation_kernels(stages, star):
    g, E = stages["g"], stages["E"]
    F = getattr(spectrum, star).F_lambda_vs_lambda()
    A = t.spontaneous_emission.R_ZKK(stages["f"], g, E)
    P = t.photoexcitation_lorentz.R_ZKK(g, E, A, F, 0.0)
    PI = t.photoionization.R_ZK(stages["sigma"], F, 0.0)
    assert physical(P) and physical(PI)
    assert physical(t.photoexcitation_lorentz.R_XZKK(np.zeros(2), g, E, A, F, np.array([0.0, 1.0]))[1])
    assert physical(t.photoionization.R_XZK(np.zeros(2), stages["sigma"], F, np.array([0.0, 1.0]))[1])
    for z in range(len(g) - 1):
        np.testing.assert_array_equal(t.photoionization.R_K(stages["sigma"][z], F, 0.0), PI[z])


def test_ionization_and_recombination(stages):
    g, E, I = stages["g"], stages["E"], stages["I"]
    CI = t.collisional_ionization.R_ZK(stages["sigma_v"], stages["maxwell"], stages["v"], N_E)
    assert physical(CI) and all(CI[z].shape == g[z].shape for z in range(len(g) - 1))
    X = t.collisional_ionization.R_XZK(stages["sigma_v"], stages["maxwell"], stages["v"], np.array([N_E, 0.0]))
    np.testing.assert_array_equal(X[0][0], CI[0])
    for leaf in (t.radiative_recombination, t.three_body_recombination):
        R = leaf.R_ZK(CI, T, I, g, E)
        assert physical(R) and [r.shape for r in R] == [r.shape for r in CI]
        assert physical(leaf.R_XZK([CI, CI], np.array([T, 2 * T]), I, g, E))
