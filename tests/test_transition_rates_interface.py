"""Interface of the bound-bound rate leaves and collisional ionization: docstrings as stored, the
order of registration and the keyword names."""
import re

import numpy as np
import pytest

from quoral import transition

LEAF_DOCS = {
    "spontaneous_emission": "Spontaneous emission transitions rates using oscillator strengths.\n",
    "photoexcitation_lorentz": "Photoexcitation transitions rates using Lorentz line\nshape.\n",
    "collisional_excitation": "Collisional excitation transitions rates using Regemorter formula.\n",
    "collisional_deexcitation": "Collisional deexcitation transitions rates from LTE (using Boltzmann\ndistribution).\n",
    "collisional_ionization": "Collisional ionization transition.\n",
}
FUNCTION_DOCS = {
    "spontaneous_emission": {
        "R_ji": (
            "Spontaneous emission transitions rates using oscillator strengths.\n"
            "\n"
            ":param f_ij: Oscillator strengths in 1.\n"
            ":param g_i: Statistical weight of term i in 1.\n"
            ":param g_j: Statistical weight of term j in 1.\n"
            ":param E_ij: Energy differenece between terms i and j in eV.\n"
            ":return: Transitions rate in s-1.\n"
        ),
        "R_KK": (
            "Spontaneous emission transitions rates using oscillator strengths.\n"
            "\n"
            ":param f_KK: Oscillator strengths in 1.\n"
            "Must be sorted in ascending order over energies!\n"
            ":param g_K: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies!\n"
            ":param E_K: Energies in eV.\n"
            "Must be sorted in ascending order!\n"
            ":return: Transitions rates in s-1.\n"
        ),
        "R_ZKK": (
            "Spontaneous emission transitions rates using oscillator strengths.\n"
            "\n"
            ":param f_ZKK: Oscillator strengths in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param g_ZK: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param E_ZK: Energies in eV.\n"
            "Must be sorted in ascending order per element!\n"
            ":return: Transitions rates in s-1.\n"
        ),
        "R_XZKK": (
            "Spontaneous emission transitions rates using oscillator strengths.\n"
            "\n"
            ":param x_X: Any vector with shape corresponding to spatial points.\n"
            ":param f_ZKK: Oscillator strengths in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param g_ZK: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param E_ZK: Energies in eV.\n"
            "Must be sorted in ascending order per element!\n"
            ":return: Transitions rates in s-1.\n"
        ),
    },
    "photoexcitation_lorentz": {
        "R_ij": (
            "Photoexcitation transition rate using Lorentz line shape.\n"
            "\n"
            ":param g_i: Statistical weight term i in 1.\n"
            ":param g_j: Statistical weight of term j in 1.\n"
            ":param E_ij: Energies differenece between terms i and j in eV.\n"
            ":param A_ji: Spontaneous emission rate for j->i transition in s-1.\n"
            ":param F_lambda_vs_lambda: Spectrum.\n"
            "Axis 0: Bivariate data (row). Row 0: Wavelength in nm. Row 1: Spectral\n"
            "irradiance in W m-2 nm-1.\n"
            "Axis 1: Bivariate pair index (column).\n"
            ":param tau: Optical depth in 1.\n"
            ":return: Transition rate in s-1.\n"
        ),
        "R_KK": (
            "Photoexcitation transition rates using Lorentz line shape.\n"
            "\n"
            ":param g_K: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies!\n"
            ":param E_K: Energies in eV.\n"
            "Must be sorted in ascending order!\n"
            ":param A_KK: Spontaneous emission rates in s-1.\n"
            "Must be sorted in ascending order over energies for both axes.\n"
            ":param F_lambda_vs_lambda: Spectrum.\n"
            "Axis 0: Bivariate data (row).\n"
            "Row 0: Wavelength in nm. Row 1: Spectral irradiance in W m-2 nm-1.\n"
            "Axis 1: Bivariate pair index (column).\n"
            ":param tau: Optical depth in 1.\n"
            ":return: Transition rate in s-1.\n"
        ),
        "R_ZKK": (
            "Photoexcitation transition rates using Lorentz line shape.\n"
            "\n"
            ":param g_ZK: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param E_ZK: Energies in eV.\n"
            "Must be sorted in ascending order per element!\n"
            ":param A_ZKK: Spontaneous emission rates in s-1.\n"
            "Must be sorted in ascending order over energies for both axes for each\n"
            "element.\n"
            ":param F_lambda_vs_lambda: Spectrum.\n"
            "Axis 0: Bivariate data (row). Row 0: Wavelength in nm. Row 1: Spectral\n"
            "irradiance in W m-2 nm-1.\n"
            "Axis 1: Bivariate pair index (column).\n"
            ":param tau: Optical depth in 1.\n"
            ":return: Transition rate in s-1.\n"
        ),
        "R_XZKK": (
            "Photoexcitation transition rates using Lorentz line shape.\n"
            "\n"
            ":param x_X: Any vector with shape corresponding to spatial points.\n"
            ":param g_ZK: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param E_ZK: Energies in eV.\n"
            "Must be sorted in ascending order per element!\n"
            ":param A_ZKK: Spontaneous emission rates in s-1.\n"
            "Must be sorted in ascending order over energies for both axes for each\n"
            "element.\n"
            ":param F_lambda_vs_lambda: Spectrum.\n"
            "Axis 0: Bivariate data (row). Row 0: Wavelength in nm. Row 1: Spectral\n"
            "irradiance in W m-2 nm-1.\n"
            "Axis 1: Bivariate pair index (column).\n"
            ":param tau_X: Optical depth in 1.\n"
            ":return: Transition rate in s-1.\n"
        ),
    },
    "collisional_excitation": {
        "R_ij": (
            "Collisional excitation transitions rate using Regemorter formula.\n"
            "\n"
            ":param T: Temperature in K.\n"
            ":param N_e: Electron number density in cm-3.\n"
            ":param g_i: Statistical weight of term i in 1.\n"
            ":param E_ij: Energy differenece between terms i and j in eV.\n"
            ":param f_vs_T: Effective collision strengths.\n"
            "Axis 0: Bivariate data (row). Row 0: Temperature in K. Row 1:\n"
            "Effective collision strength in 1.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over energies!\n"
            ":return: Transitions rate in s-1.\n"
        ),
        "R_KK": (
            "Collisional excitation transitions rates using Regemorter formula.\n"
            "\n"
            ":param T: Temperature in K.\n"
            ":param N_e: Electron number density in cm-3.\n"
            ":param g_K: Statistical weights in 1.\n"
            "Axis 0: Term.\n"
            "Must be sorted in ascending order over energies!\n"
            ":param E_K: Energies in eV.\n"
            "Axis 0: Term.\n"
            "Must be sorted in ascending order!\n"
            ":param f_vs_T_KK: Effective collision strengths.\n"
            "Axis 0: Bivariate data (row). Row 0: Temperature in K. Row 1:\n"
            "Effective collision strength in 1.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over energies!\n"
            ":return: Transitions rates in s-1.\n"
        ),
        "R_ZKK": (
            "Collisional excitation transitions rates using Regemorter formula.\n"
            "\n"
            ":param T: Temperature in K.\n"
            ":param N_e: Electron number density in cm-3.\n"
            ":param g_ZK: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param E_ZK: Energies in eV.\n"
            "Must be sorted in ascending order per element!\n"
            ":param f_vs_T_ZKK: Effective collision strengths.\n"
            "Axis 0: Bivariate data (row). Row 0: Temperature in K. Row 1:\n"
            "Effective collision strength in 1.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over energies!\n"
            ":return: Transitions rates in s-1.\n"
        ),
        "R_XZKK": (
            "Collisional excitation transitions rates using Regemorter formula.\n"
            "\n"
            ":param T_X: Temperature in K.\n"
            ":param N_e_X: Electron number densities in cm-3.\n"
            ":param g_ZK: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param E_ZK: Energies in eV.\n"
            "Must be sorted in ascending order per element!\n"
            ":param f_vs_T_ZKK: Effective collision strengths.\n"
            "Axis 0: Bivariate data (row). Row 0: Temperature in K. Row 1:\n"
            "Effective collision strength in 1.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over energies!\n"
            ":return: Transitions rates in s-1.\n"
        ),
    },
    "collisional_deexcitation": {
        "R_x_z_ji": (
            "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
            "distribution).\n"
            "\n"
            ":param T: Temperature in K.\n"
            ":param R_ij: Collisional excitation rate in s-1.\n"
            ":param g_i: Statistical weight of term i in 1.\n"
            ":param g_j: Statistical weight of term j in 1.\n"
            ":param E_ij: Energy differenece between terms i and j in eV.\n"
            ":return: Transition rate in s-1.\n"
        ),
        "R_KK": (
            "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
            "distribution).\n"
            "\n"
            ":param T: Temperature in K.\n"
            ":param R_KK: Collisional excitation rate in s-1.\n"
            ":param g_K: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies!\n"
            ":param E_K: Energies in eV.\n"
            "Must be sorted in ascending order!\n"
            ":return: Transitions rates in s-1.\n"
        ),
        "R_ZKK": (
            "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
            "distribution).\n"
            "\n"
            ":param T: Temperature in K.\n"
            ":param R_ZKK: Collisional excitation rates in s-1.\n"
            ":param g_ZK: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param E_ZK: Energies in eV.\n"
            "Must be sorted in ascending order per element!\n"
            ":return: Transitions rates in s-1.\n"
        ),
        "R_XZKK": (
            "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
            "distribution).\n"
            "\n"
            ":param T_X: Temperatures in K.\n"
            ":param R_XZKK: Collisional excitation rates in s-1.\n"
            ":param g_ZK: Statistical weights in 1.\n"
            "Must be sorted in ascending order over energies per element!\n"
            ":param E_ZK: Energies in eV.\n"
            "Must be sorted in ascending order per element!\n"
            ":return: Transitions rates in s-1.\n"
        ),
    },
    "collisional_ionization": {
        "R_ik": (
            "Collisional ionization transition rate.\n"
            "\n"
            ":param sigma_vs_v: Collisional ionization cross section.\n"
            "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Cross\n"
            "section in cm2.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over velocities.\n"
            ":param f_vs_v: Velocities distribution.\n"
            "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Velocities\n"
            "distribution in km-1 s.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over velocities.\n"
            ":param v_ij: Velocity corresponding to line center in km s-1.\n"
            ":param N_e: Electrons number density in cm-3.\n"
            ":return: Transition rates in s-1.\n"
        ),
        "R_K": (
            "Collisional ionization transition rates.\n"
            "\n"
            ":param sigma_vs_v_K: Collisional ionization cross section.\n"
            "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Cross\n"
            "section in cm2.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over velocities.\n"
            ":param f_vs_v: Velocities distribution.\n"
            "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Velocities\n"
            "distribution in km-1 s.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over velocities.\n"
            ":param v_K: Velocities corresponding to line centers in km s-1.\n"
            ":param N_e: Electrons number density in cm-3.\n"
            ":return: Transition rates in s-1.\n"
        ),
        "R_ZK": (
            "Collisional ionization transition rate.\n"
            "\n"
            ":param sigma_vs_v_ZK: Collisional ionization cross section.\n"
            "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Cross\n"
            "section in cm2.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over velocities.\n"
            ":param f_vs_v: Velocities distribution.\n"
            "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Velocities\n"
            "distribution in km-1 s.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over velocities.\n"
            ":param v_ZK: Velocities corresponding to line centers in km s-1.\n"
            ":param N_e: Electrons number density in cm-3.\n"
            ":return: Transition rates in s-1.\n"
        ),
        "R_XZK": (
            "Collisional ionization transition rate.\n"
            "\n"
            ":param sigma_vs_v_ZK: Collisional ionization cross section.\n"
            "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Cross\n"
            "section in cm2.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over velocities.\n"
            ":param f_vs_v: Velocities distribution.\n"
            "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Velocities\n"
            "distribution in km-1 s.\n"
            "Axis 1: Bivariate pair index (column).\n"
            "Must be sorted in ascending order over velocities.\n"
            ":param v_ZK: Velocities corresponding to line centers in km s-1.\n"
            ":param N_e_X: Electrons number densities in cm-3.\n"
            ":return: Transition rates in s-1.\n"
        ),
    },
}

