"""Steady-state level populations against PyNeb, with PyNeb's own atomic data.

For N II, O I and C II (one ion stage each, only collisions with electrons and spontaneous
emission), the collisional rates come from PyNeb's effective collision strengths through
`collisional_excitation` and `collisional_deexcitation`, the radiative rates are PyNeb's A-values,
and `balance_equation` is stepped to steady state with long implicit steps. The result must match
`Atom.getPopulations`, and every excitation rate PyNeb's collision rate coefficient times N_e.

Units: PyNeb keeps level energies in 1/Angstrom and takes exp(-dE / (k T)) with its own
k / (h c) (`CST.BOLTZMANN_ANGK`). The energies are turned into eV with that same factor and our
k_B (E_eV = E / BOLTZMANN_ANGK * k_B), so both codes take the same Boltzmann factors and the
comparison tests the kernels, not two roundings of h c / k. (Converting with h c in eV Angstrom
instead would leave a relative difference of about 1e-7 * dE / (k T) between the two codes'
Boltzmann factors.)

Rate constant: our C_R = 8.62913210858377e-6 cm3 s-1 K^(1/2); PyNeb builds the same factor from
its 2010 constants, 8.629132419846745e-6, 3.6e-8 above ours. That is far inside 1e-6, so the
rates are held to 1e-6 as they stand.
"""
import re

import numpy as np
import pyneb as pn  # a test dependency: the validation must run, not be skipped
import pytest
from pyneb.utils.physics import CST

from quoral.element import c_ii
from quoral.population import balance_equation as be
from quoral.transition import collisional_deexcitation as cd
from quoral.transition import collisional_excitation as ce
from quoral.transition import spontaneous_emission
from test_guide import agrees, sections, stated

K_B = 8.617333262e-5  # eV K-1, the constant of the collision kernels
IONS = [("N", 2), ("O", 1), ("C", 2)]
TEMPERATURES = [5e3, 1e4, 2e4]
DENSITIES = np.logspace(1, 6, 6)  # cm-3

RATE_RTOL = 1e-6
POPULATION_RTOL = 1e-5


def steady_state(R_up, R_down):
    """Populations after long implicit steps from a flat start, normalised to a sum of 1.

    Each step is 1e3 times the slowest relaxation time of the system; a few of them bring any
    start to the steady state within rounding, since the step operator damps every other mode by
    at least that factor per step.
    """
    out = R_up.sum(axis=1) + R_down.sum(axis=1)
    Delta_t = 1e3 / out.min()
    n = [np.full(len(out), 1.0 / len(out))]
    for _ in range(5):
        n = be.n_t_plus_Delta_t_ZK(n, [R_up], [R_down], [np.empty(0)], [np.empty(0)], Delta_t)
    return n[0] / n[0].sum()


@pytest.fixture(scope="module")
def results():
    """Everything both codes compute, once per module (importing and running PyNeb is slow)."""
    out = {}
    for elem, spec in IONS:
        atom = pn.Atom(elem, spec)
        K = atom.NLevels
        g = atom.getStatWeight()[:K]
        E_eV = atom.getEnergy(unit="1/Ang")[:K] / CST.BOLTZMANN_ANGK * K_B
        A = atom.getA()[:K, :K]  # (upper, lower): the downward cells, as the balance equation reads them
        for T in TEMPERATURES:
            # One table per pair holding PyNeb's strength at T and at 2 T: T is then a node of the
            # table, where the log-log interpolation returns the tabulated strength.
            Omega = atom.getOmega(np.array([T, 2 * T]))[:K, :K]  # (upper, lower, temperature)
            tables = [[np.zeros((2, 0)) if j <= i else np.array([[T, 2 * T], Omega[j, i]])
                       for j in range(K)] for i in range(K)]
            q = atom.getCollRates(T)[:K, :K]  # cm3 s-1, (from, to)
            pops = atom.getPopulations(T, DENSITIES)  # (level, density)
            for d, N_e in enumerate(DENSITIES):
                R_up = ce.R_KK(T, N_e, g, E_eV, tables)
                R_down = cd.R_KK(T, R_up, g, E_eV)
                out[elem, spec, T, N_e] = {
                    "R_up": R_up, "R_down": R_down, "q_N_e": q * N_e,
                    "ours": steady_state(R_up, R_down + A), "pyneb": pops[:, d],
                }
    return out


