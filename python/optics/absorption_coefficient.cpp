/*
 * Binds the line absorption coefficient for one number density and for an array of densities. Both
 * functions take the same six inputs in the same order, and differ in the first argument and in
 * the shape of the result.
 */
#include "binders.hpp"

#include "quoral/optics/absorption_coefficient.hpp"

void bind_absorption_coefficient(py::module_& m) {
    namespace k = quoral::optics::absorption_coefficient;
    // m is the leaf submodule that init_module has just created, so this text becomes that
    // submodule's docstring.
    m.doc() = "Absorption coefficient.\n";
    // Argument 5, counted from zero, is H_E, so a single density gives one coefficient per Voigt
    // function entry.
    def(m, "alpha_nu_E", &k::alpha_nu_E, shape::entries_of<5>{},
        "Absorption coefficients.\n\n:param n: Element number density in cm-3.\n"
        ":param g_j: Statistical weight of level j in 1.\n:param g_i: Statistical weight of level i in 1.\n"
        ":param nu_ij: Frequency in s-1.\n:param A_ji: Spontaneous emission rate in s-1.\n"
        ":param H_E: Voigt function in s.\n:return: Absorption coefficients in au-1.\n",
        py::arg("n"), py::arg("g_j"), py::arg("g_i"), py::arg("nu_ij"), py::arg("A_ji"), py::arg("H_E"));
    // The result combines arguments 0 and 5: 4 densities in n_X and 100 entries in H_E give a 4 by
    // 100 matrix.
    def(m, "alpha_nu_XE", &k::alpha_nu_XE, shape::outer_of<0, 5>{},
        "Absorption coefficients.\n\n:param n_X: Element number densities in cm-3.\n"
        ":param g_j: Statistical weight of level j in 1.\n:param g_i: Statistical weight of level i in 1.\n"
        ":param nu_ij: Frequency in s-1.\n:param A_ji: Spontaneous emission rate in s-1.\n"
        ":param H_E: Voigt function in s.\n:return: Absorption coefficients in au-1.\n",
        py::arg("n_X"), py::arg("g_j"), py::arg("g_i"), py::arg("nu_ij"), py::arg("A_ji"), py::arg("H_E"));
}