KEYWORDS = {
    "spontaneous_emission": {
        "R_ji": ["f_ij", "g_i", "g_j", "E_ij"],
        "R_KK": ["f_KK", "g_K", "E_K"],
        "R_ZKK": ["f_ZKK", "g_ZK", "E_ZK"],
        "R_XZKK": ["x_X", "f_ZKK", "g_ZK", "E_ZK"],
    },
    "photoexcitation_lorentz": {
        "R_ij": ["g_i", "g_j", "E_ij", "A_ji", "F_lambda_vs_lambda", "tau"],
        "R_KK": ["g_K", "E_K", "A_KK", "F_lambda_vs_lambda", "tau"],
        "R_ZKK": ["g_ZK", "E_ZK", "A_ZKK", "F_lambda_vs_lambda", "tau"],
        "R_XZKK": ["x_X", "g_ZK", "E_ZK", "A_ZKK", "F_lambda_vs_lambda", "tau_X"],
    },
    "collisional_excitation": {
        "R_ij": ["T", "N_e", "g_i", "E_ij", "f_vs_T"],
        "R_KK": ["T", "N_e", "g_K", "E_K", "f_vs_T_KK"],
        "R_ZKK": ["T", "N_e", "g_ZK", "E_ZK", "f_vs_T_ZKK"],
        "R_XZKK": ["T_X", "N_e_X", "g_ZK", "E_ZK", "f_vs_T_ZKK"],
    },
    "collisional_deexcitation": {
        "R_x_z_ji": ["T", "R_ij", "g_i", "g_j", "E_ij"],
        "R_KK": ["T", "R_KK", "g_K", "E_K"],
        "R_ZKK": ["T", "R_ZKK", "g_ZK", "E_ZK"],
        "R_XZKK": ["T_X", "R_XZKK", "g_ZK", "E_ZK"],
    },
    "collisional_ionization": {
        "R_ik": ["sigma_vs_v", "f_vs_v", "v_ij", "N_e"],
        "R_K": ["sigma_vs_v_K", "f_vs_v", "v_K", "N_e"],
        "R_ZK": ["sigma_vs_v_ZK", "f_vs_v", "v_ZK", "N_e"],
        "R_XZK": ["sigma_vs_v_ZK", "f_vs_v", "v_ZK", "N_e_X"],
    },
}

