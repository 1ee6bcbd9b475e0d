/*
 * Exposes to Python the rates of ionization by electron impact, built from a cross section and a
 * velocity distribution, both tabulated against velocity, and the electron density. The forms
 * cover one level, the levels of one element, the levels of many elements, and those at many
 * points. One velocity distribution serves a whole call in all four, so a different distribution
 * needs a separate call.
 */
#include "binders.hpp"

#include "quoral/transition/collisional_ionization.hpp"

// The part every form's docstring shares: the two velocity tables. A macro, so that each
// docstring stays one string literal.
#define TABLES                                                                                  \
    "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Cross\n"                 \
    "section in cm2.\n"                                                                         \
    "Axis 1: Bivariate pair index (column).\n"                                                  \
    "Must be sorted in ascending order over velocities.\n"                                      \
    ":param f_vs_v: Velocities distribution.\n"                                                 \
    "Axis 0: Bivariate data (row). Row 0: Velocities in km s-1. Row 1: Velocities\n"            \
    "distribution in km-1 s.\n"                                                                 \
    "Axis 1: Bivariate pair index (column).\n"                                                  \
    "Must be sorted in ascending order over velocities.\n"

void bind_collisional_ionization(py::module_& m) {
    namespace k = quoral::transition::collisional_ionization;
    // The list arguments are read in place (see quoral::binding::Held).
    using Vs = quoral::binding::VectorList;
    using Ts = quoral::binding::TableList;
    using Tss = std::vector<Ts>;
    m.doc() =
        "Collisional ionization transition.\n";
    // TABLES must directly follow the sigma line: its first lines finish the description of that
    // table, and it then opens the f_vs_v entry itself. This keeps the documented order equal to
    // the py::arg order.
    def(m, "R_ik", &k::R_ik,
      "Collisional ionization transition rate.\n"
      "\n"
      ":param sigma_vs_v: Collisional ionization cross section.\n"
      TABLES
      ":param v_ij: Velocity corresponding to line center in km s-1.\n"
      ":param N_e: Electrons number density in cm-3.\n"
      ":return: Transition rates in s-1.\n",
      py::arg("sigma_vs_v"), py::arg("f_vs_v"), py::arg("v_ij"), py::arg("N_e"));
    // The 0 matches the place of sigma_vs_v_K, the list with one cross section table per level.
    // v_K runs over the same levels, so both must be in the same order.
    def(m, "R_K", &k::R_K<Ts>, shape::entries_of<0>{},
      "Collisional ionization transition rates.\n"
      "\n"
      ":param sigma_vs_v_K: Collisional ionization cross section.\n"
      TABLES
      ":param v_K: Velocities corresponding to line centers in km s-1.\n"
      ":param N_e: Electrons number density in cm-3.\n"
      ":return: Transition rates in s-1.\n",
      py::arg("sigma_vs_v_K"), py::arg("f_vs_v"), py::arg("v_K"), py::arg("N_e"));
    // Tss nests tables by element and then level, and v_ZK follows the same nesting through Vs.
    // The shape lambda must name the two types in the kernel's order, Tss before Vs.
    def(m, "R_ZK", &k::R_ZK<Tss, Vs>, [](const auto&... a) { return k::R_ZK_shape<Tss, Vs>(a...); },
      "Collisional ionization transition rate.\n"
      "\n"
      ":param sigma_vs_v_ZK: Collisional ionization cross section.\n"
      TABLES
      ":param v_ZK: Velocities corresponding to line centers in km s-1.\n"
      ":param N_e: Electrons number density in cm-3.\n"
      ":return: Transition rates in s-1.\n",
      py::arg("sigma_vs_v_ZK"), py::arg("f_vs_v"), py::arg("v_ZK"), py::arg("N_e"));
    // Of the four arguments N_e_X alone carries the points; cross sections, distribution and line
    // velocities are shared by them.
    def(m, "R_XZK", &k::R_XZK<Tss, Vs>, [](const auto&... a) { return k::R_XZK_shape<Tss, Vs>(a...); },
      "Collisional ionization transition rate.\n"
      "\n"
      ":param sigma_vs_v_ZK: Collisional ionization cross section.\n"
      TABLES
      ":param v_ZK: Velocities corresponding to line centers in km s-1.\n"
      ":param N_e_X: Electrons number densities in cm-3.\n"
      ":return: Transition rates in s-1.\n",
      py::arg("sigma_vs_v_ZK"), py::arg("f_vs_v"), py::arg("v_ZK"), py::arg("N_e_X"));
}

#undef TABLES
