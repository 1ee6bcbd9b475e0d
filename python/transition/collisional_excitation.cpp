/*
 * Exposes to Python the electron impact excitation rates derived from effective collision
 * strengths tabulated against temperature. One kernel treats a single pair of terms, and three
 * more cover all pairs of an element, a list of elements, and that list at many points. What grows
 * from form to form is chiefly the nesting of the strength tables. The resulting rates are in s-1,
 * the unit in which the collisional deexcitation binders expect their excitation input.
 */
#include "binders.hpp"

#include "quoral/transition/collisional_excitation.hpp"

void bind_collisional_excitation(py::module_& m) {
    namespace k = quoral::transition::collisional_excitation;
    // The list arguments are read in place (see quoral::binding::Held).
    using Vs = quoral::binding::VectorList;
    using Ts = std::vector<quoral::binding::TableList>;
    using Tss = std::vector<Ts>;
    m.doc() =
        "Collisional excitation transitions rates using Regemorter formula.\n";
    // f_vs_T is a single two-row table for this one pair, with temperature in row 0 and strength
    // in row 1, so an array of shape (2, n) fits and its transpose does not.
    def(m, "R_ij", &k::R_ij,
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
      ":return: Transitions rate in s-1.\n",
      py::arg("T"), py::arg("N_e"), py::arg("g_i"), py::arg("E_ij"), py::arg("f_vs_T"));
    // Ts is a vector of TableList, so two indices, one for each term of the pair, lead to a table.
    // The 2 and 4 match the zero-based places of g_K and f_vs_T_KK; adding an argument before
    // either of them shifts these numbers.
    def(m, "R_KK", &k::R_KK<Ts>, shape::pairs_of<2, 4>{},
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
      ":return: Transitions rates in s-1.\n",
      py::arg("T"), py::arg("N_e"), py::arg("g_K"), py::arg("E_K"), py::arg("f_vs_T_KK"));
    // Tss wraps Ts once more, which puts the element index in front of the two term indices. The
    // shape function gets the same Vs and Tss as the kernel, so a change of list type has to be
    // made in both places.
    def(m, "R_ZKK", &k::R_ZKK<Vs, Tss>, [](const auto&... a) { return k::R_ZKK_shape<Vs, Tss>(a...); },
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
      ":return: Transitions rates in s-1.\n",
      py::arg("T"), py::arg("N_e"), py::arg("g_ZK"), py::arg("E_ZK"), py::arg("f_vs_T_ZKK"));
    // The strength tables keep the type Tss used by R_ZKK, without a level for points: temperature
    // and electron density vary from point to point, while weights, energies and tables are common
    // to all of them.
    def(m, "R_XZKK", &k::R_XZKK<Vs, Tss>, [](const auto&... a) { return k::R_XZKK_shape<Vs, Tss>(a...); },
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
      ":return: Transitions rates in s-1.\n",
      py::arg("T_X"), py::arg("N_e_X"), py::arg("g_ZK"), py::arg("E_ZK"), py::arg("f_vs_T_ZKK"));
}
