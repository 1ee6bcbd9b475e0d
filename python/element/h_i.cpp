#include "binders.hpp"

#include "element/hydrogen_sources.hpp"
#include "element/ion_registration.hpp"
#include "quoral/element/h_i.hpp"

namespace ion = quoral::element::h_i;
using namespace quoral_binding;

void bind_h_i(py::module_& m) {
    m.doc() = "H I data by " QUORAL_H_LEVEL_SOURCE ", " QUORAL_H_COLLISION_SOURCE ", NIST\n(" QUORAL_NIST_ADDRESS ").\n";
    def_Lambda_vs_T_doc224(m, &ion::Lambda_vs_T,
                           "H I cooling efficiency by " QUORAL_H_COOLING_SOURCE "(" QUORAL_H_COOLING_ADDRESS ")"
                           ".\n\n- Axis 0: Bivariate data (row).\n  - 0: Temperature in K.\n"
                           "  - 1: Cooling efficiency in erg s-1 cm3.\n- Axis 1: Bivariate pair index (column).\n");
    m.def("f_vs_T_KK", &ion::f_vs_T_KK, nogil,
          "H I effective collision strengths by " QUORAL_H_LEVEL_SOURCE ", " QUORAL_H_COLLISION_SOURCE
          ".\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n- Axis 2: Bivariate data (row).\n"
          "  - Row 0: Temperature in K.\n  - Row 1: Effective collision strength in 1.\n"
          "- Axis 3: Bivariate pair index (column).\n");
    def_E_K_doc68(m, &ion::E_K, "H I energies by " QUORAL_H_LEVEL_SOURCE ".\n\n- Axis 0: Term.\n  - Energy in eV.\n");
    def_scalars(m, &ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun);
    // H I has no f_KK of its own: one table per line profile, each in a submodule.
    m.def_submodule("oscillator_strengths_doppler")
        .def("f_KK", &ion::oscillator_strengths_doppler::f_KK, nogil,
             "H I oscillator strengths (Doppler profile) by " QUORAL_H_LEVEL_SOURCE
             ".\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n  - Oscillator strength in 1.\n");
    m.def_submodule("oscillator_strengths_stark")
        .def("f_KK", &ion::oscillator_strengths_stark::f_KK, nogil,
             "H I oscillator strengths (Stark profile) by " QUORAL_H_LEVEL_SOURCE
             ".\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n  - Oscillator strength in 1.\n");
    def_n_K_doc102(m, &ion::n_K,
                   "H I principal quantum numbers by " QUORAL_H_LEVEL_SOURCE
                   ".\n\n- Axis 0: Term.\n  - Principal quantum number in 1.\n");
    def_g_K_doc90(m, &ion::g_K,
                  "H I statistical weights by " QUORAL_H_LEVEL_SOURCE ".\n\n- Axis 0: Term.\n  - Statistical weight in 1.\n");
    def_structure<ion::STRUCTURE>(m, ion::data::structure_names);
}
