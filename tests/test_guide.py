"""The documents' code blocks run, and the figures their text states are what the blocks give.

Each figure is read from the text (the sentence that states it), the block is run as printed,
and the two must agree to the figure's last written digit: a change of data or code that moves a
figure fails here until the text moves with it. Where a figure is physics, it is also compared
with a reference written elsewhere (SciPy, CODATA constants, textbook formulas).
"""
import contextlib
import decimal
import io
import math
import pathlib
import re

import numpy as np
import pytest
import scipy.constants as sc
import scipy.special
import scipy.stats

import quoral
from quoral.element import o_i, o_ii
from quoral.math import maxwell_boltzmann_distribution, voigt_function, voigt_function_tasitsiomi
from quoral.optics import doppler_line_width
from quoral.population import balance_equation, saha_ionization_equation
from quoral.thermodynamics import cooling_rate, cooling_rate_approximation
from quoral.transition import (collisional_deexcitation, collisional_excitation, photoionization,
                               radiative_recombination, spontaneous_emission)
from test_docs import docstrings

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCUMENTS = ("README.md", "docs/guide.md", "docs/data.md")
GUIDE = "docs/guide.md"

# The sections whose python blocks a test below runs, with the number of blocks each holds.
RUN_BY_A_TEST = {
    (GUIDE, "The built-in photoionization tables and the kernel's sampling"): 2,
    (GUIDE, "How photoionization reads the spectrum"): 1,
    (GUIDE, "A first call: photoionization of hydrogen's ground term"): 1,
    (GUIDE, "Cooling from a table: `cooling_rate_approximation`"): 1,
    (GUIDE, "Interpolation: `quoral.math.interp1d_*` outside the table"): 1,
    (GUIDE, "Speed distributions: `maxwell_boltzmann_distribution`"): 1,
    (GUIDE, "The numerical Voigt function"): 1,
    (GUIDE, "The line-profile road: a worked Lyman-alpha line"): 1,
    ("docs/data.md", "Values of your own"): 1,
    ("README.md", "What is refused"): 1,
}

FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.MULTILINE | re.DOTALL)
NUMBER_WORDS = {"ten": 10, "eleven": 11, "twelve": 12, "thirteen": 13}


def sections(document):
    """{heading: text} of a document's '## ' sections."""
    parts = re.split(r"^## (.+)\n", (ROOT / document).read_text(), flags=re.MULTILINE)
    return dict(zip(parts[1::2], parts[2::2]))


def python_blocks(text):
    """The bodies of the text's fenced python blocks."""
    return [body for language, body in FENCE.findall(text) if language == "python"]


def prose(text):
    """The text without its code blocks, on one line."""
    return " ".join(FENCE.sub(" ", text).split())


def section(heading, document=GUIDE):
    """A section's text, holding as many python blocks as its test runs."""
    text = sections(document)[heading]
    assert len(python_blocks(text)) == RUN_BY_A_TEST[(document, heading)]
    return text


def run(*sources):
    """Runs blocks in turn in one namespace; returns the namespace and what they printed."""
    namespace = {"__name__": "__guide__"}
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        for source in sources:
            exec(compile(source, "<block>", "exec"), namespace)
    return namespace, out.getvalue()


def stated(text, pattern):
    """The figures that `pattern`'s groups take from the text's prose."""
    found = re.search(pattern, prose(text))
    assert found, f"the text no longer says: {pattern}"
    return found.groups()


def agrees(figure, value):
    """A written figure agrees with a value that rounds to it: within half a unit of its last digit."""
    written = decimal.Decimal(figure)
    half = decimal.Decimal(5).scaleb(written.as_tuple().exponent - 1)
    return abs(decimal.Decimal(float(value)) - written) <= half


def printed(line):
    """A printed line of a name and numbers, as [name, numbers...]."""
    name, *numbers = line.split()
    return [name, *map(float, numbers)]


def test_every_python_block_of_the_documents_is_run_by_a_test():
    found = {(document, heading): len(python_blocks(text))
             for document in DOCUMENTS for heading, text in sections(document).items()}
    assert {key: n for key, n in found.items() if n} == RUN_BY_A_TEST


def test_what_is_refused():
    # Each call refuses what it is given, with the message the README prints for it.
    text = section("What is refused", "README.md")
    (block,) = python_blocks(text)
    _, out = run(block)
    (expected,) = [body for language, body in FENCE.findall(text) if language == "text"]
    assert out == expected
    assert len(out.splitlines()) == block.count("lambda:")  # none of them passes


def test_resampling_figures():
    text = section("The built-in photoionization tables and the kernel's sampling")
    _, output = run(*python_blocks(text))
    lines = output.splitlines()
    spectra = {name: (table, at_65000) for name, table, at_65000 in (printed(line) for line in lines[:13])}
    assert set(spectra) == {n for n in dir(quoral.spectrum) if not n.startswith("_")}
    percent = {name: 100 * (r - 1) for name, (r, _) in spectra.items()}

    lo, hi, count = stated(text, r"a rate (\d+)-(\d+) % above the converged one under (\w+) of the thirteen spectra")
    named = dict((name, figure) for figure, name in re.findall(r"(\d+(?:\.\d+)?) % above under `(\w+)`", prose(text)))
    for name, figure in named.items():
        assert agrees(figure, percent[name]), (name, figure, percent[name])
    inside = {name: p for name, p in percent.items() if int(lo) - 0.5 <= p < int(hi) + 0.5}
    assert len(inside) == NUMBER_WORDS[count], inside
    assert agrees(lo, min(inside.values())) and agrees(hi, max(inside.values()))
    assert set(percent) - set(inside) <= set(named), "a spectrum outside the range must be named with its figure"

    (bound,) = stated(text, r"At 65000 columns the rate is within (\S+) % of the one at 200000 under every spectrum")
    assert max(abs(at_65000 - 1) for _, at_65000 in spectra.values()) * 100 <= float(bound)

    ions = {ion: values for ion, *values in (printed(line) for line in lines[13:])}
    (grounds,) = stated(text, r"Ground terms, table against resampled: (.*?) \(C II's ground term has no table\)")
    for ion, figure in re.findall(r"([A-Z][a-z]? [IV]+) (\d\.\d+)", grounds):
        assert agrees(figure, ions[ion.lower().replace(" ", "_")][0]), ion
    assert math.isnan(ions["c_ii"][0])
    low, low_ion, high, high_ion = stated(
        text, r"the ratio runs from (\S+) \(a (\w+ \w+) term\) to (\S+) \(a (\w+ \w+) term\)")
    lowest = min(ions, key=lambda ion: ions[ion][1])
    highest = max(ions, key=lambda ion: ions[ion][2])
    assert agrees(low, ions[lowest][1]) and lowest == low_ion.lower().replace(" ", "_")
    assert agrees(high, ions[highest][2]) and highest == high_ion.lower().replace(" ", "_")