CASES = [(elem, spec, T, N_e) for elem, spec in IONS for T in TEMPERATURES for N_e in DENSITIES]
IDS = [f"{elem}{spec}-T{T:g}-Ne{N_e:g}" for elem, spec, T, N_e in CASES]


@pytest.mark.parametrize("case", CASES, ids=IDS)
def test_excitation_rates_match_collision_rates_times_N_e(results, case):
    r = results[case]
    upper = np.triu(np.ones_like(r["R_up"], dtype=bool), 1)
    np.testing.assert_allclose(r["R_up"][upper], r["q_N_e"][upper], rtol=RATE_RTOL, atol=0)
    assert not r["R_up"][~upper].any()


@pytest.mark.parametrize("case", CASES, ids=IDS)
def test_deexcitation_rates_match_collision_rates_times_N_e(results, case):
    r = results[case]
    lower = np.tril(np.ones_like(r["R_down"], dtype=bool), -1)
    np.testing.assert_allclose(r["R_down"][lower], r["q_N_e"][lower], rtol=RATE_RTOL, atol=0)
    assert not r["R_down"][~lower].any()


@pytest.mark.parametrize("case", CASES, ids=IDS)
def test_steady_state_populations_match_get_populations(results, case):
    r = results[case]
    np.testing.assert_allclose(r["ours"], r["pyneb"], rtol=POPULATION_RTOL, atol=0)


def test_built_in_c_ii_quartet_against_pyneb_as_the_data_guide_says():
    # The data guide's figures for C II's 4P, which the built-in data leave without its C II] line:
    # the steady state of the built-in data (collisions and spontaneous emission) against PyNeb's.
    text = sections("docs/data.md")["What each ion serves"]
    figures = stated(text, r"relative to the ground term 2P° is (\S+), (\S+) and (\S+) times PyNeb's, which carries the "
                           r"line, at N_e = (\S+), (\S+) and (\S+) cm-3 \(quoral's ratio stays at (\S+), near the "
                           r"Boltzmann ratio")
    T = float(re.search(r"in the steady state of collisions and spontaneous emission at (\S+) K", " ".join(text.split()))
              .group(1))
    g, E = c_ii.g_K(), c_ii.E_K()
    A = spontaneous_emission.R_KK(c_ii.f_KK(), g, E)
    names = list(c_ii.STRUCTURE.__members__)
    quartet = [k for k, name in enumerate(names) if name.startswith("LS_He_2s_2p2_4P")]
    assert len(quartet) == 3 and A[quartet][:, :quartet[0]].max() == 0.0      # no line down
    atom = pn.Atom("C", 2)
    boltzmann = g[quartet].sum() / g[0] * np.exp(-E[quartet[1]] / (K_B * T))
    for N_e, times in zip(map(float, figures[3:6]), figures[:3]):
        R_up = ce.R_KK(T, N_e, g, E, c_ii.f_vs_T_KK())
        n = steady_state(R_up, cd.R_KK(T, R_up, g, E) + A)
        ours = n[quartet].sum() / n[0]
        pops = atom.getPopulations(T, N_e)
        theirs = pops[2:5].sum() / pops[:2].sum()          # PyNeb's levels: 2P1/2, 2P3/2, then 4P1/2,3/2,5/2
        assert agrees(times, ours / theirs), (N_e, ours / theirs)
        assert agrees(figures[6], ours) and ours == pytest.approx(boltzmann, rel=0.05)
