// quoral.element.o_ii: one term, every function through the shared registrations.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/o_ii.hpp"

// Registers the O II functions, scalars and term enumeration through the shared registrations,
// with the titles given here. The steps hold only pointers to the data functions, so building the
// list reads no table.
void bind_o_ii(py::module_& m) {
    namespace ion = quoral::element::o_ii;
    using namespace quoral_binding;
    bind_ion<ion::STRUCTURE>(
        m,
        {"O II data by " QUORAL_O_I_SOURCES ".\n",
         step(def_Lambda_vs_T_doc225, &ion::Lambda_vs_T, "O II cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_f_vs_T_KK_doc251, &ion::f_vs_T_KK, "O II effective collision strengths." QUORAL_AXES_F_VS_T_KK),
         step(def_E_K_doc111, &ion::E_K, "O II energies from " QUORAL_NIST_ASD "." QUORAL_AXES_E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_f_KK_doc124, &ion::f_KK, "O II oscillator strengths." QUORAL_AXES_F_KK),
         step(def_sigma_vs_nu_K_doc206, &ion::sigma_vs_nu_K, "O II photoionization cross sections." QUORAL_AXES_SIGMA_VS_NU_K),
         step(def_n_K_doc144, &ion::n_K, "O II principal quantum numbers from " QUORAL_NIST_ASD QUORAL_AXES_N_K),
         step(def_g_K_doc133, &ion::g_K, "O II statistical weights from " QUORAL_NIST_ASD "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
