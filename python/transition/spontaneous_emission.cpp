/*
 * Exposes to Python the spontaneous decay rates that follow from oscillator strengths, statistical
 * weights and term energies. The forms cover one pair of terms, all pairs of an element, a list of
 * elements, and that list at many points. The results are in s-1 and can serve as the emission
 * rate input of the photoexcitation module.
 */
#include "binders.hpp"

#include "quoral/transition/spontaneous_emission.hpp"

void bind_spontaneous_emission(py::module_& m) {
    namespace k = quoral::transition::spontaneous_emission;
    // The list arguments are read in place (see quoral::binding::Held).
    using Ms = quoral::binding::MatrixList;
    using Vs = quoral::binding::VectorList;
    m.doc() =
        "Spontaneous emission transitions rates using oscillator strengths.\n";
    // The oscillator strength is given for i to j, but the rate returned is for j to i, so g_i and
    // g_j must not be exchanged.
    def(m, "R_ji", &k::R_ji,
      "Spontaneous emission transitions rates using oscillator strengths.\n"
      "\n"
      ":param f_ij: Oscillator strengths in 1.\n"
      ":param g_i: Statistical weight of term i in 1.\n"
      ":param g_j: Statistical weight of term j in 1.\n"
      ":param E_ij: Energy differenece between terms i and j in eV.\n"
      ":return: Transitions rate in s-1.\n",
      py::arg("f_ij"), py::arg("g_i"), py::arg("g_j"), py::arg("E_ij"));
    // The 1 and 0 match the places of g_K and f_KK. They are not in ascending order because the
    // vector over terms is named first, as in the other pairs_of uses, and here the matrix
    // precedes it.
    def(m, "R_KK", &k::R_KK, shape::pairs_of<1, 0>{},
      "Spontaneous emission transitions rates using oscillator strengths.\n"
      "\n"
      ":param f_KK: Oscillator strengths in 1.\n"
      "Must be sorted in ascending order over energies!\n"
      ":param g_K: Statistical weights in 1.\n"
      "Must be sorted in ascending order over energies!\n"
      ":param E_K: Energies in eV.\n"
      "Must be sorted in ascending order!\n"
      ":return: Transitions rates in s-1.\n",
      py::arg("f_KK"), py::arg("g_K"), py::arg("E_K"));
    // Ms carries the strengths and Vs both weights and energies; the kernel and its shape function
    // have to agree on them.
    def(m, "R_ZKK", &k::R_ZKK<Ms, Vs>, [](const auto&... a) { return k::R_ZKK_shape<Ms, Vs>(a...); },
      "Spontaneous emission transitions rates using oscillator strengths.\n"
      "\n"
      ":param f_ZKK: Oscillator strengths in 1.\n"
      "Must be sorted in ascending order over energies per element!\n"
      ":param g_ZK: Statistical weights in 1.\n"
      "Must be sorted in ascending order over energies per element!\n"
      ":param E_ZK: Energies in eV.\n"
      "Must be sorted in ascending order per element!\n"
      ":return: Transitions rates in s-1.\n",
      py::arg("f_ZKK"), py::arg("g_ZK"), py::arg("E_ZK"));
    // None of f_ZKK, g_ZK and E_ZK has an axis of points, so x_X is the one argument that tells
    // how many points there are.
    def(m, "R_XZKK", &k::R_XZKK<Ms, Vs>, [](const auto&... a) { return k::R_XZKK_shape<Ms, Vs>(a...); },
      "Spontaneous emission transitions rates using oscillator strengths.\n"
      "\n"
      ":param x_X: Any vector with shape corresponding to spatial points.\n"
      ":param f_ZKK: Oscillator strengths in 1.\n"
      "Must be sorted in ascending order over energies per element!\n"
      ":param g_ZK: Statistical weights in 1.\n"
      "Must be sorted in ascending order over energies per element!\n"
      ":param E_ZK: Energies in eV.\n"
      "Must be sorted in ascending order per element!\n"
      ":return: Transitions rates in s-1.\n",
      py::arg("x_X"), py::arg("f_ZKK"), py::arg("g_ZK"), py::arg("E_ZK"));
}
