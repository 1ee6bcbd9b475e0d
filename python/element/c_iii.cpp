// quoral.element.c_iii: one term; its own registrations for f_vs_T_KK, E_K, f_KK and g_K.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/c_iii.hpp"

namespace {

using namespace quoral_binding;

// The innermost element is Empty2, where the other ions here use Eigen::Matrix2Xd. The parameter
// has to match the type of ion::f_vs_T_KK exactly, because function pointers with different return
// types do not convert to one another.
py::module_& def_c_iii_f_vs_T_KK(py::module_& m, const std::vector<std::vector<Empty2>> (*f)()) {
    return def_data<names::f_vs_T_KK>(m, f, "C III effective collision strengths." QUORAL_AXES_F_VS_T_KK);
}
py::module_& def_c_iii_E_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    return def_data<names::E_K>(m, f, "C III energies from " QUORAL_NIST_ASD "." QUORAL_AXES_E_K);
}
py::module_& def_c_iii_f_KK(py::module_& m, const Eigen::MatrixXd (*f)()) {
    return def_data<names::f_KK>(m, f, "C III oscillator strengths." QUORAL_AXES_F_KK);
}
py::module_& def_c_iii_g_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    return def_data<names::g_K>(m, f, "C III statistical weights by ?." QUORAL_AXES_G_K);
}

}  // namespace

void bind_c_iii(py::module_& m) {
    namespace ion = quoral::element::c_iii;
    // The braces are filled by position, so the empty {} has to stay: it holds the n_K place, and
    // without it the g_K step would move there. The title cites the sources that the energy and
    // cooling docstrings name; the texts are separate, so a change of source belongs in both.
    bind_ion<ion::STRUCTURE>(
        m,
        {"C III data by " QUORAL_NIST_ASD ", " QUORAL_GNAT_FERLAND ".\n",
         step(def_Lambda_vs_T_doc226, &ion::Lambda_vs_T, "C III cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_c_iii_f_vs_T_KK, &ion::f_vs_T_KK),
         step(def_c_iii_E_K, &ion::E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_c_iii_f_KK, &ion::f_KK),
         step(def_sigma_vs_nu_K_doc207, &ion::sigma_vs_nu_K, "C III photoionization cross sections." QUORAL_AXES_SIGMA_VS_NU_K),
         {},
         step(def_c_iii_g_K, &ion::g_K)},
        ion::data::structure_names);
}
