/*
 * Binds nearest-neighbor lookup in two forms, one for a single point and one for an array of
 * points.
 */
#include "binders.hpp"

#include "quoral/math/interp1d_nearest.hpp"

// No leaf docstring.
void bind_interp1d_nearest(py::module_& m) {
    // No shape argument here, because the result is one value.
    def(m, "f", &quoral::math::interp1d_nearest::f,
        "Nearest-neighbor 1D interpolation.\n\n:param x_Y: x points.\n:param y_Y: y points.\n:param x: x point to interpolate.\n:return: Interpolated y.\n",
        py::arg("x_Y"), py::arg("y_Y"), py::arg("x"));
    // Sized by argument 2, x_X, not by the table: 5 table points and 3 queries give 3 values.
    def(m, "f_X", &quoral::math::interp1d_nearest::f_X, shape::entries_of<2>{},
        "Nearest-neighbor 1D interpolation.\n\n:param x_Y: x points.\n:param y_Y: y points.\n:param x_X: x points to interpolate.\n:return: Interpolated y.\n",
        py::arg("x_Y"), py::arg("y_Y"), py::arg("x_X"));
}
