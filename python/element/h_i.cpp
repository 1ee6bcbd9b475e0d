// quoral.element.h_i: its oscillator strengths as two submodules, one per line profile.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/h_i.hpp"

namespace {

// H I has no f_KK of its own: one table per line profile, each in a submodule.
void def_h_i_f_KK(py::module_& m) {
    namespace ion = quoral::element::h_i;
    // Hangs a child module on m, so Python reaches this table as
    // oscillator_strengths_doppler.f_KK().
    def(m.def_submodule("oscillator_strengths_doppler"), "f_KK", &ion::oscillator_strengths_doppler::f_KK,
        "H I oscillator strengths (Doppler profile) by " QUORAL_H_LEVEL_SOURCE "." QUORAL_AXES_F_KK);
    // The name f_KK can be used again because this is a separate submodule; in one module, two
    // functions without arguments could not be told apart by a call.
    def(m.def_submodule("oscillator_strengths_stark"), "f_KK", &ion::oscillator_strengths_stark::f_KK,
        "H I oscillator strengths (Stark profile) by " QUORAL_H_LEVEL_SOURCE "." QUORAL_AXES_F_KK);
}

void def_h_i_f_vs_T_KK(py::module_& m, const std::vector<std::vector<Eigen::Matrix2Xd>> (*f)()) {
    def(m, "f_vs_T_KK", f,
        "H I effective collision strengths by " QUORAL_H_LEVEL_SOURCE ", " QUORAL_H_COLLISION_SOURCE
        "." QUORAL_AXES_F_VS_T_KK);
}

}  // namespace

void bind_h_i(py::module_& m) {
    namespace ion = quoral::element::h_i;
    using namespace quoral_binding;
    // def_h_i_f_KK needs no step() around it, as it already takes just the module and converts to
    // a Step. The {} after it is an empty sigma_vs_nu_K step, which bind_ion skips; it keeps n_K
    // and g_K in their own slots.
    bind_ion<ion::STRUCTURE>(
        m,
        {"H I data by " QUORAL_H_LEVEL_SOURCE ", " QUORAL_H_COLLISION_SOURCE ", NIST\n(" QUORAL_NIST_ADDRESS ").\n",
         step(def_Lambda_vs_T_doc224, &ion::Lambda_vs_T,
              "H I cooling efficiency by " QUORAL_GNAT_FERLAND_SHORT "(" QUORAL_GNAT_FERLAND_ADDRESS ")" QUORAL_AXES_LAMBDA_VS_T),
         step(def_h_i_f_vs_T_KK, &ion::f_vs_T_KK),
         step(def_E_K_doc68, &ion::E_K, "H I energies by " QUORAL_H_LEVEL_SOURCE "." QUORAL_AXES_E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         def_h_i_f_KK,
         {},
         step(def_n_K_doc102, &ion::n_K, "H I principal quantum numbers by " QUORAL_H_LEVEL_SOURCE "." QUORAL_AXES_N_K),
         step(def_g_K_doc90, &ion::g_K, "H I statistical weights by " QUORAL_H_LEVEL_SOURCE "." QUORAL_AXES_G_K)},
        ion::data::structure_names);
}
