/*
 * Exposes the Tasitsiomi approximation of the Voigt function to Python.
 */
#include "binders.hpp"

#include "quoral/math/voigt_function_tasitsiomi.hpp"

// No leaf docstring.
void bind_voigt_function_tasitsiomi(py::module_& m) {
    // Sized by u_X; unlike H_X in voigt_function, it takes no number of integration points.
    def(m, "H_X", &quoral::math::voigt_function_tasitsiomi::H_X, shape::entries_of<0>{},
        "Voigt function Tasitsiomi approximation.\n\n:param u_X: u points.\n:param a: Normalized scaled parameter.\n:return: Distribution.\n",
        py::arg("u_X"), py::arg("a"));
}