# One valid argument per keyword name, small enough for every form.
EMPTY = np.zeros((2, 0))
ARGUMENTS = {
    "f_ij": 0.4, "g_i": 2.0, "g_j": 6.0, "E_ij": 1.0, "A_ji": 1e8, "tau": 0.0, "T": 1e4, "N_e": 1e3,
    "R_ij": 1e-5, "v_ij": 1.0,
    "f_KK": np.eye(2), "g_K": [2.0, 6.0], "E_K": [0.0, 1.0], "A_KK": np.ones((2, 2)), "R_KK": np.ones((2, 2)),
    "f_vs_T_KK": [[EMPTY, EMPTY]],
    "f_ZKK": [np.eye(2)], "g_ZK": [[2.0, 6.0]], "E_ZK": [[0.0, 1.0]], "A_ZKK": [np.ones((2, 2))],
    "R_ZKK": [np.ones((2, 2))], "f_vs_T_ZKK": [[[EMPTY, EMPTY]]], "R_XZKK": [[np.ones((2, 2))]],
    "x_X": [0.0], "tau_X": [0.0], "T_X": [1e4], "N_e_X": [1e3],
    "F_lambda_vs_lambda": np.array([[100.0, 2000.0], [1.0, 1.0]]), "f_vs_T": EMPTY,
    "sigma_vs_v": np.array([[1.0, 3.0], [1e-16, 1e-16]]), "f_vs_v": np.array([[1.0, 3.0], [0.5, 0.5]]),
    "sigma_vs_v_K": [np.array([[1.0, 3.0], [1e-16, 1e-16]])], "v_K": [1.0],
    "sigma_vs_v_ZK": [[np.array([[1.0, 3.0], [1e-16, 1e-16]])], []], "v_ZK": [[1.0]],
}


