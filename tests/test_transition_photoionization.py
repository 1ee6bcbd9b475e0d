"""quoral.transition.photoionization: the frequency integral of cross section times photon flux."""
import math

import numpy as np
import pytest
from scipy import integrate

from quoral.math import interp1d_log10xy, trapezoid
from quoral.transition import photoionization as pi

from docstrings import doc_body

C_NM = 2.99792458e17  # nm s-1
C_P = 1.5091901796421518e29  # 1e-4 / h, J-1 s-1 m2 cm-2
H_SI = 6.62607015e-34  # J s, for the references

EMPTY = np.zeros((2, 0))

# A grid of N = 2**k + 1 points from 1e15 to 2e15 s-1 is exact in double: every point is an
# integer multiple of the step, so a fixture can put table points exactly on grid points.
LO, HI, N_EXACT = 1e15, 2e15, 1025
STEP = (HI - LO) / (N_EXACT - 1)
GRID = LO + STEP * np.arange(N_EXACT)


def hydrogenic(nu, sigma0=6.3e-18, nu0=LO):
    return sigma0 * (nu0 / nu) ** 3


def flat_spectrum(lam_lo=100.0, lam_hi=400.0, F0=2.0, points=7):
    lam = np.linspace(lam_lo, lam_hi, points)
    return np.vstack([lam, np.full_like(lam, F0)])


def trapezoid_rate(nu, sigma, F_lambda, dnu):
    """The rate on a given grid: y = C_P sigma F_nu / nu, integrated by the trapezoidal rule."""
    y = ((C_P * sigma) * ((C_NM / nu**2) * F_lambda)) / nu
    return float(np.sum((y[:-1] + y[1:]) / 2) * dnu)


R_K_DOC = (
    "Photoionization transition rates.\n\n:param sigma_vs_nu_K: Photoionization cross sections.\nAxis 0: Bivariate "
    "data (row). Row 0: Frequency in s-1. Row 1: Cross section\nin cm2.\nAxis 1: Bivariate pair index (column).\n"
    "Must be sorted in ascending order over energies of the source element.\n:param F_lambda_vs_lambda: Spectrum.\n"
    "Axis 0: Bivariate data (row). Row 0: Wavelength in nm. Row 1: Spectral\nirradiance in W m-2 nm-1.\nAxis 1: "
    "Bivariate pair index (column).\n:param tau: Optical depth in 1.\n:return: Transition rate in s-1.\n"
)
DOCS = {
    "R_ik": "Photoionization transition rate.\n\n:param sigma_vs_nu: Photoionization cross section.\nAxis 0: "
    "Bivariate data (row). Row 0: Frequency in s-1. Row 1: Cross section\nin cm2.\nAxis 1: Bivariate pair index "
    "(column).\nMust be sorted in ascending order over energies of the source element.\n:param F_lambda_vs_lambda: "
    "Spectrum.\nAxis 0: Bivariate data (row). Row 0: Wavelength in nm. Row 1: Spectral\nirradiance in W m-2 nm-1.\n"
    "Axis 1: Bivariate pair index (column).\n:param tau: Optical depth in 1.\n:return: Transition rate in s-1.\n",
    "R_K": R_K_DOC,
    "R_ZK": R_K_DOC.replace(":param sigma_vs_nu_K:", ":param sigma_vs_nu_ZK:"),
    "R_XZK": "Photoionization transition rates.\n\n:param x_X: Any vector with shape corresponding to spatial points.\n"
    ":param sigma_vs_nu_ZK: Photoionization cross sections in cm2.\nAxis 0: Bivariate data (row). Row 0: Frequency "
    "in s-1. Row 1: Cross section\nin cm2.\nAxis 1: Bivariate pair index (column).\nMust be sorted in ascending order "
    "over energies of the source element.\n:param F_lambda_vs_lambda: Spectrum.\nAxis 0: Bivariate data (row). Row 0: "
    "Wavelength in nm. Row 1: Spectral\nirradiance in W m-2 nm-1.\nAxis 1: Bivariate pair index (column).\n:param "
    "tau_X: Optical depth in 1.\n:return: Transition rate in s-1.\n",
}


def test_leaf_docstring_and_registration_order():
    assert pi.__doc__ == "Photoionization transition.\n"
    assert [name for name in vars(pi) if not name.startswith("__")] == list(DOCS)


