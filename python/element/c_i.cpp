// quoral.element.c_i: the shared ion registrations plus C I's own (E_K, f_vs_T_KK, f_KK,
// sigma_vs_nu_K, g_K). The tables hold the stated values, published data where they reach and
// the generator's models for the rest; the citations name both.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "element/sources.hpp"
#include "quoral/element/c_i.hpp"

// Citations, one text per source wherever it is cited: the published data each table's values
// come from, and "model" for the generator's values beyond them; where a title wants a link, it
// is the source's own: the database's address or the papers' DOI.
#define C_I_LEVEL_SOURCE "NIST ASD levels and Rydberg-Ritz model"
#define C_I_LINE_SOURCE "NIST ASD lines and LS model"
#define C_I_COLLISION_SOURCE "Johnson et al. (1987) and Van Regemorter model"
#define C_I_CROSS_SECTION_SOURCE "Verner et al. (1996) and Lightweaver tables"
#define C_I_CROSS_SECTION_ADDRESS QUORAL_VERNER_FIT_ADDRESS ", " QUORAL_LIGHTWEAVER_ADDRESS

namespace {

using namespace quoral_binding;

void def_c_i_f_vs_T_KK(py::module_& m, const std::vector<std::vector<Eigen::Matrix2Xd>> (*f)()) {
    def(m, "f_vs_T_KK", f,
        "C I effective collision strengths by Johnson et al. (1987), Pequignot & Aldrovandi (1976),\n"
        "Van Regemorter model scaled on Anderson et al. (2000)." QUORAL_AXES_F_VS_T_KK);
}
void def_c_i_E_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    def(m, "E_K", f, "C I energies by " C_I_LEVEL_SOURCE "." QUORAL_AXES_E_K);
}
void def_c_i_f_KK(py::module_& m, const Eigen::MatrixXd (*f)()) {
    def(m, "f_KK", f, "C I oscillator strengths by " C_I_LINE_SOURCE "." QUORAL_AXES_F_KK);
}
void def_c_i_sigma_vs_nu_K(py::module_& m, const std::vector<Eigen::Matrix2Xd> (*f)()) {
    // The title ends without a period, on the sources' links.
    def(m, "sigma_vs_nu_K", f,
        "C I photoionization cross sections by " C_I_LEVEL_SOURCE ", " C_I_CROSS_SECTION_SOURCE
        "\n(" C_I_CROSS_SECTION_ADDRESS ")" QUORAL_AXES_SIGMA_VS_NU_K);
}
void def_c_i_g_K(py::module_& m, const Eigen::VectorXd (*f)()) {
    def(m, "g_K", f, "C I statistical weights by " C_I_LEVEL_SOURCE "." QUORAL_AXES_G_K);
}

}  // namespace

void bind_c_i(py::module_& m) {
    namespace ion = quoral::element::c_i;
    bind_ion<ion::STRUCTURE>(
        m,
        {"C I data by " C_I_LEVEL_SOURCE ", " C_I_LINE_SOURCE ", " C_I_COLLISION_SOURCE ", " QUORAL_NIST_ASD
         "\n(" QUORAL_NIST_ADDRESS "), " C_I_CROSS_SECTION_SOURCE "\n(" C_I_CROSS_SECTION_ADDRESS
         "), " QUORAL_GNAT_FERLAND_SHORT "\n(" QUORAL_GNAT_FERLAND_ADDRESS ").\n",
         step(def_Lambda_vs_T_doc224, &ion::Lambda_vs_T,
              "C I cooling efficiency by " QUORAL_GNAT_FERLAND_SHORT "(" QUORAL_GNAT_FERLAND_ADDRESS ")" QUORAL_AXES_LAMBDA_VS_T),
         step(def_c_i_f_vs_T_KK, &ion::f_vs_T_KK),
         step(def_c_i_E_K, &ion::E_K),
         scalars(&ion::i, &ion::Z, &ion::M, &ion::I, &ion::A_H_sun),
         step(def_c_i_f_KK, &ion::f_KK),
         step(def_c_i_sigma_vs_nu_K, &ion::sigma_vs_nu_K),
         {},
         step(def_c_i_g_K, &ion::g_K)},
        ion::data::structure_names);
}
