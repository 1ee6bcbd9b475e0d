"""quoral.transition.radiative_recombination and three_body_recombination: Saha ratio times rates."""
import math

import numpy as np
import pytest

from quoral.transition import radiative_recombination, three_body_recombination

from docstrings import doc_body

LEAVES = [radiative_recombination, three_body_recombination]
TITLES = {radiative_recombination: "Radiative recombination", three_body_recombination: "Three-body recombination"}

K_B = 8.617333262e-5  # eV K-1
H = 4.135667696e-15  # eV s
M_E = 510998.95 / 29979245800.0**2  # eV s2 cm-2

# Three stages of a model element: terms with weights and energies (eV), ionization energies (eV).
g_ZK = [np.array([1.0, 3.0, 5.0]), np.array([2.0, 4.0]), np.array([1.0])]
E_ZK = [np.array([0.0, 1.2, 2.7]), np.array([0.0, 5.3]), np.array([0.0])]
I_Z = np.array([11.26, 24.38, 47.89])
R_ZK = [np.array([3e-3, 1e-2, 0.2]), np.array([4e-5, 7e-4])]


def saha_ratio(T, z, k):
    """n_k / (n_first(z+1) N_e) in cm3 for term k of stage z, from the textbook Saha equation."""
    thermal_wavelength = H / math.sqrt(2 * math.pi * M_E * K_B * T)
    g_k, E_k = g_ZK[z][k], E_ZK[z][k]
    g_next, E_next = g_ZK[z + 1][0], E_ZK[z + 1][0]
    return g_k / (2 * g_next) * thermal_wavelength**3 * math.exp((I_Z[z] - E_k + E_next) / (K_B * T))


@pytest.mark.parametrize("leaf", LEAVES)
def test_docstrings(leaf):
    title = TITLES[leaf]
    assert leaf.__doc__ == f"{title} transition.\n"
    assert [name for name in vars(leaf) if not name.startswith("__")] == ["R_ZK", "R_XZK"]
    tail = ":param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n"
    tail += ":return: Transition rates in s-1.\n"
    head = f"{title} transition rates calculation using LTE.\n\n"
    assert doc_body(leaf.R_ZK) == head + ":param R_ZK: Photoionization rates in s-1.\n:param T: Temperature in K.\n" + tail
    assert doc_body(leaf.R_XZK) == (
        head + ":param R_XZK: Photoionization rates in s-1.\n:param T_X: Temperatures in K.\n" + tail
    )


@pytest.mark.parametrize("leaf", LEAVES)
@pytest.mark.parametrize("T", [5e3, 2e4, 1e6])
def test_rates_are_saha_ratio_times_ionization_rates(leaf, T):
    # fault: every term of a stage took the stage's Saha ratio, so recombination onto an excited
    # term was too large by exp(E_k / kT) and LTE rates did not give LTE populations
    result = leaf.R_ZK(R_ZK=R_ZK, T=T, I_Z=I_Z, g_ZK=g_ZK, E_ZK=E_ZK)
    assert len(result) == 3
    for z in range(2):
        expected = [saha_ratio(T, z, k) * R_ZK[z][k] for k in range(len(R_ZK[z]))]
        np.testing.assert_allclose(result[z], expected, rtol=1e-12, atol=0)
    assert result[2].shape == (0,)


def test_one_term_stages_use_the_populations_saha_ratio_exactly():
    saha = pytest.importorskip("quoral.population.saha_ionization_equation")
    g, E, I = [np.array([2.0]), np.array([1.0]), np.array([1.0])], [np.zeros(1)] * 3, np.array([13.6, 20.0, 30.0])
    R = [np.array([3e-3]), np.array([4e-5])]
    for T in (5e3, 3e4):
        Phi = saha.Phi_Z(T, I, g, E)
        result = radiative_recombination.R_ZK(R, T, I, g, E)
        for z in range(2):
            assert result[z].tolist() == (Phi[z] * R[z]).tolist()