@pytest.mark.parametrize("name", DOCS)
def test_docstrings(name):
    assert doc_body(getattr(pi, name)) == DOCS[name]


def test_keyword_arguments():
    sigma, F = irregular_tables()
    rate = pi.R_ik(sigma_vs_nu=sigma, F_lambda_vs_lambda=F, tau=0.5)
    assert pi.R_K(sigma_vs_nu_K=[sigma], F_lambda_vs_lambda=F, tau=0.5)[0] == rate
    assert pi.R_ZK(sigma_vs_nu_ZK=[[sigma], []], F_lambda_vs_lambda=F, tau=0.5)[0][0] == rate
    R_XZK = pi.R_XZK(x_X=[0.0], sigma_vs_nu_ZK=[[sigma], []], F_lambda_vs_lambda=F, tau_X=[0.5])
    assert R_XZK[0][0][0] == rate


def test_two_column_example():
    sigma = np.array([[1e15, 2e15], [1e-18, 1e-18]])
    F = np.array([[100.0, 400.0], [1.0, 1.0]])
    nu = np.array([1e15, 2e15])
    expected = trapezoid_rate(nu, np.full(2, 1e-18), np.ones(2), 1e15)
    assert expected == pytest.approx(0.02545, rel=1e-3)
    assert pi.R_ik(sigma, F, 0.0) == pytest.approx(expected, rel=1e-14)
    assert pi.R_ik(sigma, F, 1.0) == pytest.approx(expected * math.exp(-1.0), rel=1e-14)


def test_hydrogenic_cross_section_under_flat_spectrum_matches_analytic_integral():
    nu0, nu1, sigma0, F0 = 1e15, 4e15, 6.3e-18, 0.5
    nu = np.geomspace(nu0, nu1, 2000)
    sigma = np.vstack([nu, hydrogenic(nu, sigma0, nu0)])
    F = flat_spectrum(C_NM / nu1 * 0.5, C_NM / nu0 * 2.0, F0)
    # photons cm-2 s-1 Hz-1 times cm2: (1e-4 / h) sigma (c F_lambda / nu^2) / nu
    constant = 1e-4 / H_SI * sigma0 * nu0**3 * C_NM * F0
    analytic = constant / 5 * (nu0**-5 - nu1**-5)
    quad, _ = integrate.quad(lambda v: constant * v**-6, nu0, nu1, epsabs=0, epsrel=1e-12)
    assert quad == pytest.approx(analytic, rel=1e-10)
    rate = pi.R_ik(sigma, F, 0.0)
    # 2000 evenly spaced points over a factor 4 in frequency: trapezoid error ~ 1e-5
    assert rate == pytest.approx(analytic, rel=1e-4)
    # Stored from the highest frequency to the lowest, the table means the same.
    assert pi.R_ik(sigma[:, ::-1], F, 0.0) == rate
    for tau in (0.3, 2.0, 10.0):
        assert pi.R_ik(sigma, F, tau) == pytest.approx(rate * math.exp(-tau), rel=1e-15)
    assert pi.R_ik(sigma, F, math.inf) == 0.0


def composed_rate(sigma, F, tau):
    """The rate composed from the library's own primitives, for tables that ascend."""
    nu_F = C_NM / F[0]
    lo, hi = max(sigma[0].min(), nu_F.min()), min(sigma[0].max(), nu_F.max())
    n = sigma.shape[1]
    nu = np.linspace(lo, hi, n)
    F_nu = (C_NM / nu**2) * interp1d_log10xy.f_X(F[0], F[1], C_NM / nu)
    s = interp1d_log10xy.f_X(sigma[0], sigma[1], nu)
    y = ((C_P * s) * F_nu) / nu
    return trapezoid.F_dx(y, (hi - lo) / (n - 1)) * math.exp(-tau)


def irregular_tables():
    # 33 columns: the grid is exact (see GRID); irregular node spacing and values, and a spectrum
    # wider than the cross section with uneven sampling.
    t = np.linspace(0.0, 1.0, 33)
    nu = LO + (HI - LO) * (t + 0.03 * np.sin(7 * t) * t * (1 - t))
    sigma = np.vstack([nu, 1e-18 * (1.5 + np.cos(5 * t)) * (LO / nu) ** 2])
    lam = np.linspace(120.0, 320.0, 211) + 0.3 * np.sin(np.arange(211))
    F = np.vstack([lam, 1e-3 * (2 + np.sin(lam / 7.0))])
    return sigma, F