def test_first_call_figures():
    text = section("A first call: photoionization of hydrogen's ground term")
    (source,) = python_blocks(text)
    rate, hours = stated(text, r"This prints about (\S+) s-1 and (\S+) hours")
    namespace, _ = run(source)
    assert agrees(rate, namespace["R"]) and agrees(hours, 0.05**2 / namespace["R"] / 3600)
    (quoted,) = stated(text, r"the spectrum's notes quote (\S+ hours)")
    assert quoted in quoral.spectrum.sun_dravel.__doc__

    # The notes' figure is a trapezoid over the spectrum's own points (NumPy, the textbook 1s cross
    # section); the kernel's log-log reading of the spectrum counts fewer photons.
    h_c = sc.h * sc.c * 1e9                                  # J nm
    F = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    lo, hi = 1e9 * sc.c / (20 * namespace["nu_1"]), 1e9 * sc.c / namespace["nu_1"]
    inside = (F[0] > lo) & (F[0] < hi)
    lam = np.concatenate([[lo], F[0][inside], [hi]])
    F_lam = np.concatenate([[np.interp(lo, F[0], F[1])], F[1][inside], [np.interp(hi, F[0], F[1])]])
    trapezoid = np.trapezoid(hydrogen_1s(1e9 * sc.c / lam, namespace["nu_1"]) * F_lam * lam / h_c * 1e-4, lam)
    (at_trapezoid,) = stated(text, r"a trapezoid over the spectrum's own points gives (\S+) hours")
    assert agrees(at_trapezoid, 0.05**2 / trapezoid / 3600)
    assert float(quoted.split()[0]) == pytest.approx(0.05**2 / trapezoid / 3600, rel=5e-3)
    fewer_fine, fine, fewer = stated(text, r"the kernel counts (\S+) % fewer photons here on a grid of (\d+) columns, "
                                           r"and (\S+) % fewer on these 4000")
    on_fine = run(re.sub(r"\b4000\)", f"{fine})", source))[0]["R"]
    assert agrees(fewer_fine, 100 * (1 - on_fine / trapezoid)) and agrees(fewer, 100 * (1 - namespace["R"] / trapezoid))
    columns, dense_hours = stated(text, r"With the spectrum made denser \(`F = denser\(F\)`\) and (\d+) columns, the "
                                        r"same call gives (\S+) hours")
    reading = section("How photoionization reads the spectrum")
    denser = re.sub(r"\b4000\)", f"{columns})", source)
    denser = denser.replace("F_lambda_vs_lambda()", "F_lambda_vs_lambda(); F = denser(F)")
    dense = run(*python_blocks(reading), denser)[0]
    assert "denser(F)" in denser and agrees(dense_hours, 0.05**2 / dense["R"] / 3600)

    # "With N columns instead of 4000": the same block with the grid's column count changed.
    columns_a, original, rate_a, columns_b, rate_b = stated(
        text, r"With (\d+) columns instead of (\d+) the same call gives (\S+) s-1, with (\d+) columns (\S+) s-1")
    for columns, figure in ((columns_a, rate_a), (columns_b, rate_b)):
        changed, n = re.subn(rf"\b{original}\)", f"{columns})", source)
        assert n == 1
        assert agrees(figure, run(changed)[0]["R"]), columns


def hydrogen_1s(nu, nu_1):
    """The exact photoionization cross section of hydrogen's 1s (cm2) at nu (s-1), threshold nu_1."""
    a_0 = sc.physical_constants["Bohr radius"][0] * 100
    eps = np.sqrt(np.maximum(nu / nu_1 - 1.0, 1e-300))
    sigma = 2**9 * math.pi**2 * sc.alpha * a_0**2 / (3 * math.e**4) * (nu_1 / nu) ** 4 \
        * np.exp(4.0 - 4.0 * np.arctan(eps) / eps) / -np.expm1(-2.0 * np.pi / eps)
    return np.where(nu >= nu_1, sigma, 0.0)


def test_how_photoionization_reads_the_spectrum():
    text = section("How photoionization reads the spectrum")
    ns, output = run(*python_blocks(text))
    ratios = {name: (as_it_comes, denser) for name, as_it_comes, denser in map(printed, output.splitlines())}
    assert set(ratios) == {n for n in dir(quoral.spectrum) if not n.startswith("_")}
    kernel = [r for r, _ in ratios.values()]
    low, high, fewer_low, fewer_high = stated(text, r"The kernel counts (\S+)-(\S+) of the trapezoid's photons, "
                                                    r"(\d+)-(\d+) % fewer")
    assert agrees(low, min(kernel)) and agrees(high, max(kernel))
    assert agrees(fewer_low, 100 * (1 - max(kernel))) and agrees(fewer_high, 100 * (1 - min(kernel)))
    named = re.findall(r"(\d\.\d+) under `(\w+)`", prose(text))
    assert len(named) == 5
    for figure, name in named:
        assert agrees(figure, ratios[name][0]), name
    (bound,) = stated(text, r"every spectrum gives within (\S+) % of the trapezoid")
    assert max(abs(d - 1) for _, d in ratios.values()) * 100 <= float(bound)
    # The same figures in the docstring's entry.
    entry = prose(sections(GUIDE)["Docstrings that mislead"])
    assert f"counts {fewer_low}-{fewer_high} % fewer photons than a trapezoid over those points" in entry

    # The kernel's reading is log-log interpolation between the spectrum's points: NumPy's on a
    # fine wavelength grid gives its rate.
    for name in ("sun_dravel", "kelt_9_velmora"):
        F = getattr(quoral.spectrum, name).F_lambda_vs_lambda()
        lam = np.geomspace(max(10.0, F[0].min()), 91.0, 400001)
        loglog = 10 ** np.interp(np.log10(lam), np.log10(F[0]), np.log10(F[1]))
        expected = np.trapezoid(1e-18 * loglog * lam / (sc.h * sc.c * 1e9) * 1e-4, lam)
        assert photoionization.R_ik(ns["flat"], F, 0.0) == pytest.approx(expected, rel=1e-3), name
        assert ns["trapezoid_rate"](1e-18, F, 10.0, 91.0) == pytest.approx(
            np.trapezoid(1e-18 * np.interp(lam, F[0], F[1]) * lam / (sc.h * sc.c * 1e9) * 1e-4, lam), rel=1e-3), name


