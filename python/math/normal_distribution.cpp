/*
 * Exposes the normal density to Python as one function over an array of points.
 */
#include "binders.hpp"

#include "quoral/math/normal_distribution.hpp"

// No leaf docstring.
void bind_normal_distribution(py::module_& m) {
    // One result entry per x_X entry; x_0 and sigma leave the size alone.
    def(m, "P_X", &quoral::math::normal_distribution::P_X, shape::entries_of<0>{},
        "Normal distribution.\n\n:param x_X: x points.\n:param x_0: Center.\n:param sigma: Standard deviation.\n:return: Distribution.\n",
        py::arg("x_X"), py::arg("x_0"), py::arg("sigma"));
}
