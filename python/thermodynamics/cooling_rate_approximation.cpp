/*
 * Exposes to Python a cooling rate computed from a tabulated efficiency, with temperatures and
 * densities given per point.
 */
#include "binders.hpp"

#include "quoral/thermodynamics/cooling_rate_approximation.hpp"

void bind_cooling_rate_approximation(py::module_& m) {
    namespace k = quoral::thermodynamics::cooling_rate_approximation;
    m.doc() = "Cooling rate approximation.\n";
    // Index 1 matches T_X, not argument 0, because the first argument is the efficiency table and
    // has no axis of points.
    def(m, "L_X", &k::L_X, shape::entries_of<1>{},
        "Cooling rate approximation.\n\n:param Lambda_vs_T: Cooling efficiency.\nAxis 0: Bivariate data (row).\n"
        "  0: Temperature in K.\n  1: Cooling efficiency in erg s-1 cm3.\nAxis 1: Bivariate pair index (column).\n"
        ":param T_X: Temperatures in K.\n:param N_e_X: Electron number densities in cm-3.\n"
        ":param N_A_X: Element number densities in cm-3.\n:return: Cooling rates in erg s-1 cm-3.\n",
        py::arg("Lambda_vs_T"), py::arg("T_X"), py::arg("N_e_X"), py::arg("N_A_X"));
}
