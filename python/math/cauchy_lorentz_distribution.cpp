/*
 * Exposes the Cauchy-Lorentz density to Python as a single function evaluated over an array of
 * points.
 */
#include "binders.hpp"

#include "quoral/math/cauchy_lorentz_distribution.hpp"

// No leaf docstring.
void bind_cauchy_lorentz_distribution(py::module_& m) {
    // The result takes its size from argument 0, x_X.
    def(m, "P_X", &quoral::math::cauchy_lorentz_distribution::P_X, shape::entries_of<0>{},
        "Cauchy-Lorentz distribution.\n\n:param x_X: x points.\n:param x_0: Center.\n:param gamma: Scale parameter.\n:return: Distribution.\n",
        py::arg("x_X"), py::arg("x_0"), py::arg("gamma"));
}
