// quoral.element.c_i: the shared ion registrations plus C I's own (E_K, f_vs_T_KK, f_KK,
// sigma_vs_nu_K, g_K). The tables are the generator's models anchored on the stated values, and
// the citations say so.
#include "binders.hpp"

#include "element/ion_registration.hpp"
#include "quoral/element/c_i.hpp"

// Citations, one text per source wherever it is cited. The values beyond the stated reference
// values are the generator's models; where a title wants a link, it points at the generator's
// source of those values.
#define C_I_LEVEL_SOURCE "LS-coupling level model"
#define C_I_REFERENCE_SOURCE "reference values"
#define C_I_REFERENCE_ADDRESS "datagen/inputs/c_i_levels.txt"
#define C_I_CROSS_SECTION_SOURCE "resonance model"
#define C_I_CROSS_SECTION_ADDRESS "datagen/lib/photoionization.py"
#define C_I_COOLING_SOURCE "monotone-cubic model"
#define C_I_COOLING_ADDRESS "datagen/lib/cooling.py"

namespace {

namespace ci = quoral::element::c_i;

using PairTables = const std::vector<std::vector<Eigen::Matrix2Xd>>;

// C I's own registration of its effective collision strengths.
void def_c_i_f_vs_T_KK(py::module_& m, PairTables (&f)()) {
    m.def("f_vs_T_KK", &f, nogil,
          "C I effective collision strengths by Van Regemorter model, power-law model,\n"
          "threshold model.\n"
          "\n"
          "- Axis 0: Initial term (i-index).\n"
          "- Axis 1: Final term (j-index).\n"
          "- Axis 2: Bivariate data (row).\n"
          "  - Row 0: Temperature in K.\n"
          "  - Row 1: Effective collision strength in 1.\n"
          "- Axis 3: Bivariate pair index (column).\n");
}

}  // namespace

void bind_c_i(py::module_& m) {
    using namespace quoral_binding;
    m.doc() = "C I data by " C_I_LEVEL_SOURCE ", Kramers model, Van Regemorter model, " C_I_REFERENCE_SOURCE
              "\n(" C_I_REFERENCE_ADDRESS "), " C_I_CROSS_SECTION_SOURCE "\n(" C_I_CROSS_SECTION_ADDRESS
              "), " C_I_COOLING_SOURCE "\n(" C_I_COOLING_ADDRESS ").\n";
    def_Lambda_vs_T_doc224(m, &ci::Lambda_vs_T,
                           "C I cooling efficiency by " C_I_COOLING_SOURCE "(" C_I_COOLING_ADDRESS ").\n"
                           "\n"
                           "- Axis 0: Bivariate data (row).\n"
                           "  - 0: Temperature in K.\n"
                           "  - 1: Cooling efficiency in erg s-1 cm3.\n"
                           "- Axis 1: Bivariate pair index (column).\n");
    def_c_i_f_vs_T_KK(m, ci::f_vs_T_KK);
    m.def("E_K", &ci::E_K, nogil,
          "C I energies by " C_I_LEVEL_SOURCE ".\n"
          "\n"
          "- Axis 0: Term.\n"
          "  - Energy in eV.\n");
    def_i(m, &ci::i);
    def_Z(m, &ci::Z);
    def_M(m, &ci::M);
    def_I(m, &ci::I);
    def_A_H_sun(m, &ci::A_H_sun);
    m.def("f_KK", &ci::f_KK, nogil,
          "C I oscillator strengths by Kramers model.\n"
          "\n"
          "- Axis 0: Initial term (i-index).\n"
          "- Axis 1: Final term (j-index).\n"
          "  - Oscillator strength in 1.\n");
    m.def("sigma_vs_nu_K", &ci::sigma_vs_nu_K, nogil,
          "C I photoionization cross sections by " C_I_LEVEL_SOURCE ", " C_I_CROSS_SECTION_SOURCE "\n("
          C_I_CROSS_SECTION_ADDRESS ")\n"
          "\n"
          "- Axis 0: Initial term (i-index).\n"
          "- Axis 1: Bivariate data (row)\n"
          "  - Row 0: Frequency in s-1.\n"
          "  - Row 1: Cross section in cm2.\n"
          "- Axis 2: Bivariate pair index (column).\n");
    m.def("g_K", &ci::g_K, nogil,
          "C I statistical weights by " C_I_LEVEL_SOURCE ".\n"
          "\n"
          "- Axis 0: Term.\n"
          "  - Statistical weight in 1.\n");
    def_structure<ci::STRUCTURE>(m, quoral::element::c_i::detail::structure_names);
}
