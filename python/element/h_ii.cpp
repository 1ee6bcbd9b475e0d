// quoral.element.h_ii: one term, every function through the shared registrations.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/h_ii.hpp"

// Registers the H II data functions, scalars and term enumeration on the Python module passed in.
// Listing a step registers nothing yet: bind_ion first sets the module docstring, then runs the
// steps in slot order and adds the enumeration last.
void bind_h_ii(py::module_& m) {
    namespace ion = quoral::element::h_ii;
    using namespace quoral_binding;
    // The {} leaves sigma_vs_nu_K empty, so this binder adds no function of that name. The
    // f_vs_T_KK entries are 2 x 0 tables: they keep the two rows but hold no data pairs.
    bind_ion<ion::STRUCTURE>(
        m,
        {"H II data by " QUORAL_H_LEVEL_SOURCE ", NIST\n(" QUORAL_NIST_ADDRESS ").\n",
         step(def_Lambda_vs_T_doc226, &ion::Lambda_vs_T,
              "H II cooling efficiency by " QUORAL_GNAT_FERLAND_SHORT "\n(" QUORAL_GNAT_FERLAND_ADDRESS ")" QUORAL_AXES_LAMBDA_VS_T),
         step(def_f_vs_T_KK_doc251, &ion::f_vs_T_KK, "H II effective collision strengths." QUORAL_AXES_F_VS_T_KK),
         step(def_E_K_doc111, &ion::E_K, "H II energies from NIST (" QUORAL_NIST_ADDRESS ")." QUORAL_AXES_E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_f_KK_doc124, &ion::f_KK, "H II oscillator strengths." QUORAL_AXES_F_KK),
         {},
         step(def_n_K_doc103, &ion::n_K, "H II principal quantum numbers by " QUORAL_H_LEVEL_SOURCE "." QUORAL_AXES_N_K),
         step(def_g_K_doc91, &ion::g_K, "H II statistical weights by " QUORAL_H_LEVEL_SOURCE "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
