// quoral.element.fe_iii: one term; n_K through a registration of its own, the rest shared.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/fe_iii.hpp"

namespace {

using namespace quoral_binding;

// Fills the Python module for Fe III with its data functions, scalars and STRUCTURE enumeration.
// The binder lists the registrations as steps, and bind_ion runs them on the module in a fixed
// order. The n_K step passes no docstring, because this registration supplies its own.
py::module_& def_fe_iii_n_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    return def_data<names::n_K>(m, f, "Fe III principal quantum numbers from " QUORAL_NIST_ASD "." QUORAL_AXES_N_K);
}

}  // namespace

void bind_fe_iii(py::module_& m) {
    namespace ion = quoral::element::fe_iii;
    // An entry's position only sets when it runs; its Python name comes from the registration. The
    // cooling title has no full stop because its axes text starts with one.
    bind_ion<ion::STRUCTURE>(
        m,
        {"Fe III data by " QUORAL_NIST_ASD ", " QUORAL_GNAT_FERLAND ".\n",
         step(def_Lambda_vs_T_doc227, &ion::Lambda_vs_T, "Fe III cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_f_vs_T_KK_doc253, &ion::f_vs_T_KK, "Fe III effective collision strengths." QUORAL_AXES_F_VS_T_KK),
         step(def_E_K_doc113, &ion::E_K, "Fe III energies from " QUORAL_NIST_ASD "." QUORAL_AXES_E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_f_KK_doc126, &ion::f_KK, "Fe III oscillator strengths." QUORAL_AXES_F_KK),
         step(def_sigma_vs_nu_K_doc208, &ion::sigma_vs_nu_K, "Fe III photoionization cross sections." QUORAL_AXES_SIGMA_VS_NU_K),
         step(def_fe_iii_n_K, &ion::n_K),
         step(def_g_K_doc135, &ion::g_K, "Fe III statistical weights from " QUORAL_NIST_ASD "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