def test_ascending_tables_give_the_composed_primitives_bit_for_bit():
    sigma, F = irregular_tables()
    assert np.all(np.diff(sigma[0]) > 0) and np.all(np.diff(F[0]) > 0)
    for tau in (0.0, 0.7):
        assert pi.R_ik(sigma, F, tau) == composed_rate(sigma, F, tau)


def test_wider_forms_equal_the_single_term_rates_bit_for_bit():
    sigma, F = irregular_tables()
    sigma_ZK = [[sigma, sigma[:, ::2], EMPTY], [sigma[:, 5:]], [EMPTY]]
    tau_X = np.array([0.0, 0.5, 3.0])
    R_XZK = pi.R_XZK(np.zeros(3), sigma_ZK, F, tau_X)
    assert len(R_XZK) == 3
    for x, tau in enumerate(tau_X):
        R_ZK = pi.R_ZK(sigma_ZK, F, tau)
        assert len(R_XZK[x]) == len(R_ZK) == 3
        for z in range(2):
            expected = [pi.R_ik(table, F, tau) for table in sigma_ZK[z]]
            assert R_ZK[z].tolist() == expected
            assert R_XZK[x][z].tolist() == expected
            assert pi.R_K(sigma_ZK[z], F, tau).tolist() == expected
        assert R_ZK[2].shape == R_XZK[x][2].shape == (0,)


def stepped_table(order):
    """A hydrogenic table on the exact grid with a zero interval [nu_b, nu_a) written as four
    columns (nu_a, s), (nu_a, 0), (nu_b, 0), (nu_b, s') and the first of them repeated, as the
    built-in tables hold them; returned ascending or stored from high to low frequency."""
    j_b, j_a = 300, 500
    nu_b, nu_a = GRID[j_b], GRID[j_a]
    # 1022 distinct frequencies, none inside the interval; 3 repeated columns below make 1025.
    nodes = np.concatenate([np.linspace(LO, nu_b, 400), np.linspace(nu_a, HI, 622)])
    high_to_low = []
    for nu in nodes[::-1]:
        s = hydrogenic(nu)
        if nu == nu_a:
            high_to_low += [(nu, s), (nu, s), (nu, 0.0)]
        elif nu == nu_b:
            high_to_low += [(nu, 0.0), (nu, s)]
        else:
            high_to_low.append((nu, s))
    table = np.array(high_to_low).T
    assert table.shape == (2, N_EXACT)
    expected_sigma = np.where((GRID >= nu_b) & (GRID < nu_a), 0.0, hydrogenic(GRID))
    return (table if order == "descending" else table[:, ::-1]), expected_sigma


@pytest.mark.parametrize("order", ["descending", "reversed"])
def test_zero_intervals_and_repeated_frequencies_read_as_steps(order):
    # Fault: descending tables read as 1 cm2 everywhere; repeated frequencies and zeros gave NaN.
    table, expected_sigma = stepped_table(order)
    F = flat_spectrum(F0=2.0)
    expected = trapezoid_rate(GRID, expected_sigma, np.full(N_EXACT, 2.0), STEP)
    rate = pi.R_ik(table, F, 0.0)
    assert math.isfinite(rate)
    assert rate == pytest.approx(expected, rel=1e-12)


def test_descending_two_column_table_is_read_ascending():
    # Fault: a descending table took the interpolation's out-of-range 1 cm2: 2.545e16 s-1.
    sigma = np.array([[2e15, 1e15], [1e-18, 1e-18]])
    F = np.array([[100.0, 400.0], [1.0, 1.0]])
    assert pi.R_ik(sigma, F, 0.0) == pi.R_ik(sigma[:, ::-1], F, 0.0) == pytest.approx(0.02545, rel=1e-3)


def test_stray_point_out_of_order_is_moved_into_place():
    # Fault: one column out of order in a descending table made the whole table unreadable.
    nu = np.geomspace(LO, HI, 129)
    ascending = np.vstack([nu, hydrogenic(nu)])
    descending = ascending[:, ::-1]
    # The last column holds a frequency from the middle of the table.
    stray = np.hstack([descending[:, :60], descending[:, 61:], descending[:, 60:61]])
    assert stray[0, 0] > stray[0, -1] > stray[0, -2]
    F = flat_spectrum()
    assert pi.R_ik(stray, F, 0.0) == pi.R_ik(ascending, F, 0.0)


