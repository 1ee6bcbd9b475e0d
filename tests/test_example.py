"""The README's example: its physics against textbook hydrogen, its run, its command line."""
import importlib.util
import math
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest
from scipy.integrate import quad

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


@pytest.fixture(scope="module")
def run():
    result = subprocess.run([sys.executable, str(EXAMPLE), "--no-plot"], capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout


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


def test_parker_wind_is_transonic_and_conserves_mass(example):
    r_cm = np.geomspace(1.0, 30.0, 200) * example.R_P
    v, n_H, r_s = example.parker_wind(r_cm, 7500.0, 1e10)
    c_s = math.sqrt(1.380649e-16 * 7500.0 / example.M_H)
    assert np.all(np.diff(v) > 0.0)
    assert np.interp(r_s, r_cm, v) == pytest.approx(c_s, rel=1e-2)
    np.testing.assert_allclose(4.0 * np.pi * r_cm ** 2 * v * n_H * example.M_H, 1e10, rtol=1e-9)


def test_populations_settle_conserve_and_show_a_front(run):
    steps = int(re.search(r"(\d+) implicit steps", run).group(1))
    assert steps < 200, "populations did not settle"
    assert float(re.search(r"populations sum to 1 within (\S+)", run).group(1)) < 1e-6
    rows = [line.split() for line in run.splitlines() if re.match(r"^\s*\d+\.\d\d\s", line)]
    fractions = [float(row[3]) for row in rows]
    tau = [float(row[5]) for row in rows]
    front = float(re.search(r"ionization front \(H II fraction 0.5\) at (\S+) Rp", run).group(1))
    radii = [float(row[0]) for row in rows]
    # Shielded, mostly neutral base below the front; ionized, optically thin top above it.
    assert fractions[0] < 0.1 and tau[0] > 10.0
    assert fractions[-1] > 0.9 and tau[-1] < 1.0
    assert radii[0] < front < radii[-1]
    assert fractions == sorted(fractions)
    assert "optically thin" in run


@pytest.mark.parametrize("args, message", [
    (["vega"], "unknown star 'vega'"),
    (["sun_dravel", "0"], "the distance must be a positive number"),
    (["sun_dravel", "-0.1"], "the distance must be a positive number"),
    (["sun_dravel", "near"], "invalid float value: 'near'"),
    (["sun_dravel", "1", "--temperature", "inf"], "the temperature must be a positive number"),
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
