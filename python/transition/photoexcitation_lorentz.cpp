/*
 * Exposes to Python the rates at which a radiation spectrum lifts electrons between bound terms,
 * with a Lorentz line shape set by the spontaneous emission rate. The forms go from one pair of
 * terms to all pairs of an element, a list of elements, and that list at many points. Emission
 * rates are inputs, so they are needed beforehand, for example from the spontaneous emission
 * module. The spectrum has the units of the F_lambda_vs_lambda tables in the spectrum modules, not
 * those of their photon tables.
 */
#include "binders.hpp"

#include "quoral/transition/photoexcitation_lorentz.hpp"

void bind_photoexcitation_lorentz(py::module_& m) {
    namespace k = quoral::transition::photoexcitation_lorentz;
    // The list arguments are read in place (see quoral::binding::Held).
    using Ms = quoral::binding::MatrixList;
    using Vs = quoral::binding::VectorList;
    m.doc() =
        "Photoexcitation transitions rates using Lorentz line\n"
        "shape.\n";
    // Energies come in eV but the spectrum is indexed in nm. The two meet through about 1240 / E,
    // so a gap of 10 eV is a line near 124 nm. A_ji belongs to the reverse transition, j to i,
    // while the result is for i to j.
    def(m, "R_ij", &k::R_ij,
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
      ":return: Transition rate in s-1.\n",
      py::arg("g_i"), py::arg("g_j"), py::arg("E_ij"), py::arg("A_ji"), py::arg("F_lambda_vs_lambda"), py::arg("tau"));
    // The 0 and 2 match the zero-based places of g_K and A_KK, skipping E_K between them. Rows and
    // columns of A_KK must follow the same energy order as g_K and E_K, or weights and rates of
    // different terms would be combined.
    def(m, "R_KK", &k::R_KK, shape::pairs_of<0, 2>{},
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
      ":return: Transition rate in s-1.\n",
      py::arg("g_K"), py::arg("E_K"), py::arg("A_KK"), py::arg("F_lambda_vs_lambda"), py::arg("tau"));
    // Vs stands before Ms here, since weights and energies precede the matrices of emission rates;
    // the deexcitation and emission binders have it the other way round. The spectrum and tau stay
    // single values for all elements.
    def(m, "R_ZKK", &k::R_ZKK<Vs, Ms>, [](const auto&... a) { return k::R_ZKK_shape<Vs, Ms>(a...); },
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
      ":return: Transition rate in s-1.\n",
      py::arg("g_ZK"), py::arg("E_ZK"), py::arg("A_ZKK"), py::arg("F_lambda_vs_lambda"), py::arg("tau"));
    // x_X supplies the shape of the points and tau_X the optical depth at them. The spectrum is
    // one table for the whole call, so differences between points enter through tau_X.
    def(m, "R_XZKK", &k::R_XZKK<Vs, Ms>, [](const auto&... a) { return k::R_XZKK_shape<Vs, Ms>(a...); },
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
      ":return: Transition rate in s-1.\n",
      py::arg("x_X"), py::arg("g_ZK"), py::arg("E_ZK"), py::arg("A_ZKK"), py::arg("F_lambda_vs_lambda"), py::arg("tau_X"));
}
