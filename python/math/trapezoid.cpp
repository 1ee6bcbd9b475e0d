/*
 * Binds trapezoidal integration in two forms, which differ in how the sample spacing is given.
 */
#include "binders.hpp"

#include "quoral/math/trapezoid.hpp"

// No leaf docstring.
void bind_trapezoid(py::module_& m) {
    // Takes one spacing for all intervals and returns a single value, so no shape is passed.
    def(m, "F_dx", &quoral::math::trapezoid::F_dx,
        "Trapezoidal integration.\n\n:param y_X: Input array.\n:param dx: Spacing between sample points.\n:return: Definite integral.\n",
        py::arg("y_X"), py::arg("dx"));
    // Takes the sample points themselves, which allows uneven spacing.
    def(m, "F", &quoral::math::trapezoid::F,
        "Trapezoidal integration.\n\n:param y_X: Input array.\n:param x_X: Sample points corresponding to y values.\n:return: Definite integral.\n",
        py::arg("y_X"), py::arg("x_X"));
}
