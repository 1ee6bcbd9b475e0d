/*
 * Registers two Python functions that turn photoionization rates into three-body recombination
 * rates, pairing each C++ rate template with a companion shape template, a docstring and keyword
 * names.
 */
#include "binders.hpp"

#include "quoral/transition/three_body_recombination.hpp"

void bind_three_body_recombination(py::module_& m) {
    namespace k = quoral::transition::three_body_recombination;
    // The list arguments are read in place (see quoral::binding::Held).
    using Vs = quoral::binding::VectorList;
    m.doc() = "Three-body recombination transition.\n";
    // The address of a template needs concrete types, hence the explicit list types, repeated for
    // the shape call. The py::arg names bind by position, so their order must follow the C++
    // parameters, and renaming one breaks Python keyword callers.
    def(m, "R_ZK", &k::R_ZK<Vs, Vs>, [](const auto&... a) { return k::R_ZK_shape<Vs, Vs>(a...); },
        "Three-body recombination transition rates calculation using LTE.\n"
        "\n"
        ":param R_ZK: Photoionization rates in s-1.\n"
        ":param T: Temperature in K.\n"
        ":param I_Z: Ionization energies in eV.\n"
        ":param g_ZK: Statistical weights in 1.\n"
        ":param E_ZK: Energies in eV.\n"
        ":return: Transition rates in s-1.\n",
        py::arg("R_ZK"), py::arg("T"), py::arg("I_Z"), py::arg("g_ZK"), py::arg("E_ZK"));
    // Differs from R_ZK in taking several temperatures, T_X, with rates carrying the matching X
    // index.
    def(m, "R_XZK", &k::R_XZK<Vs, Vs>, [](const auto&... a) { return k::R_XZK_shape<Vs, Vs>(a...); },
        "Three-body recombination transition rates calculation using LTE.\n"
        "\n"
        ":param R_XZK: Photoionization rates in s-1.\n"
        ":param T_X: Temperatures in K.\n"
        ":param I_Z: Ionization energies in eV.\n"
        ":param g_ZK: Statistical weights in 1.\n"
        ":param E_ZK: Energies in eV.\n"
        ":return: Transition rates in s-1.\n",
        py::arg("R_XZK"), py::arg("T_X"), py::arg("I_Z"), py::arg("g_ZK"), py::arg("E_ZK"));
}
