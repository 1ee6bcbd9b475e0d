// quoral.element.fe_ii: its own registrations for f_vs_T_KK, E_K, f_KK, n_K and g_K; the
// shared ones for Lambda_vs_T and sigma_vs_nu_K.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/fe_ii.hpp"

namespace {

using namespace quoral_binding;

// The Python name is given by the template argument names::f_vs_T_KK, so the call passes no name
// string. The docstring pieces are joined with nothing between them, which is why the commas,
// spaces and the line break are written inside the literals.
py::module_& def_fe_ii_f_vs_T_KK(py::module_& m, const std::vector<std::vector<Eigen::Matrix2Xd>> (*f)()) {
    return def_data<names::f_vs_T_KK>(m, f,
                                      "Fe II effective collision strengths by " QUORAL_FE_II_SOURCE ", IRON project,\n"
                                      QUORAL_TAYAL_ZATSARINNY ", " QUORAL_MENDOZA "." QUORAL_AXES_F_VS_T_KK);
}
py::module_& def_fe_ii_E_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    return def_data<names::E_K>(m, f, "Fe II energies by " QUORAL_FE_II_SOURCE "." QUORAL_AXES_E_K);
}
py::module_& def_fe_ii_f_KK(py::module_& m, const Eigen::MatrixXd (*f)()) {
    return def_data<names::f_KK>(m, f, "Fe II oscillator strengths by " QUORAL_FE_II_SOURCE "." QUORAL_AXES_F_KK);
}
// The signature is the same as for E_K and g_K, a vector of doubles, so the compiler cannot tell
// these three apart if one is passed in place of another.
py::module_& def_fe_ii_n_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    return def_data<names::n_K>(m, f, "Fe II principal quantum numbers by " QUORAL_FE_II_SOURCE "." QUORAL_AXES_N_K);
}
py::module_& def_fe_ii_g_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    return def_data<names::g_K>(m, f, "Fe II statistical weights by " QUORAL_FE_II_SOURCE "." QUORAL_AXES_G_K);
}

}  // namespace

void bind_fe_ii(py::module_& m) {
    namespace ion = quoral::element::fe_ii;
    // Each step pairs a registration with the ion function it exposes, and the pairing of E_K, n_K
    // and g_K rests on the names alone. After the title all eight places are filled, n_K seventh
    // and g_K last, so no empty {} is needed.
    bind_ion<ion::STRUCTURE>(
        m,
        {"Fe II data by " QUORAL_FE_II_SOURCE ", " QUORAL_TAYAL_ZATSARINNY ", " QUORAL_MENDOZA
         ", IRON project, " QUORAL_NIST_ASD ", " QUORAL_GNAT_FERLAND ".\n",
         step(def_Lambda_vs_T_doc226, &ion::Lambda_vs_T, "Fe II cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_fe_ii_f_vs_T_KK, &ion::f_vs_T_KK),
         step(def_fe_ii_E_K, &ion::E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_fe_ii_f_KK, &ion::f_KK),
         step(def_sigma_vs_nu_K_doc207, &ion::sigma_vs_nu_K, "Fe II photoionization cross sections." QUORAL_AXES_SIGMA_VS_NU_K),
         step(def_fe_ii_n_K, &ion::n_K),
         step(def_fe_ii_g_K, &ion::g_K)},
        ion::data::structure_names);
}
