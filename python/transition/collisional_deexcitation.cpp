/*
 * Exposes to Python the deexcitation rates that follow from known excitation rates by detailed
 * balance in LTE. The forms climb from one pair of terms to all pairs of one element, then to a
 * list of elements, then to that list at many points. Excitation rates are an input, so they have
 * to be computed first, for example with the matching form of the collisional excitation module.
 */
#include "binders.hpp"

#include "quoral/transition/collisional_deexcitation.hpp"

void bind_collisional_deexcitation(py::module_& m) {
    namespace k = quoral::transition::collisional_deexcitation;
    // The list arguments are read in place (see quoral::binding::Held).
    using Ms = quoral::binding::MatrixList;
    using Vs = quoral::binding::VectorList;
    m.doc() =
        "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
        "distribution).\n";
    // Direction flips between input and output: R_ij is the i to j rate, and the result is the
    // rate for j to i. A single number comes back, so no shape argument is given.
    def(m, "R_x_z_ji", &k::R_x_z_ji,
      "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
      "distribution).\n"
      "\n"
      ":param T: Temperature in K.\n"
      ":param R_ij: Collisional excitation rate in s-1.\n"
      ":param g_i: Statistical weight of term i in 1.\n"
      ":param g_j: Statistical weight of term j in 1.\n"
      ":param E_ij: Energy differenece between terms i and j in eV.\n"
      ":return: Transition rate in s-1.\n",
      py::arg("T"), py::arg("R_ij"), py::arg("g_i"), py::arg("g_j"), py::arg("E_ij"));
    // The 2 and 1 match the zero-based places of g_K and R_KK, the vector over terms and the
    // matrix over pairs. Moving an argument means renumbering them.
    def(m, "R_KK", &k::R_KK, shape::pairs_of<2, 1>{},
      "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
      "distribution).\n"
      "\n"
      ":param T: Temperature in K.\n"
      ":param R_KK: Collisional excitation rate in s-1.\n"
      ":param g_K: Statistical weights in 1.\n"
      "Must be sorted in ascending order over energies!\n"
      ":param E_K: Energies in eV.\n"
      "Must be sorted in ascending order!\n"
      ":return: Transitions rates in s-1.\n",
      py::arg("T"), py::arg("R_KK"), py::arg("g_K"), py::arg("E_K"));
    // The lambda lets R_ZKK_shape be called with whatever argument types arrive; its list types
    // must stay the same as the kernel's, Ms for rates and Vs for weights and energies.
    def(m, "R_ZKK", &k::R_ZKK<Ms, Vs>, [](const auto&... a) { return k::R_ZKK_shape<Ms, Vs>(a...); },
      "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
      "distribution).\n"
      "\n"
      ":param T: Temperature in K.\n"
      ":param R_ZKK: Collisional excitation rates in s-1.\n"
      ":param g_ZK: Statistical weights in 1.\n"
      "Must be sorted in ascending order over energies per element!\n"
      ":param E_ZK: Energies in eV.\n"
      "Must be sorted in ascending order per element!\n"
      ":return: Transitions rates in s-1.\n",
      py::arg("T"), py::arg("R_ZKK"), py::arg("g_ZK"), py::arg("E_ZK"));
    // Temperature and excitation rates vary by point here, while g_ZK and E_ZK are shared by all
    // points.
    def(m, "R_XZKK", &k::R_XZKK<Ms, Vs>, [](const auto&... a) { return k::R_XZKK_shape<Ms, Vs>(a...); },
      "Collisional deexcitation transitions rates from LTE (using Boltzmann\n"
      "distribution).\n"
      "\n"
      ":param T_X: Temperatures in K.\n"
      ":param R_XZKK: Collisional excitation rates in s-1.\n"
      ":param g_ZK: Statistical weights in 1.\n"
      "Must be sorted in ascending order over energies per element!\n"
      ":param E_ZK: Energies in eV.\n"
      "Must be sorted in ascending order per element!\n"
      ":return: Transitions rates in s-1.\n",
      py::arg("T_X"), py::arg("R_XZKK"), py::arg("g_ZK"), py::arg("E_ZK"));
}