def test_lte_rates_give_lte_populations():
    # Detailed balance term by term: n_k R_ik = n_first(z+1) N_e R_ki at Saha-Boltzmann populations.
    T, N_e = 8e3, 1e12
    weights = [g * np.exp(-E / (K_B * T)) for g, E in zip(g_ZK, E_ZK)]
    thermal_wavelength = H / math.sqrt(2 * math.pi * M_E * K_B * T)
    N_Z = [1.0]
    for z in range(2):
        stage_saha = weights[z].sum() / (2 * weights[z + 1].sum()) * thermal_wavelength**3 * math.exp(I_Z[z] / (K_B * T))
        N_Z.append(N_Z[-1] / (stage_saha * N_e))
    n_ZK = [N * w / w.sum() for N, w in zip(N_Z, weights)]
    R_ki = radiative_recombination.R_ZK(R_ZK, T, I_Z, g_ZK, E_ZK)
    for z in range(2):
        np.testing.assert_allclose(n_ZK[z] * R_ZK[z], n_ZK[z + 1][0] * N_e * R_ki[z], rtol=1e-10)


def test_radiative_and_three_body_are_equal_value_for_value():
    T_X = np.array([4e3, 1e4, 8e4])
    R_XZK = [R_ZK, [2 * r for r in R_ZK], R_ZK + [np.array([9.0])]]
    a = radiative_recombination.R_XZK(R_XZK, T_X, I_Z, g_ZK, E_ZK)
    b = three_body_recombination.R_XZK(R_XZK, T_X, I_Z, g_ZK, E_ZK)
    assert [[v.tolist() for v in stage] for stage in a] == [[v.tolist() for v in stage] for stage in b]


@pytest.mark.parametrize("leaf", LEAVES)
def test_point_form_is_the_stage_form_at_each_temperature(leaf):
    T_X = np.array([6e3, 6e3, 5e4])
    # The highest stage's entry of the argument is never read, whatever it holds.
    R_XZK = [R_ZK, R_ZK + [np.array([1.0, 2.0])], [np.zeros(3), np.ones(2)]]
    result = leaf.R_XZK(R_XZK=R_XZK, T_X=T_X, I_Z=I_Z, g_ZK=g_ZK, E_ZK=E_ZK)
    assert len(result) == 3
    for x, T in enumerate(T_X):
        expected = leaf.R_ZK(R_XZK[x][:2], T, I_Z, g_ZK, E_ZK)
        assert [v.tolist() for v in result[x]] == [v.tolist() for v in expected]
    assert leaf.R_XZK([], np.zeros(0), I_Z, g_ZK, E_ZK) == []


@pytest.mark.parametrize("leaf", LEAVES)
def test_stage_edges(leaf):
    # No stage: nothing to read of the rates.
    assert leaf.R_ZK([], 1e4, np.zeros(0), [], []) == []
    # One stage: its only entry is the highest, empty.
    assert [r.shape for r in leaf.R_ZK([], 1e4, np.array([13.6]), [np.ones(1)], [np.zeros(1)])] == [(0,)]
    # A stage without terms has the Saha ratio 0; an empty rate vector stays empty.
    g = [np.zeros(0), np.array([2.0]), np.array([1.0])]
    E = [np.zeros(0), np.zeros(1), np.zeros(1)]
    result = leaf.R_ZK([np.array([1.0, 2.0]), np.zeros(0)], 1e4, I_Z, g, E)
    assert result[0].tolist() == [0.0, 0.0]
    assert result[1].shape == (0,)


@pytest.mark.parametrize(
    "call, argument",
    [
        (lambda leaf: leaf.R_ZK(R_ZK[:1], 1e4, I_Z, g_ZK, E_ZK), "R_ZK"),
        (lambda leaf: leaf.R_XZK([R_ZK], np.array([1e4, 2e4]), I_Z, g_ZK, E_ZK), "R_XZK"),
        (lambda leaf: leaf.R_XZK([R_ZK, R_ZK[:1]], np.array([1e4, 2e4]), I_Z, g_ZK, E_ZK), r"R_XZK\[1\]"),
        (lambda leaf: leaf.R_ZK(R_ZK, 1e4, I_Z, g_ZK[:2], E_ZK), "g_ZK"),
    ],
)
@pytest.mark.parametrize("leaf", LEAVES)
def test_short_lists_are_value_errors(leaf, call, argument):
    with pytest.raises(ValueError, match=argument):
        call(leaf)