@pytest.mark.parametrize("leaf", sorted(LEAF_DOCS))
def test_leaf_docstring(leaf):
    assert getattr(transition, leaf).__doc__ == LEAF_DOCS[leaf]


@pytest.mark.parametrize("leaf", sorted(FUNCTION_DOCS))
def test_functions_registered_in_order_with_docstrings(leaf):
    module = getattr(transition, leaf)
    names = [name for name in vars(module) if not name.startswith("__")]
    assert names == list(FUNCTION_DOCS[leaf])
    for name, doc in FUNCTION_DOCS[leaf].items():
        header, rest = getattr(module, name).__doc__.split("\n\n", 1)
        # the generated header names the keyword arguments in order
        assert header.startswith(name + "(")
        assert re.findall(r"(?:\(|, )(\w+): ", header) == KEYWORDS[leaf][name]
        # pybind11 closes the generated text with a line break of its own
        assert rest == doc + "\n"


@pytest.mark.parametrize("leaf,name", [(leaf, name) for leaf in KEYWORDS for name in KEYWORDS[leaf]])
def test_keywords_by_name_and_by_position_agree(leaf, name):
    function = getattr(getattr(transition, leaf), name)
    keywords = {key: ARGUMENTS[key] for key in KEYWORDS[leaf][name]}
    by_name = function(**keywords)
    by_position = function(*keywords.values())
    np.testing.assert_equal(by_name, by_position)
    with pytest.raises(TypeError):
        function(*keywords.values(), 0.0)
