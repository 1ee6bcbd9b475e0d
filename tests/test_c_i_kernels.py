"""C I tables through the physics kernels, end to end."""
import numpy as np
import pytest

import quoral
from quoral.element import c_i


def leaf(package, name):
    return getattr(getattr(quoral, package), name)


SOLAR = ["sun_dravel", "sun_grellum"]


@pytest.fixture(scope="module")
def data():
    return dict(E=c_i.E_K(), g=c_i.g_K(), f=c_i.f_KK(), ups=c_i.f_vs_T_KK(), sig=c_i.sigma_vs_nu_K())


@pytest.mark.parametrize("star", SOLAR)
def test_photoionization_of_every_term_is_physical(data, star):
    # The stored tables run from high to low frequency; the rates must still be those of the
    # cross sections, not of 1 cm2 over the band.
    pi = leaf("transition", "photoionization")
    spectrum = leaf("spectrum", star).F_lambda_vs_lambda()
    rates = pi.R_K(data["sig"], spectrum, 0.0)
    assert rates.shape == (158,)
    assert np.isfinite(rates).all() and (rates >= 0).all()
    empty = [k for k, t in enumerate(data["sig"]) if t.shape[1] == 0]
    assert (rates[empty] == 0).all()
    assert 1e-7 < rates[0] < 1e-4


def test_photoionization_of_the_ground_term_matches_numpy(data):
    # The same integral in NumPy over the table sorted ascending, on the kernel's own grid.
    pi = leaf("transition", "photoionization")
    spectrum = leaf("spectrum", "sun_dravel").F_lambda_vs_lambda()
    t = data["sig"][0]
    order = np.argsort(t[0], kind="stable")
    ascending = np.ascontiguousarray(t[:, order])
    lam, F = spectrum
    nu_F = 2.99792458e17 / lam
    lo, hi = max(ascending[0].min(), nu_F.min()), min(ascending[0].max(), nu_F.max())
    nu = np.linspace(lo, hi, ascending.shape[1])
    keep = np.concatenate([np.diff(lam) > 0, [True]])
    F_nu = 2.99792458e17 / nu ** 2 * 10 ** np.interp(np.log10(2.99792458e17 / nu), np.log10(lam[keep]),
                                                      np.log10(F[keep]))
    s = 10 ** np.interp(np.log10(nu), np.log10(ascending[0]), np.log10(ascending[1]))
    y = 1.5091901796421518e29 * s * F_nu / nu
    expected = np.trapezoid(y, nu)
    assert pi.R_ik(ascending, spectrum, 0.0) == pytest.approx(expected, rel=1e-6)


@pytest.mark.parametrize("T", [5000.0, 20000.0])
def test_line_rates_are_finite(data, T):
    se = leaf("transition", "spontaneous_emission")
    pe = leaf("transition", "photoexcitation_lorentz")
    ce = leaf("transition", "collisional_excitation")
    cd = leaf("transition", "collisional_deexcitation")
    spectrum = leaf("spectrum", "sun_dravel").F_lambda_vs_lambda()
    A = se.R_KK(data["f"], data["g"], data["E"])
    P = pe.R_KK(data["g"], data["E"], A, spectrum, 0.0)
    C = ce.R_KK(T, 1e10, data["g"], data["E"], data["ups"])
    D = cd.R_KK(T, C, data["g"], data["E"])
    for R in (A, P, C, D):
        assert R.shape == (158, 158) and np.isfinite(R).all() and (R >= 0).all()
    assert (A[np.tril_indices(158, -1)] > 0).sum() == 1073
    assert C[0, 1] > 0 and D[1, 0] > 0


def test_one_balance_step_keeps_the_total(data):
    se = leaf("transition", "spontaneous_emission")
    ce = leaf("transition", "collisional_excitation")
    cd = leaf("transition", "collisional_deexcitation")
    be = leaf("population", "balance_equation")
    T = 10000.0
    A = se.R_KK(data["f"], data["g"], data["E"])
    C = ce.R_KK(T, 1e10, data["g"], data["E"], data["ups"])
    D = cd.R_KK(T, C, data["g"], data["E"])
    n = np.zeros(158)
    n[0] = 1.0
    (new,) = be.n_t_plus_Delta_t_ZK([n], [C], [A + D], [np.zeros(0)], [np.zeros(0)], 1.0)
    assert new.shape == (158,) and np.isfinite(new).all()
    assert new.sum() == pytest.approx(1.0, rel=1e-9)
    assert (new > -1e-12).all()
