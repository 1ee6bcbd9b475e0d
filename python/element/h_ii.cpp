#include "binders.hpp"

#include "element/hydrogen_sources.hpp"
#include "element/ion_registration.hpp"
#include "quoral/element/h_ii.hpp"

namespace ion = quoral::element::h_ii;
using namespace quoral_binding;

void bind_h_ii(py::module_& m) {
    m.doc() = "H II data by " QUORAL_H_LEVEL_SOURCE ", NIST\n(" QUORAL_NIST_ADDRESS ").\n";
    def_Lambda_vs_T_doc226(m, &ion::Lambda_vs_T,
                           "H II cooling efficiency by " QUORAL_H_COOLING_SOURCE "\n(" QUORAL_H_COOLING_ADDRESS ")"
                           ".\n\n- Axis 0: Bivariate data (row).\n  - 0: Temperature in K.\n"
                           "  - 1: Cooling efficiency in erg s-1 cm3.\n- Axis 1: Bivariate pair index (column).\n");
    def_f_vs_T_KK_doc251(m, &ion::f_vs_T_KK,
                         "H II effective collision strengths.\n\n- Axis 0: Initial term (i-index).\n"
                         "- Axis 1: Final term (j-index).\n- Axis 2: Bivariate data (row).\n"
                         "  - Row 0: Temperature in K.\n  - Row 1: Effective collision strength in 1.\n"
                         "- Axis 3: Bivariate pair index (column).\n");
    def_E_K_doc111(m, &ion::E_K,
                   "H II energies from NIST (" QUORAL_NIST_ADDRESS ").\n\n- Axis 0: Term.\n  - Energy in eV.\n");
    def_scalars(m, &ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun);
    def_f_KK_doc124(m, &ion::f_KK,
                    "H II oscillator strengths.\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n"
                    "  - Oscillator strength in 1.\n");
    def_n_K_doc103(m, &ion::n_K,
                   "H II principal quantum numbers by " QUORAL_H_LEVEL_SOURCE
                   ".\n\n- Axis 0: Term.\n  - Principal quantum number in 1.\n");
    def_g_K_doc91(m, &ion::g_K,
                  "H II statistical weights by " QUORAL_H_LEVEL_SOURCE ".\n\n- Axis 0: Term.\n  - Statistical weight in 1.\n");
    def_structure<ion::STRUCTURE>(m, ion::data::structure_names);
}