@pytest.mark.parametrize(
    "wavelengths",
    [
        [100.0, 150.0, 150.0, 200.0, 250.0, 300.0, 400.0],  # repeated wavelength
        [100.0, 150.0, 200.0, 250.0, 240.0, 300.0, 400.0],  # steps back
        [400.0, 300.0, 200.0, 150.0, 100.0],  # stored long to short
    ],
)
def test_spectra_with_repeated_or_backward_wavelengths(wavelengths):
    # Fault: repeated or backward wavelengths gave brackets of width 0 (NaN, inf).
    table, _ = stepped_table("ascending")
    F = np.vstack([wavelengths, np.full(len(wavelengths), 2.0)])
    assert pi.R_ik(table, F, 0.0) == pytest.approx(pi.R_ik(table, flat_spectrum(F0=2.0), 0.0), rel=1e-14)


@pytest.mark.parametrize(
    "sigma, F",
    [
        (EMPTY, flat_spectrum()),  # no cross section
        (np.array([[1e15, 2e15], [1e-18, 1e-18]]), EMPTY),  # no spectrum
        (EMPTY, EMPTY),
        # threshold above the spectrum's highest frequency (3e15 s-1): no overlap
        (np.array([[1e17, 2e17], [1e-18, 1e-18]]), flat_spectrum()),
        (np.array([[2e17, 1e17], [1e-18, 1e-18]]), flat_spectrum()),
        (np.array([[1.5e15], [1e-18]]), flat_spectrum()),  # one column: no interval
    ],
)
def test_no_common_frequencies_give_zero(sigma, F):
    # Fault: empty tables had no overlap, disjoint tables ran the grid backwards (negative rate).
    assert pi.R_ik(sigma, F, 0.0) == 0.0
    assert pi.R_K([sigma, np.array([[1e15, 2e15], [1e-18, 1e-18]])], F, 0.0)[0] == 0.0


def spectrum_end(low_end):
    """A wavelength whose round trip c / (c / lambda) leaves it outward, also in log10."""
    for k in range(100000):
        lam = (350.0 if low_end else 150.0) + 0.01 * k
        back, end = math.log10(C_NM / (C_NM / lam)), math.log10(lam)
        if (back > end) if low_end else (back < end):
            return lam
    raise AssertionError("no such wavelength")


def test_partial_spectrum_moves_grid_inward_and_keeps_its_ends():
    # Fault: the grid's end wavelength missed the spectrum by an ulp and took 1 W m-2 nm-1.
    lam_lo, lam_hi = spectrum_end(False), spectrum_end(True)
    F0 = 1e-3
    F = flat_spectrum(lam_lo, lam_hi, F0, points=40)
    nu = np.geomspace(C_NM / 600.0, C_NM / 100.0, 301)
    sigma = np.vstack([nu, hydrogenic(nu, nu0=nu[0])])
    lo, hi = C_NM / lam_hi, C_NM / lam_lo
    grid = np.linspace(lo, hi, 301)
    expected = trapezoid_rate(grid, hydrogenic(grid, nu0=nu[0]), np.full(301, F0), (hi - lo) / 300)
    assert pi.R_ik(sigma, F, 0.0) == pytest.approx(expected, rel=1e-10)


def test_stage_and_point_edges():
    sigma, F = irregular_tables()
    # The highest stage's tables are never read, whatever they hold.
    assert [r.shape for r in pi.R_ZK([[EMPTY, sigma]], F, 0.0)] == [(0,)]
    assert pi.R_XZK(np.zeros(0), [[sigma], []], F, np.zeros(0)) == []
    R_XZK = pi.R_XZK(np.zeros(2), [[sigma], []], F, np.array([0.4, 0.4, 9.0]))
    assert R_XZK[0][0].tolist() == R_XZK[1][0].tolist()


@pytest.mark.parametrize(
    "call, argument",
    [
        (lambda s, F: pi.R_XZK(np.zeros(3), [[s], []], F, np.zeros(2)), "tau_X"),
        (lambda s, F: pi.R_ZK([], F, 0.0), "sigma_vs_nu_ZK"),
        (lambda s, F: pi.R_XZK(np.zeros(1), [], F, np.zeros(1)), "sigma_vs_nu_ZK"),
    ],
)
def test_inconsistent_lengths_are_value_errors(call, argument):
    sigma, F = irregular_tables()
    with pytest.raises(ValueError, match=argument):
        call(sigma, F)

