/*
 * Exposes the numerically integrated Voigt function to Python as one array function.
 */
#include "binders.hpp"

#include "quoral/math/voigt_function.hpp"

// No leaf docstring.
void bind_voigt_function(py::module_& m) {
    // Y may be omitted and is then 1000; it does not change the result size, which follows u_X.
    def(m, "H_X", &quoral::math::voigt_function::H_X, shape::entries_of<0>{},
        "Voigt function.\n\n:param u_X: u points.\n:param a: Normalized scaled parameter.\n:param Y: Number of integration points.\n:return: Distribution.\n",
        py::arg("u_X"), py::arg("a"), py::arg("Y") = 1000);
}
