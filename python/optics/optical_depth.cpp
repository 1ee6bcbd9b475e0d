/*
 * Binds optical depth along a path, for one set of absorption coefficients and for a matrix of
 * them.
 */
#include "binders.hpp"

#include "quoral/optics/optical_depth.hpp"

void bind_optical_depth(py::module_& m) {
    namespace k = quoral::optics::optical_depth;
    m.doc() = "Optical depth.\n";
    // Integrates over the whole path to a single value, so it needs no shape.
    def(m, "tau", &k::tau,
        "Optical depth.\n\n:param x_X: Coordinates (positive, over single axis in ascending order) in au.\n"
        ":param alpha_nu_X: Absorption coefficients in au-1.\n:return: Optical depth in 1.\n",
        py::arg("x_X"), py::arg("alpha_nu_X"));
    // One depth per column of argument 1: a 50 by 200 alpha_nu_XE gives 200 depths, and x_X then
    // holds the 50 coordinates.
    def(m, "tau_E", &k::tau_E, shape::columns_of<1>{},
        "Optical depth.\n\n:param x_X: Coordinates (positive, over single axis in ascending order) in au.\n"
        ":param alpha_nu_XE: Absorption coefficients in au-1.\n:return: Optical depth in 1.\n",
        py::arg("x_X"), py::arg("alpha_nu_XE"));
}
