"""The README's example: its physics against textbook hydrogen and an independent Parker-wind code,
its run, its command line."""
import contextlib
import importlib.util
import io
import math
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest
from scipy.integrate import quad, trapezoid
from scipy.special import lambertw, voigt_profile

import quoral
from quoral.element import h_i
from quoral.transition import spontaneous_emission

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLE = ROOT / "examples" / "hydrogen_atmosphere.py"


@pytest.fixture(scope="module")
def example():
    spec = importlib.util.spec_from_file_location("hydrogen_atmosphere", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_main(example, args):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        s = example.main(args + ["--no-plot"])
    return s, out.getvalue(), err.getvalue()


@pytest.fixture(scope="module")
def run(example):
    """The default run, in this process: its result and what it prints."""
    s, out, err = run_main(example, [])
    assert err == ""
    return s, out


def test_every_line_of_both_tables_enters(example):
    # Pins the example taking only the Doppler table, where n = 3 and 4 could not decay.
    f_KK = example.oscillator_strengths()
    K = len(h_i.g_K())
    A_KK = spontaneous_emission.R_KK(f_KK, h_i.g_K(), h_i.E_K())
    upper = np.triu_indices(K, 1)
    assert np.all(A_KK.T[upper] > 0.0), "a line without spontaneous emission"
    for table in (h_i.oscillator_strengths_doppler.f_KK(), h_i.oscillator_strengths_stark.f_KK()):
        held = table != 0.0
        assert np.array_equal(f_KK[held], table[held])


def test_cross_sections_are_exact_hydrogenic(example):
    # 1s: the closed form (Bethe & Salpeter) at every energy; threshold Gaunt factors of n = 1, 2
    # (0.7973, 0.8762; Karzas & Latter); the continuum oscillator strength of 1s, 0.4350.
    I_eV, h_eV = h_i.I(), 4.135667696e-15
    nu_1 = I_eV / h_eV
    nu = nu_1 * np.array([1.0, 1.001, 1.5, 3.0, 10.0, 100.0])
    eps = np.sqrt(np.maximum(nu / nu_1 - 1.0, 1e-300))
    sigma_0 = 2 ** 9 * math.pi ** 2 * 7.2973525693e-3 * 5.29177210903e-9 ** 2 / (3.0 * math.e ** 4)
    exact = sigma_0 * (nu_1 / nu) ** 4 * np.exp(4.0 - 4.0 * np.arctan(eps) / eps) / -np.expm1(-2.0 * np.pi / eps)
    np.testing.assert_allclose(example.hydrogenic_cross_section(1, nu), exact, rtol=1e-12)
    for n, gaunt in [(1, 0.7973), (2, 0.8762)]:
        kramers = 64.0 * math.pi * 7.2973525693e-3 * 5.29177210903e-9 ** 2 * n / (3.0 * math.sqrt(3.0))
        assert example.hydrogenic_cross_section(n, nu_1 / n ** 2) / kramers == pytest.approx(gaunt, abs=2e-4)
    pe2_mc = 0.026540081  # pi e^2 / (m_e c), cm2 s-1
    f_cont, _ = quad(lambda x: example.hydrogenic_cross_section(1, nu_1 * x) * nu_1, 1.0, np.inf, limit=200)
    assert f_cont / pe2_mc == pytest.approx(0.4350, abs=5e-4)


@pytest.mark.parametrize("n", [1, 2, 3])
def test_cross_sections_fulfil_the_sum_rule(example, n):
    # Thomas-Reiche-Kuhn: the continuum's oscillator strength of level n is 1 minus that of all
    # its lines, taken from the built-in tables (the lines above n = 19 as the tail of f ~ n'^-3).
    f_KK, g_K = example.oscillator_strengths(), h_i.g_K()
    upward = f_KK[n - 1, n:].sum() + f_KK[n - 1, 18] * 19 ** 3 * sum(m ** -3.0 for m in range(20, 100000))
    downward = -(g_K[:n - 1] / g_K[n - 1] * f_KK[:n - 1, n - 1]).sum()
    nu_n = h_i.I() / n ** 2 / 4.135667696e-15
    integral, _ = quad(lambda x: example.hydrogenic_cross_section(n, nu_n * x) * nu_n, 1.0, np.inf, limit=400)
    assert integral / 0.026540081 == pytest.approx(1.0 - upward - downward, rel=0.01)
    below = example.hydrogenic_cross_section(n, nu_n * np.array([0.5, 0.999]))
    assert np.all(below == 0.0)


def test_summed_recombination_is_case_a(example):
    # Spontaneous recombination summed over the 19 terms at 1e4 K against case A, 4.18e-13 cm3 s-1
    # (Osterbrock & Ferland); the terms above n = 19 hold the few per cent missing.
    alpha_K = example.recombination_coefficients(1e4)
    assert alpha_K.sum() == pytest.approx(4.18e-13, rel=0.10)
    assert alpha_K[0] == pytest.approx(1.58e-13, rel=0.02)      # onto the ground term alone
    assert np.all(np.diff(alpha_K) < 0.0)


@pytest.mark.parametrize("T, mu", [(7500.0, 1.0), (5000.0, 0.55), (9000.0, 0.6)])
def test_parker_wind_is_the_analytic_solution(example, T, mu):
    # w - ln w = D solved by the Lambert W function: branch 0 below the sonic point, -1 above.
    r_cm = np.geomspace(1.0, 30.0, 300) * example.R_P
    v, n_H, r_s = example.parker_wind(r_cm, T, 1e10, mu)
    c_s2 = 1.380649e-16 * T / (mu * example.M_H)
    assert r_s == pytest.approx(6.67430e-8 * example.M_P / (2.0 * c_s2), rel=1e-14)
    D = 4.0 * np.log(r_cm / r_s) + 4.0 * r_s / r_cm - 3.0
    w = np.where(r_cm < r_s, -lambertw(-np.exp(-D), 0).real, -lambertw(-np.exp(-D), -1).real)
    np.testing.assert_allclose(v, np.sqrt(c_s2 * w), rtol=1e-9)
    # Mass flux of hydrogen nuclei, whatever their ionization.
    np.testing.assert_allclose(4.0 * np.pi * r_cm ** 2 * v * n_H * example.M_H, 1e10, rtol=1e-12)


def test_lyman_line_depths_against_the_textbook_cross_section(example):
    # A uniform column of ground-state hydrogen: the profile-averaged transmission of each line from
    # sigma(nu) = (pi e^2 / m_e c) f phi(nu), with SciPy's Voigt profile, thin to deep in the wings.
    T, g_K, E_K = 7500.0, h_i.g_K(), h_i.E_K()
    f_KK = example.oscillator_strengths()
    A_KK = spontaneous_emission.R_KK(f_KK, g_K, E_K)
    lines = example.lyman_lines(T, g_K, E_K, A_KK)
    length = (example.r[-1] - example.r[0]) * example.R_P
    for N in [1e10, 1e14, 1e18]:
        depths = example.lyman_line_depths(lines, np.full(example.X, N / length), g_K, A_KK)
        for l in [0, 1, 5]:
            j, nu, _, _ = lines[l]
            width = nu * math.sqrt(2.0 * 1.380649e-16 * T / example.M_H) / 2.99792458e10
            gamma = A_KK[j, :j].sum() / (4.0 * math.pi)
            x = np.concatenate([np.linspace(0.0, 10.0, 20001), np.geomspace(10.0, 1e8, 40001)[1:]]) * width
            phi = voigt_profile(x, width / math.sqrt(2.0), gamma)
            tau = N * 0.026540081 * f_KK[0, j] * phi
            transmitted = trapezoid(phi * np.exp(-tau), x) / trapezoid(phi, x)
            assert depths[l, 0] == pytest.approx(-math.log(transmitted), rel=0.03, abs=1e-3), (N, j)
        assert np.all(depths[:, -1] == 0.0) and np.all(np.diff(depths, axis=1) <= 0.0)


def test_default_run_settles_conserves_and_shows_a_front(example, run):
    s, out = run
    assert s["converged"] and re.search(r"converged in \d+ sweeps", out)
    # mu from the ionization it produces, to the tolerance, and the wind solved with it.
    assert abs(s["mu_ionization"] - s["mu"]) < 1e-3 * s["mu"] and 0.5 < s["mu"] < 0.6
    v, n_H, r_s = example.parker_wind(example.r * example.R_P, 7500.0, 1e10, s["mu"])
    np.testing.assert_array_equal(s["n_H"], n_H)
    assert f"mu = {s['mu']:.3f}" in out and f"sonic point at {r_s / example.R_P:.2f} Rp" in out
    # Mass conservation along the flow: every balance step keeps the hydrogen it carries.
    flux = [4.0 * np.pi * (rx * example.R_P) ** 2 * vx * nx * example.M_H * sum(map(np.sum, n))
            for rx, vx, nx, n in zip(example.r, s["v"], s["n_H"], s["populations"])]
    np.testing.assert_allclose(flux, 1e10, rtol=1e-9)
    assert float(re.search(r"populations sum to 1 within (\S+)", out).group(1)) < 1e-9
    # Mostly neutral base below the front, ionization growing outward to an ionized top.
    x = s["x_ion"]
    assert x[0] < 0.5 < 0.99 < x[-1] and np.all(np.diff(x) > 0.0)
    front = float(re.search(r"ionization front \(H II fraction 0.5\) at (\S+) Rp", out).group(1))
    assert example.r[0] < front < 2.0
    for assumption in ["from the ionization", "carried by the flow", "Lyman lines attenuated",
                       "case A recombination (Milne relation over 19 terms)"]:
        assert assumption in out


def test_static_populations_hold_less_neutral_hydrogen_aloft(example, run):
    # Without the flow each point is in its own equilibrium: the gas aloft no longer carries
    # neutral hydrogen up from below.
    static, out, _ = run_main(example, ["--static"])
    assert static["converged"] and "its own equilibrium (--static)" in out
    flow = run[0]
    radii = [4.0, 6.0]
    assert np.all(example.neutral_fraction_at(static, radii) < example.neutral_fraction_at(flow, radii))


@pytest.mark.parametrize("args, message", [
    (["sun_dravel", "100"], "none in the grid: the gas is all neutral"),
    (["--mass-loss-rate", "1e6"], "none in the grid: the gas is all ionized"),
])
def test_no_front_says_which_side(example, args, message):
    s, out, _ = run_main(example, args)
    assert s["converged"] and message in out


def test_unsettled_populations_are_reported(example, monkeypatch):
    monkeypatch.setattr(example, "MAX_SWEEPS", 2)
    s, out, err = run_main(example, [])
    assert not s["converged"]
    assert "NOT CONVERGED: 2 sweeps" in out and "did not converge" in err


@pytest.mark.parametrize("args, message", [
    (["vega"], "unknown star 'vega'"),
    (["sun_dravel", "0"], "the distance must be a positive number"),
    (["sun_dravel", "-0.1"], "the distance must be a positive number"),
    (["sun_dravel", "near"], "invalid float value: 'near'"),
    (["sun_dravel", "1", "--temperature", "inf"], "the temperature must be a positive number"),
    # Inputs where an isothermal Parker wind is no escaping atmosphere.
    (["--temperature", "50"], "the wind's pressure at 1 Rp would be 1e448 bar, above the 1 bar"),
    (["--temperature", "1000"], "the wind's pressure at 1 Rp would be 1e8 bar"),
    (["--temperature", "1e7"], "the wind's sonic point would lie at 0.0054 Rp, inside the planet"),
])
def test_command_line_errors_are_one_line(args, message):
    result = subprocess.run([sys.executable, str(EXAMPLE), *args], capture_output=True, text=True, timeout=60)
    assert result.returncode == 2
    assert result.stdout == ""
    assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr


def test_help_lists_every_star(example):
    result = subprocess.run([sys.executable, str(EXAMPLE), "--help"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0
    listed = " ".join(result.stdout.split())
    assert all(name in listed for name in example.STARS) and len(example.STARS) == 13


def test_spectra_the_model_cannot_use_fully_are_named(example):
    assert example.spectrum_warnings("hd_209458_velmora") == []
    assert example.spectrum_warnings("gj_436_velmora") == [
        "gj_436_velmora ends at 912 A, short of Ly-alpha (1216 A): the lines beyond it get no photoexcitation"]
    assert any("per tabulated interval" in w for w in example.spectrum_warnings("sun_grellum"))


def test_guide_spectrum_table_matches_the_module():
    result = subprocess.run([sys.executable, str(ROOT / "scripts" / "spectrum_table.py"), "--check"],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr


# The example's escaping atmosphere against p-winds 2.0.1, an independent Parker-wind code.
#
# Same planet, grid, spectrum at the orbit, temperature and mass-loss rate; pure hydrogen
# (h_fraction 1), p-winds with its own mean-molecular-weight relaxation, advection (its ionization
# equation integrated along the flow from neutral gas at the base) and photoionization on the
# shielded spectrum (exact_phi). Its tidal term is left at its default, a solar-mass star at 1 au,
# where it vanishes as the example's wind has none. Its integrator's default tolerances (RK45,
# rtol 1e-3 on the H II fraction) fail on the stiff 5000 K case and cannot resolve H I fractions of
# 1e-3 beside an H II fraction near 1: LSODA with tight tolerances serves all three.
#
# Bounds: the front within 20 %, the H I fraction at 2-6 Rp within a factor of 2. The models differ
# on purpose: case A over 19 terms (about 1.5 times p-winds' case B coefficient), the Lyman lines
# and excited terms, an equilibrium base.
P_WINDS_CASES = [(7500.0, 1e10), (9000.0, 3e10), (5000.0, 1e9)]   # K, g s-1; the first the default
RADII = [2.0, 3.0, 4.0, 5.0, 6.0]                                  # Rp
FRONT_RTOL = 0.2
NEUTRAL_FACTOR = 2.0


def pwinds_profile(example, T, mass_loss_rate):
    """p-winds' H II fraction on the example's grid and its mean molecular weight."""
    pytest.importorskip("p_winds", reason="p-winds (requirements-dev.txt) is not installed")
    import astropy.units as u
    from p_winds import hydrogen

    F = quoral.spectrum.hd_209458_velmora.F_lambda_vs_lambda()
    spectrum = {"wavelength": F[0], "wavelength_unit": u.nm,
                "flux_lambda": F[1] * (1.0 / 0.047) ** 2, "flux_unit": u.W / u.m ** 2 / u.nm}
    return hydrogen.ion_fraction(
        example.r, example.R_P / example.R_JUP_CM, T, 1.0, mass_loss_rate, example.M_P / example.M_JUP_G,
        spectrum_at_planet=spectrum, exact_phi=True, initial_f_ion=0.0, relax_solution=True,
        return_mu=True, method="LSODA", rtol=1e-10, atol=1e-12)


@pytest.mark.filterwarnings("ignore:Environment variable PWINDS_REFSPEC_DIR")   # its own spectra
@pytest.mark.parametrize("T, mass_loss_rate", P_WINDS_CASES)
def test_front_and_neutral_hydrogen_agree_with_p_winds(example, request, T, mass_loss_rate):
    x_pw, mu_pw = pwinds_profile(example, T, mass_loss_rate)
    if (T, mass_loss_rate) == P_WINDS_CASES[0]:
        s = request.getfixturevalue("run")[0]
    else:
        s = example.solve(temperature=T, mass_loss_rate=mass_loss_rate)
    assert s["converged"]
    front, _ = example.ionization_front(s["x_ion"])
    front_pw, _ = example.ionization_front(x_pw)
    assert front == pytest.approx(front_pw, rel=FRONT_RTOL)
    neutral = example.neutral_fraction_at(s, RADII)
    neutral_pw = np.exp(np.interp(RADII, example.r, np.log(1.0 - x_pw)))
    ratio = neutral / neutral_pw
    assert np.all((1.0 / NEUTRAL_FACTOR < ratio) & (ratio < NEUTRAL_FACTOR)), ratio
    assert s["mu"] == pytest.approx(mu_pw, rel=0.05)
