// quoral.element.mg_i: the shared ion registrations plus Mg I's own for f_vs_T_KK and f_KK.
// The stated reference values stand as given; the other values are NIST's and the generator's
// one-electron models, and the citations name them.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/mg_i.hpp"


namespace {

using namespace quoral_binding;

py::module_& def_mg_i_f_vs_T_KK(py::module_& m, const std::vector<std::vector<Eigen::Matrix2Xd>> (*f)()) {
    return def_data<names::f_vs_T_KK>(
        m, f,
        "Mg I effective collision strengths by Van Regemorter model, threshold power-law model,\n" QUORAL_REFERENCE_VALUES
        "." QUORAL_AXES_F_VS_T_KK);
}
// Only the name is given as a template argument; def_data deduces the result type from f. The
// const in the return type is part of the function pointer's type, so it has to match the data
// function's declaration.
py::module_& def_mg_i_f_KK(py::module_& m, const Eigen::MatrixXd (*f)()) {
    return def_data<names::f_KK>(
        m, f,
        "Mg I oscillator strengths by " QUORAL_REFERENCE_VALUES ", " QUORAL_NIST_ASD
        ", Coulomb approximation\nmodel." QUORAL_AXES_F_KK);
}

}  // namespace

void bind_mg_i(py::module_& m) {
    namespace ion = quoral::element::mg_i;
    // The {} stands in the n_K slot, so bind_ion passes over it and this binder adds no n_K.
    // Without it g_K would slide into the n_K slot; it would still register as g_K, since the name
    // travels with the registration.
    bind_ion<ion::STRUCTURE>(
        m,
        {"Mg I data by " QUORAL_REFERENCE_VALUES ", Coulomb approximation model,\n"
         "Van Regemorter model, threshold power-law model, core-resonance model, " QUORAL_NIST_ASD ",\n"
         QUORAL_GNAT_FERLAND ".\n",
         step(def_Lambda_vs_T_doc225, &ion::Lambda_vs_T,
              "Mg I cooling efficiency by " QUORAL_GNAT_FERLAND QUORAL_AXES_LAMBDA_VS_T),
         step(def_mg_i_f_vs_T_KK, &ion::f_vs_T_KK),
         step(def_E_K_doc67, &ion::E_K, "Mg I energies by " QUORAL_REFERENCE_VALUES "." QUORAL_AXES_E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_mg_i_f_KK, &ion::f_KK),
         step(def_sigma_vs_nu_K_doc285, &ion::sigma_vs_nu_K,
              "Mg I photoionization cross sections by " QUORAL_REFERENCE_VALUES ", threshold power-law\nmodel, "
              "core-resonance model." QUORAL_AXES_SIGMA_VS_NU_K),
         {},
         step(def_g_K_doc89, &ion::g_K, "Mg I statistical weights by " QUORAL_REFERENCE_VALUES "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