def test_where_scipy_comes_from():
    # The sections whose blocks import SciPy are those the guide names; make test installs it and
    # make example does not.
    introduction = (ROOT / GUIDE).read_text().split("\n## ")[0]
    names = stated(introduction, r'and those of two sections SciPy as well: "(.*?)" \(.*?\) and "(.*?)" \(')
    using = {heading for heading, text in sections(GUIDE).items()
             if any(re.search(r"^(from|import) scipy", block, re.MULTILINE) for block in python_blocks(text))}
    assert using == set(names)
    requirements = {name: (ROOT / name).read_text() for name in ("requirements-dev.txt", "requirements-example.txt")}
    assert re.search(r"^scipy$", requirements["requirements-dev.txt"], re.MULTILINE)
    assert not re.search(r"^scipy", requirements["requirements-example.txt"], re.MULTILINE)


def test_cooling_table_against_nlte_figures():
    text = section("Cooling from a table: `cooling_rate_approximation`")
    ns, output = run(*python_blocks(text))
    printed_figures = re.findall(r"N_e = (\S+) cm-3: table (\S+), NLTE net (\S+) erg", output)
    stated_figures = stated(text, r"At 1e4 K and N_e = (\S+) cm-3 the table gives (\S+) erg s-1 cm-3 against (\S+) "
                                  r"from the populations; at N_e = (\S+) cm-3, (\S+) against (\S+)\.")
    assert len(printed_figures) == 2
    for (N_e, table, net), said in zip(printed_figures, (stated_figures[:3], stated_figures[3:])):
        assert float(N_e) == float(said[0])
        assert agrees(said[1], float(table)) and agrees(said[2], float(net)), said

    # Over temperature at low density: the populations' cooling over the table's, three ways.
    rows = {float(T): list(map(float, r.split()))
            for T, r in re.findall(r"T = (\S+) K, filled, as they come, lines only: (.*)", output)}
    assert sorted(rows) == [1e4, 2e4, 3e4, 5e4, 1e5]
    filled, as_they_come, lines_only = ([rows[T][k] for T in sorted(rows)] for k in range(3))
    low, high, tolerance = stated(text, r"it is (\S+)-(\S+) times the table from 1e4 to 1e5 K: within (\d+) %")
    assert agrees(low, min(filled)) and agrees(high, max(filled))
    # The tolerance holds between the printed temperatures as well.
    between = [ns["nlte_net"](T, 1e2, 1e6, ns["filled"]) / ns["table"](T, 1e2, 1e6) for T in np.geomspace(1e4, 1e5, 16)]
    assert max(abs(r - 1.0) for r in between) <= float(tolerance) / 100
    at_2e4, low, high = stated(text, r"With the strengths as they come it is (\S+) times the table at 2e4 K and "
                                     r"(\S+)-(\S+) times from 3e4 to 1e5 K")
    assert agrees(at_2e4, as_they_come[1])
    assert agrees(low, min(as_they_come[2:])) and agrees(high, max(as_they_come[2:]))
    low, high = stated(text, r"with only the pairs that have a line filled, (\S+)-(\S+) times from 3e4 to 1e5 K")
    assert agrees(low, min(lines_only[2:])) and agrees(high, max(lines_only[2:]))

    # Why the strength 1 of the pairs without a table dominates above 2e4 K.
    g_K, E_K, f_KK = o_i.g_K(), o_i.E_K(), o_i.f_KK()
    K, tables = len(g_K), o_i.f_vs_T_KK()
    empty = np.array([[j > i and tables[i][j].shape[1] == 0 for j in range(K)] for i in range(K)])
    without, pairs = stated(text, r"(\d+) of O I's (\d+) pairs have no table")
    assert (int(without), int(pairs)) == (empty.sum(), K * (K - 1) // 2)
    ground, of, lo, hi, units, against, at = stated(
        text, r"(\d+) of the ground term's (\d+) pairs are among them: those to the terms from (\S+) to (\S+) eV, "
              r"(\d+) units of strength against (\S+) for its \d+ pairs with a table at (\S+) K")
    assert int(ground) == int(units) == empty[0].sum() and int(of) == K - 1
    assert agrees(lo, E_K[empty[0]].min()) and agrees(hi, E_K[empty[0]].max())
    published = [tables[0][j] for j in range(1, K) if not empty[0, j]]
    assert agrees(against, sum(np.interp(float(at), t[0], t[1]) for t in published))

    def share_of_the_empty_pairs(T, N_e=1e2):
        C_up = collisional_excitation.R_KK(T, N_e, g_K, E_K, tables)
        C_down = collisional_deexcitation.R_KK(T, C_up, g_K, E_K)
        A_KK = spontaneous_emission.R_KK(f_KK, g_K, E_K)
        n_K = balance_equation.n_t_plus_Delta_t_ZK([np.eye(K)[0]], [C_up], [C_down + A_KK], [np.zeros(0)], [], 1e30)[0]
        return cooling_rate.L(n_K, np.where(empty, C_up, 0.0), E_K) / cooling_rate.L(n_K, C_up, E_K)

    at_1e4, at_2e4, low, high = stated(
        text, r"the pairs taken at 1 carry (\S+) % of the cooling; as the temperature rises they carry (\d+) % of it "
              r"at 2e4 K and (\d+)-(\d+) % from 3e4 to 1e5 K")
    assert agrees(at_1e4, 100 * share_of_the_empty_pairs(1e4)) and agrees(at_2e4, 100 * share_of_the_empty_pairs(2e4))
    shares = [100 * share_of_the_empty_pairs(T) for T in np.geomspace(3e4, 1e5, 8)]
    assert agrees(low, min(shares)) and agrees(high, max(shares))

    # The plateau below the table's first temperature.
    (plateau,) = stated(text, r"runs flat below 1e4 K at O I's 1e4 K value, (\S+) erg s-1 cm3")
    Lambda_vs_T = o_i.Lambda_vs_T()
    assert Lambda_vs_T[0, 0] == 1e4 and agrees(plateau, Lambda_vs_T[1, 0])
    cold = cooling_rate_approximation.L_X(Lambda_vs_T, np.array([300.0, 5e3, 1e4]), np.ones(3), np.ones(3))
    np.testing.assert_allclose(cold, Lambda_vs_T[1, 0], rtol=1e-12)


def test_interpolation_outside_the_table():
    text = section("Interpolation: `quoral.math.interp1d_*` outside the table")
    ns, _ = run(*python_blocks(text))
    nu_Y, sigma_Y, nu = ns["nu_Y"], ns["sigma_Y"], ns["nu"]
    one, times, threshold = stated(text, r"The log-log form gives (\S+) cm2 below the threshold, (\S+) times the "
                                         r"threshold's (\S+) cm2")
    below = quoral.math.interp1d_log10xy.f_X(nu_Y, sigma_Y, nu)[0]
    assert float(one) == below == 1.0 and agrees(threshold, sigma_Y[0]) and agrees(times, below / sigma_Y[0])
    assert quoral.math.interp1d_linear.f_X(nu_Y, sigma_Y, nu)[0] == 0.0

    # Every form outside a table, at both ends; a descending table is refused.
    x_Y, y_Y, outside = np.array([1.0, 10.0, 100.0]), np.array([2.0, 50.0, 400.0]), np.array([0.5, 200.0])
    m = quoral.math
    for module, expected in [(m.interp1d_linear, [0, 0]), (m.interp1d_log10x, [0, 0]), (m.interp1d_log10y, [1, 1]),
                             (m.interp1d_log10xy, [1, 1]), (m.interp1d_nearest, [2, 400])]:
        np.testing.assert_array_equal(module.f_X(x_Y, y_Y, outside), expected, err_msg=module.__name__)
        assert [module.f(x_Y, y_Y, x) for x in outside] == expected, module.__name__
        if module is not m.interp1d_nearest:
            with pytest.raises(ValueError, match=r"x_Y\[1\] = 10 lies below x_Y\[0\] = 100; the abscissae must ascend"):
                module.f_X(x_Y[::-1].copy(), y_Y, np.array([1.5, 50.0]))

    # The kernels do not take the 1: a line outside the spectrum, a speed outside a table, a
    # temperature beyond a collision-strength table.
    t = quoral.transition
    spectrum = np.array([[100.0, 140.0], [1.0, 1.0]])
    assert t.photoexcitation_lorentz.R_ij(1.0, 3.0, 1239.84197596064 / 200.0, 1e8, spectrum, 0.0) == 0.0
    sigma, speeds = np.array([[1.0, 3.0], [1e-16, 1e-16]]), np.array([[1.0, 3.0], [0.5, 0.5]])
    # From 0.5 km s-1, two grid points: the one outside adds nothing (1 cm2 at 1 km-1 s would add 6e4 s-1).
    assert t.collisional_ionization.R_ik(sigma, speeds, 0.5, 1.0) == pytest.approx(0.5 * 1.5e-16 * 2.5 * 1e5)
    g, E = np.array([1.0, 3.0]), np.array([0.0, 1.0])
    tables = [[np.zeros((2, 0)), np.array([[1e3, 1e4], [2.0, 4.0]])], [np.zeros((2, 0)), np.zeros((2, 0))]]

    def strength(T):
        return t.collisional_excitation.R_KK(T, 1.0, g, E, tables)[0, 1] * math.sqrt(T) * math.exp(
            E[1] / (sc.k * T / sc.e))

    assert strength(300.0) == pytest.approx(strength(1e3), rel=1e-12)
    assert strength(1e5) == pytest.approx(strength(1e4), rel=1e-12)


def test_maxwell_boltzmann_figures():
    text = section("Speed distributions: `maxwell_boltzmann_distribution`")
    namespace, _ = run(*python_blocks(text))
    v, f, T, m_e = namespace["v"], namespace["f"], namespace["T"], namespace["m_e"]
    integral, mean = stated(text, r"This prints an integral of (\S+) and a mean speed of (\S+) km s-1")
    assert agrees(integral, np.trapezoid(f, v)) and agrees(mean, np.trapezoid(v * f, v))

    # The textbook Maxwell speed distribution and its mean speed sqrt(8 k T / (pi m)).
    c_km = sc.c / 1e3
    m_e_ev = sc.physical_constants["electron mass energy equivalent in MeV"][0] * 1e6
    assert m_e == pytest.approx(m_e_ev / c_km**2, rel=1e-9)
    scale = math.sqrt(sc.k * T / sc.m_e) / 1e3
    # Far in the tail the exponent is some 300: its constants' last digits show, relatively, 300 times.
    np.testing.assert_allclose(f, scipy.stats.maxwell.pdf(v, scale=scale), rtol=1e-6, atol=1e-300)
    assert agrees(mean, math.sqrt(8 * sc.k * T / (math.pi * sc.m_e)) / 1e3)

    # A mass in Da with speeds in km s-1: the exponent against the right one, read off the function.
    (factor,) = stated(text, r"the exponent comes out (\S+) times too large")
    m_u_ev = sc.physical_constants["atomic mass constant energy equivalent in MeV"][0] * 1e6
    m_u = m_u_ev / c_km**2
    (dalton_ev, dalton) = stated(text, r"one Da is (\S+) eV / \(2.998e5 km s-1\)\^2 = (\S+) eV s2 km-2")
    assert agrees(dalton_ev, m_u_ev) and agrees(dalton, m_u)
    speeds, temperatures = np.array([1.0, 2.0]), np.full(2, 1e4)

    def exponent(m):
        P = maxwell_boltzmann_distribution.P_v_X(speeds, temperatures, m)
        return math.log(P[0] / P[1])

    assert agrees(factor, exponent(1.0) / exponent(m_u))


def test_doppler_width_takes_proton_masses():
    text = sections(GUIDE)["Units"]
    rest_energy, too_narrow, dalton = stated(
        text, r"the proton's rest energy, (\S+) MeV. A mass in Da, as its docstring says, makes the width (\S+) % too "
              r"narrow \(one Da is (\S+) MeV\)")
    m_p = sc.physical_constants["proton mass energy equivalent in MeV"][0]
    m_u = sc.physical_constants["atomic mass constant energy equivalent in MeV"][0]
    assert agrees(rest_energy, m_p) and agrees(dalton, m_u)
    (hydrogen,) = stated(text, r"A hydrogen atom is 1 \+ m_e / m_p = (\S+) proton masses")
    assert agrees(hydrogen, 1 + sc.m_e / sc.m_p)

    # The textbook width nu sqrt(2 k T / (m c^2)), with m in proton masses.
    T, nu, m = np.array([100.0, 1e4, 1e6]), 2.466e15, 1 + sc.m_e / sc.m_p
    expected = nu * np.sqrt(2 * sc.k * T / (m * sc.m_p * sc.c**2))
    # The kernel's rest energy is written to five digits, 9.3827e8 eV: 1e-6 in the width.
    np.testing.assert_allclose(doppler_line_width.Delta_nu_D_X(T, m, nu), expected, rtol=1e-5)
    in_dalton = m * sc.m_p / sc.atomic_mass
    narrower = 1 - doppler_line_width.Delta_nu_D_X(T, in_dalton, nu)[0] / doppler_line_width.Delta_nu_D_X(T, m, nu)[0]
    assert agrees(too_narrow, 100 * narrower)


def relative_errors(H, u, a):
    """|H / H_exact - 1| against the exact Voigt function, Re w(u + i a) (the Faddeeva function)."""
    return np.abs(H / scipy.special.wofz(u + 1j * a).real - 1.0)


def agrees_or_below(cell, value):
    """A table cell that gives a figure ("7.0e-6") or a bound ("< 1e-15") holds for the value."""
    return value < float(cell[1:]) if cell.startswith("<") else agrees(cell, value)


def test_voigt_step_and_range_figures():
    text = section("The numerical Voigt function")
    _, output = run(*python_blocks(text))
    rows = [list(map(float, line.split())) for line in output.splitlines()]
    table = re.findall(r"^\| min\(a, 1\)(?: / (\d))? \| (.+?) \| (.+?) \| (.+?) \|$", text, re.MULTILINE)
    assert [int(k or 1) for k, *_ in table] == [int(row[0]) for row in rows] == [1, 2, 3, 5]
    for (_, *cells), (_, *errors) in zip(table, rows):
        assert all(agrees_or_below(cell, error) for cell, error in zip(cells, errors)), (cells, errors)

    # The range: a fine step, points over [-L, L], the errors at |u| <= 1.
    spread = (1e-3, 1e-2, 0.1, 1.0, 10.0, 100.0, 1000.0)
    figures = stated(text, r"the points \|u\| <= 1 are off by up to (\S+) over \[-3, 3\], (\S+) over \[-4, 4\] "
                           r"and (\S+) over \[-5, 5\] \(a from 1e-3 to 1e3\)")
    for L, figure in zip((3, 4, 5), figures):
        u = np.linspace(-L, L, 401)
        core = np.abs(u) <= 1.0
        worst = max(relative_errors(voigt_function.H_X(u, a, int(10 * L / min(a, 1.0)) + 1), u, a)[core].max()
                    for a in spread)
        assert agrees(figure, worst), (L, worst)
    assert "a range that starts at u = 0 gives half of H there, for every a" in prose(text)
    u = np.linspace(0.0, 10.0, 201)
    for a in spread:
        H = voigt_function.H_X(u, a, int(50 / min(a, 1.0)) + 1)
        assert H[0] / scipy.special.wofz(1j * a).real == pytest.approx(0.5, abs=1e-12), a

    # The step h = min(a, 1) / 5 over [-10, 10], and a / 5 alone.
    (accuracy,) = stated(text, r"that is Y = 5 \(max u - min u\) / min\(a, 1\) \+ 1: over u in \[-10, 10\] the result "
                               r"agrees with the exact H to (\S+) or better for every a from 1e-4 to 1e3")
    u = np.linspace(-10.0, 10.0, 201)
    worst = max(relative_errors(voigt_function.H_X(u, a, int(100 / min(a, 1.0)) + 1), u, a).max()
                for a in np.geomspace(1e-4, 1e3, 15))
    assert agrees(accuracy, worst)
    at_5, at_10 = stated(text, r"it is off by (\S+) at a = 5 \(h = 1\) and (\S+) % at a = 10 \(h = 2\), and from a = 30 "
                               r"\(h = 6\) the grid steps over the Gaussian and H comes out near 0")

    def a_over_5(a):
        return relative_errors(voigt_function.H_X(u, a, int(100 / a) + 1), u, a).max()

    assert agrees(at_5, a_over_5(5.0)) and agrees(at_10, 100 * a_over_5(10.0))
    assert all(a_over_5(a) > 0.99 for a in (30.0, 100.0, 1000.0))

    # The default Y over [-10, 10] and over [-1e4, 1e4].
    said = stated(text, r"H\(0\) is (\S+) at a = (\S+) \(Lyman alpha from 2p at 1e4 K; exact (\S+)\) and (\S+) at a = (\S+) "
                        r"\(exact (\S+)\)\.")
    for H_0, a, exact in (said[:3], said[3:]):
        assert agrees(H_0, voigt_function.H_X(u, float(a), 1000)[100])
        assert agrees(exact, scipy.special.wofz(1j * float(a)).real)
    (bound,) = stated(text, r"the default step is 20 and H\(0\) reads below (\S+) for every a")
    wide = np.linspace(-1e4, 1e4, 1001)
    assert wide[500] == 0.0 and max(voigt_function.H_X(wide, a, 1000)[500] for a in spread) < float(bound)
    # "a single point (or equal points) gives 0"
    assert voigt_function.H_X(np.array([0.5]), 0.1, 1000)[0] == 0.0


def test_tasitsiomi_range_figures():
    text = section("The numerical Voigt function")
    u = np.linspace(-10.0, 10.0, 20001)

    def error(a):
        return 100 * relative_errors(voigt_function_tasitsiomi.H_X(u, a), u, a).max()

    small, at_001, at_01 = stated(text, r"Over u in \[-10, 10\] it is within (\S+) % of the exact H for a up to 1e-3, "
                                        r"(\S+) % at a = 0.01 and (\S+) % at a = 0.1\.")
    errors = [error(a) for a in np.geomspace(1e-6, 1e-3, 7)]
    assert agrees(small, max(errors)) and agrees(at_001, error(0.01)) and agrees(at_01, error(0.1))

    # The core is exp(-u^2) whatever a, so it misses the damping: 1 at u = 0.
    (edge,) = stated(text, r"For \|u\| below (\S+) it is exp\(-u\^2\) whatever a")
    assert agrees(edge, math.sqrt(0.855))
    core = np.abs(u) < float(edge)
    for a in (1e-3, 1.0, 1000.0):
        np.testing.assert_allclose(voigt_function_tasitsiomi.H_X(u[core], a), np.exp(-u[core] ** 2), rtol=1e-15)
    at_1, exact_1 = stated(text, r"at a = 1 it is (\S+) against (\S+)\.")
    assert agrees(at_1, voigt_function_tasitsiomi.H_X(np.zeros(1), 1.0)[0])
    assert agrees(exact_1, scipy.special.wofz(1j).real)
    assert scipy.special.wofz(1j * 1e-3).real == pytest.approx(1 - 2e-3 / math.sqrt(math.pi), abs=1e-6)

    # Where it exceeds 1: the smallest a, to the figure's digits, and two peaks.
    (onset,) = stated(text, r"Above a = (\S+) it exceeds 1, which no Voigt function does")
    assert voigt_function_tasitsiomi.H_X(u, float(onset)).max() <= 1.0 < voigt_function_tasitsiomi.H_X(u, 2.8).max()
    assert all(voigt_function_tasitsiomi.H_X(u, a).max() <= 1.0 for a in np.geomspace(1e-6, float(onset), 40))
    peaks = stated(text, r"(\S+) at a = 10 \(u = (\S+), exact (\S+)\) and (\S+) at a = 1000 \(exact (\S+)\)")
    for (peak, at, exact), a in ((peaks[:3], 10.0), ((peaks[3], None, peaks[4]), 1000.0)):
        H = voigt_function_tasitsiomi.H_X(u, a)
        i = int(np.argmax(H))
        assert agrees(peak, H[i]) and agrees(exact, scipy.special.wofz(u[i] + 1j * a).real), a
        assert at is None or agrees(at, u[i])


def test_lyman_alpha_figures():
    text = section("The line-profile road: a worked Lyman-alpha line")
    ns, _ = run(*python_blocks(text))
    width, a, sigma_0 = stated(text, r"This prints Delta_nu_D = (\S+) s-1, a = (\S+) and a cross section at the line "
                                     r"centre of (\S+) cm2")
    assert agrees(width, ns["Delta_nu_D"]) and agrees(a, ns["a"]) and agrees(sigma_0, ns["sigma_0"])

    # The textbook: Doppler width, the Voigt profile, and the line-centre cross section
    # (pi e^2 / m_e c) f / (sqrt(pi) Delta_nu_D), in CGS.
    f_ij = quoral.element.h_i.oscillator_strengths_doppler.f_KK()[0, 1]
    (f_said,) = stated(text, r"with f = (\S+);")
    assert agrees(f_said, f_ij)
    m_H = (sc.m_p + sc.m_e) * 1e3
    k, c = sc.k * 1e7, sc.c * 1e2
    assert ns["Delta_nu_D"] == pytest.approx(ns["nu"] * math.sqrt(2 * k * ns["T"] / (m_H * c**2)), rel=1e-5)
    e = sc.e * sc.c * 10  # esu
    textbook = math.pi * e**2 / (sc.m_e * 1e3 * c) * f_ij / (math.sqrt(math.pi) * ns["Delta_nu_D"])
    assert ns["sigma_0"] == pytest.approx(textbook, rel=1e-4)
    gamma = 0.5 * ns["A_KK"][1, 0] / (2 * math.pi)  # Lorentz half width at half maximum, s-1
    np.testing.assert_allclose(ns["V"], scipy.special.voigt_profile(
        ns["u"] * ns["Delta_nu_D"], ns["Delta_nu_D"] / math.sqrt(2), gamma), rtol=1e-9)

    integral, times = stated(text, r"the profile integrates to (\S+) over these 20 Doppler widths .*? gives (\S+) "
                                   r"times alpha")
    assert agrees(integral, np.trapezoid(ns["V"], ns["u"] * ns["Delta_nu_D"]))
    assert agrees(times, ns["wrong"][200] / ns["alpha"][200])
    assert agrees(times, math.sqrt(math.pi) * ns["Delta_nu_D"])

    # The second term is the whole n = 2 shell: 2p's decay rate is 8/6 of the term's.
    (a_2p,) = stated(text, r"a is 3/4 of 2p's (\S+)\.")
    assert ns["g_K"][1] == 8
    assert agrees(a_2p, ns["a"] * 4 / 3)


def test_stage_conventions_of_the_guide():
    text = sections(GUIDE)["Stages, term counts and the top stage"]
    g_ZK, E_ZK = [o_i.g_K(), o_ii.g_K()], [o_i.E_K(), o_ii.E_K()]
    T, N_e = 1e4, 1e10
    # O I's energy alone, one short of the stages: refused by name, not one stage all neutral.
    stated(text, r"an `I_Z` with fewer entries than `g_ZK` has stages is refused with a ValueError that names `I_Z`")
    rates = [np.ones(len(g_ZK[0])), np.zeros(0)]
    for call in (lambda: saha_ionization_equation.N_Z(T, N_e, np.array([o_i.I()]), g_ZK, E_ZK),
                 lambda: radiative_recombination.R_ZK(rates, T, np.array([o_i.I()]), g_ZK, E_ZK)):
        with pytest.raises(ValueError, match=r"^I_Z has 1 entry, 2 expected"):
            call()

    # Both stages: the textbook Saha equation, N_II / N_I = (2 U_II / U_I) (2 pi m_e k T / h^2)^(3/2)
    # exp(-I / k T) / N_e; the top stage's entry of I_Z is not read.
    kT = sc.k * T / sc.e
    U = [np.sum(g * np.exp(-E / kT)) for g, E in zip(g_ZK, E_ZK)]
    thermal = (2 * math.pi * sc.m_e * sc.k * T / sc.h**2) ** 1.5 * 1e-6  # cm-3
    ratio = 2 * U[1] / U[0] * thermal * math.exp(-o_i.I() / kT) / N_e
    for top in (o_ii.I(), 0.0):
        N = saha_ionization_equation.N_Z(T, N_e, np.array([o_i.I(), top]), g_ZK, E_ZK)
        np.testing.assert_allclose(N, [1 / (1 + ratio), ratio / (1 + ratio)], rtol=1e-6)

    # The term-pair forms return one matrix per stage, a 1 x 1 zero for the one-term top stage; the
    # ionization forms an empty vector for the top stage, whose tables they do not read.
    A_ZKK = spontaneous_emission.R_ZKK([o_i.f_KK(), o_ii.f_KK()], g_ZK, E_ZK)
    assert [A.shape for A in A_ZKK] == [(51, 51), (1, 1)] and A_ZKK[1][0, 0] == 0.0
    F = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    for top in ([], o_ii.sigma_vs_nu_K(), [np.array([[1.0, 2.0], [3.0, 4.0]])]):
        R_ZK = quoral.transition.photoionization.R_ZK([o_i.sigma_vs_nu_K()[:2], top], F, 0.0)
        assert [R.size for R in R_ZK] == [2, 0]

    # K is the length of g_K: longer tables are read as far as it goes.
    f_KK, g_K, E_K = o_i.f_KK(), o_i.g_K(), o_i.E_K()
    np.testing.assert_array_equal(spontaneous_emission.R_KK(f_KK, g_K[:3], E_K),
                                  spontaneous_emission.R_KK(f_KK, g_K, E_K)[:3, :3])
    with pytest.raises(ValueError, match="E_K"):
        spontaneous_emission.R_KK(f_KK, g_K, E_K[:3])


def test_what_the_data_are():
    text = prose(sections(GUIDE)["What the caller supplies"])
    assert "No ion carries collisional-ionization cross sections (there is no `sigma_vs_v_K`)" in text
    ions = [getattr(quoral.element, name) for name in dir(quoral.element) if not name.startswith("_")]
    assert not [ion.__name__ for ion in ions if any(a.startswith("sigma_vs_v") for a in dir(ion))]
    (which,) = stated(text, r"An ion's `n_K\(\)` \(([\w, ]+) ions\) holds each term's principal quantum number")
    elements = set(re.findall(r"[A-Z][a-z]?", which))
    having = [ion for ion in ions if hasattr(ion, "n_K")]
    assert {ion.__name__.split(".")[-1].split("_")[0].capitalize() for ion in having} == elements
    for ion in having:
        n = ion.n_K()
        assert n.size == ion.g_K().size and np.all(n == np.round(n)) and np.all(n >= 1), ion.__name__
    np.testing.assert_array_equal(quoral.element.h_i.n_K(), np.arange(1, 20))


def test_van_regemorter_fill_of_the_guide():
    """The guide's fill gives every empty pair with a line a positive strength, and the other empty
    pairs nothing (or, with `others`, that strength); it leaves the filled pairs as they are."""
    text = section("Cooling from a table: `cooling_rate_approximation`")
    ns, _ = run(*python_blocks(text))
    before, f_KK = o_i.f_vs_T_KK(), o_i.f_KK()
    E_K = o_i.E_K()
    for i in range(len(E_K) - 1):
        for j in range(i + 1, len(E_K)):
            lines_only, zeroed = ns["lines_only"][i][j], ns["filled"][i][j]
            if before[i][j].shape[1] == 0 and f_KK[i, j] > 0 and E_K[j] > E_K[i]:
                assert lines_only.shape == (2, 21) and np.all(lines_only[1] > 0), (i, j)
                np.testing.assert_array_equal(zeroed, lines_only)
            elif before[i][j].shape[1] == 0:
                assert lines_only.shape == (2, 0) and zeroed.shape == (2, 21) and not zeroed[1].any(), (i, j)
            else:
                assert np.array_equal(lines_only, before[i][j]) and np.array_equal(zeroed, before[i][j])


def test_data_guide_block_runs():
    text = section("Values of your own", "docs/data.md")
    ns, _ = run(*python_blocks(text))
    f = ns["with_h_and_k"](0.5)
    mg_ii = quoral.element.mg_ii
    assert f[mg_ii.STRUCTURE.LS_Ne_3s_2S.value, mg_ii.STRUCTURE.LS_Ne_3p_2Po.value] == 0.5
    assert np.count_nonzero(f != mg_ii.f_KK()) == 1


def test_misleading_docstrings_are_quoted_as_they_stand():
    """Each quote of the guide's list of misleading docstrings stands in a docstring of the object
    its entry names first; an entry without a quote names an object that exists."""
    text = sections(GUIDE)["Docstrings that mislead"]
    docs = dict(docstrings(quoral))
    entries = [" ".join(e.split()) for e in re.findall(r"^- (.*?)(?=^- |\Z)", text, re.MULTILINE | re.DOTALL)]
    assert len(entries) >= 12
    for entry in entries:
        name = re.search(r"`([\w.]+)`", entry).group(1)
        holders = [doc for qualified, doc in docs.items() if _names(qualified, name)]
        assert holders, name
        for quote in re.findall(r'"([^"]+)"', entry):
            wanted = " ".join(quote.split()).lower()
            assert any(wanted in " ".join(doc.split()).lower() for doc in holders), (quote, name)


def _names(qualified, name):
    """Whether `name` (dotted; a last part ending in "..." a prefix) names `qualified` or a module holding it."""
    prefix = name.endswith("...")
    want, parts = name.rstrip(".").split("."), qualified.split(".")
    for i in range(len(parts) - len(want) + 1):
        window = parts[i:i + len(want)]
        last = window[-1].startswith(want[-1]) if prefix else window[-1] == want[-1]
        if window[:-1] == want[:-1] and last:
            return True
    return False


def test_what_the_misleading_docstrings_mean():
    """The guide's readings of the misleading docstrings, against NumPy and textbook relations."""
    m, t = quoral.math, quoral.transition
    # Linear interpolation in log10 x, in log10 y, in both.
    x_Y, y_Y = np.array([1.0, 10.0, 100.0]), np.array([2.0, 50.0, 400.0])
    x = np.array([1.5, 4.0, 30.0, 70.0])
    cases = [(m.interp1d_log10x, np.interp(np.log10(x), np.log10(x_Y), y_Y)),
             (m.interp1d_log10y, 10 ** np.interp(x, x_Y, np.log10(y_Y))),
             (m.interp1d_log10xy, 10 ** np.interp(np.log10(x), np.log10(x_Y), np.log10(y_Y)))]
    for module, expected in cases:
        np.testing.assert_allclose(module.f_X(x_Y, y_Y, x), expected, rtol=1e-12, err_msg=module.__name__)

    # R_x_z_ji: the de-excitation rate from the excitation rate by detailed balance.
    T, R_ij, g_i, g_j, E_ij = 8000.0, 3e-4, 9.0, 5.0, 1.97
    expected = R_ij * g_i / g_j * math.exp(E_ij * sc.e / (sc.k * T))
    assert t.collisional_deexcitation.R_x_z_ji(T, R_ij, g_i, g_j, E_ij) == pytest.approx(expected, rel=1e-8)

    # photoexcitation_lorentz: the spectrum at the line centre only, F_lambda lambda^5 / (8 pi h c^2).
    spiked = np.array([[100.0, 120.0, 121.0, 122.0, 140.0], [1.0, 1.0, 50.0, 1.0, 1.0]])
    g_i, g_j, A_ji, tau = 2.0, 6.0, 1e8, 0.3
    for lam_nm, F in [(130.0, 1.0), (121.0, 50.0)]:
        rate = t.photoexcitation_lorentz.R_ij(g_i, g_j, 1239.84197596064 / lam_nm, A_ji, spiked, tau)  # h c in eV nm
        expected = (lam_nm * 1e-9) ** 5 * F * 1e9 / (8 * math.pi * sc.h * sc.c ** 2) * g_j / g_i * A_ji * math.exp(-tau)
        assert rate == pytest.approx(expected, rel=1e-9), lam_nm

    # collisional_ionization: v_ij is where the integral over the electrons' speeds starts.
    v = np.geomspace(100.0, 1e5, 300)
    sigma_vs_v = np.vstack([v, 1e-16 * np.log(v / 99.0) / v])
    f_vs_v = np.vstack([v, np.exp(-v / 3000.0) / 3000.0])
    for v_ij in (100.0, 2000.0):
        grid = np.linspace(v_ij, v[-1], 300)

        def loglog(table):
            return 10 ** np.interp(np.log10(grid), np.log10(table[0]), np.log10(table[1]))

        expected = 1e5 * np.trapezoid(loglog(sigma_vs_v) * grid * loglog(f_vs_v), grid)
        assert t.collisional_ionization.R_ik(sigma_vs_v, f_vs_v, v_ij, 1.0) == pytest.approx(expected, rel=1e-9)

    # optical_depth: descending coordinates give a negative depth; coordinates beyond the
    # coefficients are not read.
    optical_depth = quoral.optics.optical_depth
    assert optical_depth.tau([3.0, 2.0, 0.0], [1.0, 3.0, 5.0]) == -10.0 == np.trapezoid([1.0, 3.0, 5.0], [3.0, 2.0, 0.0])
    assert optical_depth.tau([0.0, 1.0, 100.0], [1.0, 1.0]) == 1.0
    np.testing.assert_array_equal(optical_depth.tau_E([0.0, 1.0, 100.0], [[1.0, 2.0], [1.0, 2.0]]), [1.0, 2.0])

    # heating_rate.H_ZX returns heating rates, those of H_X stage by stage.
    rng = np.random.default_rng(3)
    E_K = np.array([0.0, 1.0, 2.5])
    n_XK = [rng.random(3) for _ in range(4)]
    R_XKK = [np.tril(rng.random((3, 3)), -1) for _ in range(4)]
    heating = quoral.thermodynamics.heating_rate
    np.testing.assert_array_equal(heating.H_ZX(np.zeros(4), [[n] for n in n_XK], [[R] for R in R_XKK], [E_K])[0],
                                  heating.H_X(np.zeros(4), n_XK, R_XKK, E_K))

    # Densities per unit of their abscissa: each integrates to 1 over it.
    x = np.linspace(-40.0, 60.0, 200001)
    assert np.trapezoid(m.normal_distribution.P_X(x, 10.0, 3.0), x) == pytest.approx(1.0, rel=1e-9)
    lorentz = m.cauchy_lorentz_distribution.P_X(x, 10.0, 0.01)
    assert np.trapezoid(lorentz, x) == pytest.approx(1.0, abs=1e-3)  # the wings beyond hold 2e-4
    u = np.linspace(-10.0, 10.0, 2001)
    sigma = 2.5e9  # s-1: V_E is then in s
    V = m.voigt_profile.V_E(m.voigt_function.H_X(u, 0.1, 4001), sigma)
    assert np.trapezoid(V, u * sigma * math.sqrt(2)) == pytest.approx(1.0, abs=1e-2)
