// quoral.element.n_ii: one term, every function through the shared registrations.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/n_ii.hpp"

// Sets up the N II module from shared registrations alone, so what is particular to the ion is its
// data functions, titles and term names. bind_ion receives them as one list and applies them in
// slot order, with the enumeration last.
void bind_n_ii(py::module_& m) {
    namespace ion = quoral::element::n_ii;
    using namespace quoral_binding;
    // The cooling registration accepts only a function returning a 2 x 189 matrix; a table with
    // another number of columns would not compile here until a matching registration exists.
    bind_ion<ion::STRUCTURE>(
        m,
        {"N II data by " QUORAL_MOORE ", " QUORAL_NIST_ASD ", " QUORAL_GNAT_FERLAND ".\n",
         step(def_Lambda_vs_T_doc225, &ion::Lambda_vs_T, "N II cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_f_vs_T_KK_doc251, &ion::f_vs_T_KK, "N II effective collision strengths." QUORAL_AXES_F_VS_T_KK),
         step(def_E_K_doc111, &ion::E_K, "N II energies from " QUORAL_NIST_ASD "." QUORAL_AXES_E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_f_KK_doc124, &ion::f_KK, "N II oscillator strengths." QUORAL_AXES_F_KK),
         step(def_sigma_vs_nu_K_doc206, &ion::sigma_vs_nu_K, "N II photoionization cross sections." QUORAL_AXES_SIGMA_VS_NU_K),
         step(def_n_K_doc144, &ion::n_K, "N II principal quantum numbers from " QUORAL_NIST_ASD QUORAL_AXES_N_K),
         step(def_g_K_doc133, &ion::g_K, "N II statistical weights from " QUORAL_NIST_ASD "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
