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
import tempfile

import numpy as np
import pytest
from scipy.integrate import quad, trapezoid
from scipy.special import exp1, lambertw, voigt_profile

import quoral
from quoral.element import h_i
from quoral.transition import collisional_excitation, spontaneous_emission
from test_guide import agrees, sections, stated

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLE = ROOT / "examples" / "hydrogen_atmosphere.py"


@pytest.fixture(scope="module")
def example():
    spec = importlib.util.spec_from_file_location("hydrogen_atmosphere", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def readme():
    """The README's section on what quoral offers, where the example is described."""
    return sections("README.md")["What it offers"]


def run_main(example, args):
    """A run of the command line in this process: its result and what it prints, which holds no
    NaN, no infinity and no negative zero."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        s = example.main(args + ["--no-plot"])
    text = out.getvalue() + err.getvalue()
    assert not re.search(r"\b(nan|inf)\b", text, re.I), text
    assert not [t for t in re.findall(r"-[0-9.]+(?:e[+-]?[0-9]+)?", text) if float(t) == 0.0], text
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


def test_column_above_the_grid_is_the_flow_s_own(example):
    # The hydrogen column of the Parker wind from the top of the grid to the star, against SciPy's
    # quadrature of its density (the wind itself is checked against the Lambert W solution above).
    top, star = 8.0 * example.R_P, 0.047 * 1.495978707e13 - 1.155 * 6.957e10
    for T, mu in [(7500.0, 0.54), (3000.0, 0.9)]:
        def n_H(r):
            return example.parker_wind(np.array([r]), T, 1e10, mu)[1][0]
        expected, _ = quad(n_H, top, star, limit=200, epsrel=1e-10)
        assert example.hydrogen_beyond(top, star, T, 1e10, mu, example.M_P) == pytest.approx(expected, rel=1e-5)
    assert example.hydrogen_beyond(star, top, 7500.0, 1e10, 0.54, example.M_P) == 0.0


def test_lyman_line_depths_against_the_textbook_cross_section(example):
    # A uniform column of ground-state hydrogen: the profile-averaged transmission of each line from
    # sigma(nu) = (pi e^2 / m_e c) f phi(nu), with SciPy's Voigt profile, thin to deep in the wings.
    T, g_K, E_K = 7500.0, h_i.g_K(), h_i.E_K()
    f_KK = example.oscillator_strengths()
    A_KK = spontaneous_emission.R_KK(f_KK, g_K, E_K)
    lines = example.lyman_lines(T, g_K, E_K, A_KK)
    r = example.grid()
    length = (r[-1] - r[0]) * example.R_P
    for N in [1e10, 1e14, 1e18]:
        depths, centre = example.lyman_line_depths(lines, np.full(len(r), N / length), g_K, A_KK, r * example.R_P)
        # The same column above the grid, none on it: every point lies below all of it.
        above, above_centre = example.lyman_line_depths(lines, np.zeros(len(r)), g_K, A_KK, r * example.R_P, N)
        np.testing.assert_allclose(above, np.repeat(depths[:, :1], len(r), axis=1), rtol=1e-9)
        np.testing.assert_allclose(above_centre, np.repeat(centre[:, :1], len(r), axis=1), rtol=1e-9)
        for l in [0, 1, 5]:
            j, nu, _, _ = lines[l]
            width = nu * math.sqrt(2.0 * 1.380649e-16 * T / example.M_H) / 2.99792458e10
            gamma = A_KK[j, :j].sum() / (4.0 * math.pi)
            x = np.concatenate([np.linspace(0.0, 10.0, 20001), np.geomspace(10.0, 1e8, 40001)[1:]]) * width
            phi = voigt_profile(x, width / math.sqrt(2.0), gamma)
            tau = N * 0.026540081 * f_KK[0, j] * phi
            transmitted = trapezoid(phi * np.exp(-tau), x) / trapezoid(phi, x)
            assert depths[l, 0] == pytest.approx(-math.log(transmitted), rel=0.03, abs=1e-3), (N, j)
            assert centre[l, 0] == pytest.approx(tau[0], rel=0.03), (N, j)
        assert np.all(depths[:, -1] == 0.0) and np.all(np.diff(depths, axis=1) <= 0.0)


def test_default_run_settles_and_says_what_sets_its_ionization(example, run):
    s, out = run
    assert s["converged"] and re.search(r"converged in \d+ sweeps", out)
    # mu from the ionization it produces, to the tolerance, and the wind solved with it.
    assert abs(s["mu_ionization"] - s["mu"]) < 1e-3 * s["mu"] and 0.5 < s["mu"] < 0.6
    v, n_H, r_s = example.parker_wind(example.grid() * example.R_P, 7500.0, 1e10, s["mu"])
    np.testing.assert_array_equal(s["n_H"], n_H)
    assert f"mu = {s['mu']:.3f}" in out and f"sonic point at {r_s / example.R_P:.2f} Rp" in out
    # Every balance step keeps the hydrogen it carries.
    assert float(re.search(r"populations sum to 1 within (\S+)", out).group(1)) < 1e-9
    # Ionization growing outward from a half-ionized base to an ionized top.
    x = s["x_ion"]
    assert x[0] < 0.5 < 0.99 < x[-1] and np.all(np.diff(x) > 0.0)
    np.testing.assert_allclose(s["neutral"] + x, 1.0, rtol=1e-12)
    # Lyman-continuum depth of the base from the threshold cross section of 1s, 6.30e-18 cm2
    # (Osterbrock & Ferland): below 1, so the whole grid is thin and the base's ionization is its
    # own equilibrium, in the light the column above it leaves; the H II fraction crossing 0.5 just
    # above it is no front.
    tau = float(re.search(r"optical depth at 912 A toward the star: (\S+) at 1 Rp", out).group(1))
    assert tau == pytest.approx(s["N_HI"][0] * 6.30e-18, rel=0.01) and tau < 1.0
    # The flow above the grid, at the top's ionization, shields the top.
    above = float(re.search(r"adds (\S+) cm-2 of H I toward the star", out).group(1))
    assert above == pytest.approx(s["n1"][-1] * s["N_H_beyond"], rel=0.01) == pytest.approx(s["N_HI"][-1], rel=0.01)
    assert s["tau_912"][-1] == pytest.approx(above * 6.30e-18, rel=0.01) and s["tau_lya_centre"][-1] > 0.1
    assert f"the H II fraction at the base, {x[0]:.3g}, is the base's own equilibrium" in out
    # Pins the base's equilibrium said to be "in the star's unshielded light" at a depth of 0.6,
    # which leaves the base 0.63 of its unshielded photoionization rate. Harder photons go deeper,
    # so the share lies between exp(-tau) and 1.
    (kept,) = re.search(r"in the light left after the column above it \((\S+) of its unshielded photoionization "
                        r"rate\)", out).groups()
    assert agrees(kept, s["Gamma_base"] / s["Gamma_thin"]) and math.exp(-tau) < float(kept) < 1.0
    assert "unshielded light" not in out and "not by shielding" not in out
    assert f"its own equilibrium in the light left after the column above it ({kept} of" in example.plot_notes(s)[-4]
    assert re.search(r"no ionization front: the H II fraction crosses 0.5 at 1\.0\d Rp, but the whole grid is "
                     r"optically thin", out)
    assert "ionization front (H II fraction 0.5) at" not in out
    for assumption in ["from the ionization", "carried by the flow", "Lyman lines attenuated",
                       "case A recombination (Milne relation over 19 terms)",
                       "the 150 of 171 pairs without one from Van Regemorter's formula",
                       "left out: the star's tide, helium, the metastable 2s level (n = 2 is one term summed "
                       "over l), the gas's own radiation (its Lyman alpha escapes freely)"]:
        assert assumption in out
    # The columns that are no plain populations or depths say what they are.
    assert "(a) a lower bound, not for H-alpha: n = 2 is one term summed over l" in out
    centre = float(re.search(r"at the line's centre the optical depth is (\S+) at 1 Rp", out).group(1))
    assert centre == pytest.approx(s["tau_lya_centre"][0], rel=0.01) and centre > 100.0 * s["tau_lya"][0]


def test_grid_check_bounds_the_profile_s_distance_from_finer_grids(example, run, readme):
    # The printed change from half the points (40) to the run's 80 shrinks with each doubling, and
    # bounds how far the 80-point profile lies from the 160-point one.
    s, out = run
    coarse, fine = example.solve(points=40), example.solve(points=160)
    assert coarse["converged"] and fine["converged"]
    first, name, radius = example.grid_change(s, coarse)
    assert f"grid: on 40 points the same run's {name} at {radius:.2f} Rp differs by {100 * first:.2g} %" in out
    (said,) = stated(readme, r"by (\S+) % from 40 to its default 80")
    assert agrees(said, 100 * first)
    second = example.grid_change(fine, s)[0]
    assert second < 0.7 * first < 0.7 * example.GRID_TOLERANCE
    f = np.array([example.neutral_fraction_at(r, [2.0, 4.0, 6.0]) for r in (coarse, s, fine)])
    assert np.all(np.abs(f[1] / f[2] - 1.0) <= first), f
    mu = np.array([r["mu"] for r in (coarse, s, fine)])
    assert mu.max() / mu.min() - 1.0 < 0.005


def test_coarse_grid_is_refused_not_reported(example, readme):
    # Pins --points 2 reporting a front at 4.55 Rp and a base optical depth of 420 (against no front
    # and 0.6 at 80 points or more) as a converged profile.
    s, coarse = example.solve(points=10), example.solve(points=5)
    assert s["converged"] and coarse["converged"]
    change, name, radius = example.grid_change(s, coarse)
    assert change > example.GRID_TOLERANCE
    (said,) = stated(readme, r"the default wind moves by (\S+) % from 5 to 10 points")
    assert agrees(said, 100 * change)
    with pytest.raises(example.TooCoarse, match=f"the grid of 10 points is too coarse for this wind: on 5 points "
                                                f"the same run's {name} at {radius:.2f} Rp differs by"):
        example.check_grid(s, coarse)


def test_static_populations_hold_less_neutral_hydrogen_aloft(example, run):
    # Without the flow each point is in its own equilibrium: the gas aloft no longer carries
    # neutral hydrogen up from below.
    static, out, _ = run_main(example, ["--static"])
    assert static["converged"] and "its own equilibrium (--static)" in out
    flow = run[0]
    radii = [4.0, 6.0]
    assert np.all(example.neutral_fraction_at(static, radii) < example.neutral_fraction_at(flow, radii))


@pytest.mark.parametrize("args, message", [
    (["sun_dravel", "100"], "no ionization front: the gas is mostly neutral at every point, the H II fraction "
                            "lying between"),
    (["--mass-loss-rate", "1e6"], "no ionization front: the H II fraction exceeds 0.5 at every point, the H I "
                                  "fraction lying between"),
])
def test_no_front_says_which_side(example, args, message):
    # Pins "the gas is all ionized" printed wherever x(H II) >= 0.5, however much H I is left.
    s, out, _ = run_main(example, args)
    assert s["converged"] and message in out and "all ionized" not in out
    # The base's light is called almost unshielded only where its column is far below 0.1 deep.
    tau = s["tau_912"][0]
    assert ("in almost unshielded light" in out) == (tau < example.UNSHIELDED_DEPTH)
    between = re.search(r"lying between (\S+) and (\S+)$", out, re.M).groups()
    shown = s["neutral"] if "H I fraction lying" in message else s["x_ion"]
    assert [float(v) for v in between] == pytest.approx([shown.min(), shown.max()], rel=5e-3)


def test_unsettled_populations_are_reported(example, monkeypatch):
    monkeypatch.setattr(example, "MAX_SWEEPS", 2)
    s, out, err = run_main(example, [])
    assert not s["converged"]
    assert "NOT CONVERGED: 2 sweeps" in out and "did not converge" in err


def test_long_runs_report_each_sweep(example, monkeypatch):
    # Pins --points 1000 running for minutes without a word.
    monkeypatch.setattr(example, "MAX_SWEEPS", 3)
    monkeypatch.setattr(example, "POINTS", 30)         # 80 points are then a long run
    _, _, err = run_main(example, ["--points", "80"])
    lines = err.splitlines()
    for label in ("80 points", "grid check, 40 points"):
        said = [line for line in lines if line.startswith(label + ": sweep")]
        assert [int(re.search(r"sweep (\d+),", line).group(1)) for line in said] == [1, 2, 3], said
        assert all("largest relative change" in line and "mu 0." in line for line in said)


def test_shielded_front_tides_and_a_sonic_point_beyond_the_grid_are_said(example, run):
    # Pins runs past the Hill radius, or with the sonic point beyond the grid, going unflagged.
    s, out = run
    hill = 0.047 * 1.495978707e13 * (0.69 * 1.89813e30 / (3.0 * 1.119 * 1.98841e33)) ** (1.0 / 3.0) / example.R_P
    assert s["hill"] == pytest.approx(hill, rel=1e-9) and 4.0 < hill < 4.3
    assert f"caution: the grid runs to 8 Rp, past the Hill radius at {hill:.3g} Rp" in out
    assert "lies beyond the grid" not in out
    cold, out, _ = run_main(example, ["--temperature", "3000"])
    assert cold["converged"] and cold["r_sonic"] > 8.0
    assert f"caution: the sonic point, at {cold['r_sonic']:.1f} Rp, lies beyond the grid (to 8 Rp)" in out
    # A neutral, shielded base: the crossing above it is a front.
    front = float(re.search(r"ionization front \(H II fraction 0.5\) at (\S+) Rp: the gas below is shielded",
                            out).group(1))
    assert 2.0 < front < 6.0 and cold["tau_912"][0] > 1e3
    # A wider orbit: the Hill radius beyond the grid, no caution.
    _, out, _ = run_main(example, ["hd_209458_velmora", "0.1"])
    assert "Hill radius" in out and "caution" not in out


def test_dense_run_is_not_ionized_through_the_high_terms(example):
    # Pins H I pairs without collision data taken at strength 1.0, ionizing dense gas via n >= 8.
    # That strength is 50-750 times Van Regemorter's for 1 -> 8..19: this wind's base was ionized to
    # 0.129 and its H I fraction bent (0.932, 0.958, 0.946 at 2, 4, 6 Rp); Van Regemorter's
    # strengths give 0.0049 and 0.995, 0.992, 0.986.
    s, out, _ = run_main(example, ["--temperature", "1e4", "--mass-loss-rate", "1e13"])
    assert s["converged"]
    assert s["x_ion"][0] == pytest.approx(0.0049, rel=0.1) and s["mu"] == pytest.approx(0.993, abs=0.003)
    np.testing.assert_allclose(example.neutral_fraction_at(s, [2.0, 4.0, 6.0]), [0.995, 0.992, 0.986], atol=0.003)
    above = s["neutral"][s["r"] >= 2.0]
    assert np.all(np.diff(above) < 0.0)


def test_exponential_integral_against_scipy(example):
    y = np.concatenate([np.geomspace(1e-8, 1.0, 60), np.geomspace(1.0 + 1e-12, 700.0, 120)])
    np.testing.assert_allclose(example.exp_e1(y), np.exp(y) * exp1(y), rtol=1e-13)


def van_regemorter(T, dE, g_i, f_ij):
    """Van Regemorter (1962): (8 pi / sqrt 3) (Ry / dE) g_i f_ij max(0.2, sqrt 3 / 2 pi e^y E1(y))."""
    y = dE / (8.617333262e-5 * T)
    gaunt = max(0.2, math.sqrt(3.0) / (2.0 * math.pi) * math.exp(y) * exp1(y))
    return 8.0 * math.pi / math.sqrt(3.0) * 13.605693122994 / dE * g_i * f_ij * gaunt


def test_filled_collision_strengths_are_van_regemorters(example):
    f_KK, g_K, E_K = example.oscillator_strengths(), h_i.g_K(), h_i.E_K()
    published = h_i.f_vs_T_KK()
    tables, filled = example.collision_strengths(f_KK, g_K, E_K)
    K = len(g_K)
    empty = [(i, j) for i in range(K) for j in range(i + 1, K) if published[i][j].shape[1] == 0]
    assert filled == len(empty) == 150
    for i in range(K):
        for j in range(i + 1, K):
            if (i, j) not in empty:
                np.testing.assert_array_equal(tables[i][j], published[i][j])
    # The kernel's rate from a filled table is the textbook rate 8.629e-6 Upsilon exp(-dE / kT) /
    # (g_i sqrt T) (Osterbrock & Ferland) with Van Regemorter's Upsilon at the run's temperature.
    for T in [3000.0, 7500.0, 1e4, 3e4]:
        rates = collisional_excitation.R_KK(T, 1.0, g_K, E_K, example.collision_strengths(f_KK, g_K, E_K, T)[0])
        for i, j in [(0, 7), (0, 18), (6, 12), (17, 18)]:
            dE = E_K[j] - E_K[i]
            expected = 8.629e-6 / (g_K[i] * math.sqrt(T)) * math.exp(-dE / (8.617333262e-5 * T)) \
                * van_regemorter(T, dE, g_K[i], f_KK[i, j])
            assert rates[i, j] == pytest.approx(expected, rel=1e-4), (T, i, j)


@pytest.mark.parametrize("T", [5000.0, 1e4, 2e4])
def test_van_regemorter_is_sized_like_the_published_lyman_strengths(example, T):
    # The formula against the tables' published 1 -> 4..7 strengths (Anderson et al.): within a
    # factor of 2, so that the 1 -> 8..19 it fills in are of the right size.
    f_KK, g_K, E_K = example.oscillator_strengths(), h_i.g_K(), h_i.E_K()
    published = h_i.f_vs_T_KK()
    for j in range(3, 7):
        table = published[0][j]
        value = np.exp(np.interp(np.log(T), np.log(table[0]), np.log(table[1])))
        ratio = van_regemorter(T, E_K[j] - E_K[0], g_K[0], f_KK[0, j]) / value
        assert 0.5 < ratio < 2.0, (j + 1, ratio)


@pytest.mark.parametrize("args, message", [
    (["vega"], "unknown star 'vega'"),
    (["sun_dravel", "0"], "the distance must be a positive number"),
    (["sun_dravel", "-0.1"], "the distance must be a positive number"),
    (["sun_dravel", "near"], "invalid float value: 'near'"),
    (["sun_dravel", "1", "--temperature", "inf"], "the temperature must be a positive number"),
    (["--planet-mass", "-0"], "the planet mass must be a positive number, not 0"),
    (["--star-radius", "nan"], "the star radius must be a positive number, not nan"),
    (["--points", "2"], "the grid needs at least 3 points (half of them check it), not 2"),
    (["--points", "10"], "the grid of 10 points is too coarse for this wind: on 5 points the same run's"),
    (["--points", "2.5"], "invalid int value: '2.5'"),
    (["--output", "/nonexistent-folder/run.png"], "the folder of the plot, /nonexistent-folder, does not exist"),
    # Pins a folder taken for a file name ("out/" wrote out/.png, "out" wrote out.png beside it),
    # and a format matplotlib cannot write refused only after the whole run, in a traceback.
    (["--output", f"{ROOT}/tests/"], f"--output {ROOT}/tests/ is a folder; name a file in it, such as "
                                     f"{ROOT}/tests/hydrogen_atmosphere.png"),
    (["--output", str(ROOT / "tests")], f"--output {ROOT / 'tests'} is a folder"),
    (["--output", "profile.txt"], "--output profile.txt: matplotlib writes no 'txt' files; end the name in one of "
                                  ".eps, "),
    # Inputs where an isothermal Parker wind is no escaping atmosphere.
    (["--temperature", "50"], "the wind's pressure at 1 Rp would be 1e448 bar, above the 1 bar"),
    (["--temperature", "1000"], "the wind's pressure at 1 Rp would be 1e8 bar"),
    (["--temperature", "1e7"], "the wind's sonic point would lie at 0.0054 Rp, inside the planet"),
    (["--temperature", "4e4"], "the wind's sonic point would lie at 0.67 Rp, inside the planet"),
    # Pins the sonic radius overflowing to inf and NaN passing the pressure check into a traceback.
    (["--temperature", "1e-300"], "the wind's pressure at 1 Rp would be more than 1e308 bar"),
    # Pins "converged" and then "nan, nan, nan" with status 0, and a traceback from the kernel.
    (["--mass-loss-rate", "1e-10"], "the wind's base would hold 4.5e-10 hydrogen nuclei per cm3, whose mean "
                                    "free path (4.3e+10 Rp, even ionized) exceeds the scale height"),
    (["--mass-loss-rate", "1e-300"], "the wind's base would hold 4.5e-300 hydrogen nuclei per cm3"),
    # Fully ionized after solving: its base too thin for a fluid at the wind's own mu.
    (["--mass-loss-rate", "1e4"], "the wind's base would hold 98 hydrogen nuclei per cm3"),
    (["--mass-loss-rate", "1e300"], "the wind's pressure at 1 Rp would be 1e280 bar"),
    (["sun_dravel", "1e-6"], "at 1e-06 au the orbit lies inside the star (radius 0.00537 au)"),
    (["sun_dravel", "0.002", "--star-radius", "0.1"], "at 0.002 au the planet's Hill radius would be 0.18 Rp, "
                                                      "inside the planet"),
    (["sun_dravel", "1e300"], "at 1e+300 au no light of sun_dravel reaches the planet"),
    # Pins the spectrum's warnings printed ahead of a refusal, which then took several lines.
    (["gj_436_velmora", "1", "--mass-loss-rate", "1e3"], "the wind's base would hold"),
])
def test_command_line_errors_are_one_line(args, message):
    result = subprocess.run([sys.executable, str(EXAMPLE), *args], capture_output=True, text=True, timeout=120)
    assert result.returncode == 2
    assert result.stdout == ""
    assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr


def test_plot_that_cannot_be_written_is_refused_before_the_run(example, tmp_path):
    # Pins a folder the plot cannot be written into failing after the whole run, in a 22-line
    # PermissionError.
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o555)
    for folder in (locked, pathlib.Path("/sys")):      # root writes into a read-only folder
        try:
            tempfile.NamedTemporaryFile(dir=folder).close()
        except OSError:
            break
    else:
        pytest.skip("no folder here refuses a new file")
    result = subprocess.run([sys.executable, str(EXAMPLE), "--output", str(folder / "run.png")],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.count("\n") == 1 and f"the plot cannot be written to {folder / 'run.png'}: " in result.stderr
    # A name without an extension is written as a PNG, under the name that is printed.
    assert example.parse(["--output", str(tmp_path / "profile")]).output == str(tmp_path / "profile.png")
    assert example.parse(["--output", "profile.txt", "--no-plot"]).output == "profile.txt"


def test_a_wind_that_ionizes_past_its_sonic_point_is_refused_at_once(example):
    # Pins the refusal of a wind whose ionization moves the sonic point inside the planet only after
    # a full solve.
    sweeps = []
    with pytest.raises(example.OutsideModel, match="sonic point would lie at 0.67 Rp, inside the planet"):
        example.solve(temperature=4e4, progress=lambda sweep, change, mu: sweeps.append((sweep, mu)))
    assert len(sweeps) == 2 and sweeps[-1][1] < 0.51


def test_help_lists_every_star(example):
    result = subprocess.run([sys.executable, str(EXAMPLE), "--help"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0
    listed = " ".join(result.stdout.split())
    assert all(name in listed for name in example.STARS) and len(example.STARS) == 13


def test_readme_synopsis_lists_every_flag(example):
    # Pins the README's synopsis of the example without --no-plot.
    readme = (ROOT / "README.md").read_text()
    synopsis = re.search(r"`python examples/hydrogen_atmosphere\.py ([^`]*)`", readme).group(1)
    flags = {option for action in example.make_parser()._actions for option in action.option_strings}
    assert flags - {"-h"} == set(re.findall(r"--[a-z-]+", synopsis))


def test_thick_wind_top_is_shielded_by_the_flow_above(example):
    # Pins the column above the grid taken as zero: at 1e16 g/s the H II fraction jumped from 2e-5
    # at 7.91 Rp to 0.026 at 8 Rp.
    s, out, _ = run_main(example, ["--mass-loss-rate", "1e16"])
    x = s["x_ion"]
    assert s["converged"] and np.all(np.abs(np.diff(np.log(x))) < 0.05), x
    assert s["tau_912"][-1] > 1e3
    assert ("caution: the gas above the grid, taken at the top's ionization out to the star, shields the top "
            "(optical depth at 912 A") in out


def test_unshielded_crossing_is_no_front_and_warnings_reach_table_and_plot(example, tmp_path, monkeypatch):
    # Pins a front printed (and drawn) where "the gas below is shielded" at a 912 A optical depth of
    # 0.003, and the spectrum's warnings on stderr only.
    monkeypatch.chdir(tmp_path)
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        s = example.main(["gj_436_velmora", "--output", "run"])
    out, err = out.getvalue(), err.getvalue()
    assert (tmp_path / "run.png").stat().st_size > 0 and s["converged"] and "wrote run.png" in out
    crossing, depth = re.search(r"no ionization front: the H II fraction crosses 0.5 at (\S+) Rp, where the optical "
                                r"depth at 912 A toward the star is only (\S+):", out).groups()
    assert float(depth) < example.FRONT_DEPTH < 1.0 < s["tau_912"][0]
    assert "shielded" not in out.replace("unshielded", "")
    notes = example.plot_notes(s)
    assert f"no ionization front: the H II fraction crosses 0.5 at {crossing} Rp, almost unshielded" in notes[-4]
    warning = "gj_436_velmora ends at 912 A, short of Ly-alpha (1216 A): the lines beyond it get no photoexcitation"
    assert f"warning: {warning}" in out and f"warning: {warning}" in err and f"warning: {warning}" in notes
    # Without --output, the plot goes to the current folder.
    assert example.make_parser().parse_args([]).output == "hydrogen_atmosphere.png"


def test_far_orbits_read_plainly(example, run):
    # Pins a Hill radius printed as "88110594.94 Rp" and "hot Jupiter" in the title at any orbit.
    s = dict(run[0], hill=88110594.94, distance_au=1e6)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        example.report(s)
    assert "Hill radius 8.81e+07 Rp" in out.getvalue()
    assert example.plot_title(s).startswith("NLTE hydrogen in an escaping atmosphere: hd_209458_velmora at 1e+06 au")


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
# (h_fraction 1), p-winds with its own mean-molecular-weight relaxation (here to 1e-5), advection
# (its ionization equation integrated along the flow) and photoionization on the shielded spectrum
# (exact_phi). Its tidal term is left at its default, a solar-mass star at 1 au, where it vanishes
# as the example's wind has none. Its integrator's default tolerances (RK45, rtol 1e-3 on the H II
# fraction) fail on the stiff 5000 K case and cannot resolve H I fractions of 1e-3 beside an H II
# fraction near 1: LSODA with tight tolerances serves all cases.
#
# Three inputs that each code chooses its own way are set to the example's in p-winds, so that what
# is compared is the wind, the shielding and the flow: the recombination coefficient (the example's
# case A, summed over its 19 terms, for p-winds' case B fit), the ionization at the base (the
# example's equilibrium base for neutral gas) and the optically thin photoionization rate (p-winds'
# rate scaled to the example's; the two integrate the coarsely tabulated spectra differently, up to
# 7 % apart). Then mu, the sonic point and the H I fraction at 2, 4 and 6 Rp agree within 10 %.
# p-winds with its own case B coefficient is printed beside them (pytest -s), not asserted.
P_WINDS_CASES = {
    "default": {},
    "9000 K": dict(temperature=9000.0, mass_loss_rate=3e10),
    "5000 K": dict(temperature=5000.0, mass_loss_rate=1e9),
    "hot Jupiter at 10000 K": dict(temperature=1e4, mass_loss_rate=1e11),
    # HD 189733b under its star's own spectrum; the system of Torres, Winn & Holman (2008).
    "HD 189733b": dict(star_name="hd_189733_velmora", distance_au=0.03142, temperature=1e4,
                       mass_loss_rate=1e11, planet_radius=1.138, planet_mass=1.138, star_mass=0.806,
                       star_radius=0.756),
    # A warm Neptune like HAT-P-11b under HAT-P-11's spectrum.
    "warm Neptune": dict(star_name="hat_p_11_pelvarin", distance_au=0.0525, temperature=6000.0,
                         mass_loss_rate=1e10, planet_radius=0.39, planet_mass=0.074, star_mass=0.81,
                         star_radius=0.68),
}
RADII = [2.0, 4.0, 6.0]
P_WINDS_RTOL = 0.10


def pwinds_run(example, s, alpha, monkeypatch):
    """p-winds on the example's case and grid, from the example's base ionization, with its thin
    photoionization rate scaled to the example's and the recombination coefficient alpha (cm3 s-1;
    None for p-winds' own): mu, the sonic point (Rp) and the H I fraction at RADII."""
    import astropy.units as u
    from p_winds import hydrogen, parker

    F = getattr(quoral.spectrum, s["star"]).F_lambda_vs_lambda()
    spectrum = {"wavelength": F[0], "wavelength_unit": u.nm,
                "flux_lambda": F[1] * (1.0 / s["distance_au"]) ** 2, "flux_unit": u.W / u.m ** 2 / u.nm}
    exact = hydrogen.radiative_processes_exact
    scale = s["Gamma_thin"] / exact(spectrum, np.array([1.0]), np.array([0.0]), 0.0, 1.0)[0]
    with monkeypatch.context() as patch:
        patch.setattr(hydrogen, "radiative_processes_exact", lambda *args: scale * exact(*args))
        if alpha is not None:
            patch.setattr(hydrogen, "recombination", lambda T: alpha)
        x, mu = hydrogen.ion_fraction(
            s["r"], s["planet_radius"], s["T"], 1.0, s["mass_loss_rate"], s["planet_mass"],
            spectrum_at_planet=spectrum, exact_phi=True, initial_f_ion=s["x_ion"][0], relax_solution=True,
            convergence=1e-5, max_n_relax=100, return_mu=True, method="LSODA", rtol=1e-10, atol=1e-12)
    sonic = parker.radius_sonic_point(s["planet_mass"], parker.sound_speed(s["T"], mu)) / s["planet_radius"]
    return mu, sonic, np.exp(np.interp(RADII, s["r"], np.log(1.0 - x)))


@pytest.mark.filterwarnings("ignore:Environment variable PWINDS_REFSPEC_DIR")   # its own spectra
@pytest.mark.filterwarnings("ignore:invalid value encountered in sqrt")          # it zeroes those NaNs
@pytest.mark.parametrize("name", P_WINDS_CASES)
def test_wind_and_neutral_hydrogen_agree_with_p_winds(example, request, monkeypatch, name):
    pytest.importorskip("p_winds", reason="p-winds (requirements-dev.txt) is not installed")
    if name == "default":
        s = request.getfixturevalue("run")[0]
    else:
        s = example.solve(**P_WINDS_CASES[name])
    assert s["converged"]
    ours = (s["mu"], s["r_sonic"], example.neutral_fraction_at(s, RADII))
    case_a = pwinds_run(example, s, example.recombination_coefficients(s["T"]).sum(), monkeypatch)
    case_b = pwinds_run(example, s, None, monkeypatch)
    for label, (mu, sonic, neutral) in [("quoral example", ours), ("p-winds case A", case_a),
                                        ("p-winds case B", case_b)]:
        print(f"{name:24s} {label:15s} mu {mu:.4f}  sonic point {sonic:.3f} Rp  H I at 2, 4, 6 Rp "
              + " ".join(f"{f:.4g}" for f in neutral))
    assert ours[0] == pytest.approx(case_a[0], rel=P_WINDS_RTOL)
    assert ours[1] == pytest.approx(case_a[1], rel=P_WINDS_RTOL)
    np.testing.assert_allclose(ours[2], case_a[2], rtol=P_WINDS_RTOL)
