/*
 * Exposes the Maxwell-Boltzmann velocity distribution to Python as one array function.
 */
#include "binders.hpp"

#include "quoral/math/maxwell_boltzmann_distribution.hpp"

// No leaf docstring.
void bind_maxwell_boltzmann_distribution(py::module_& m) {
    // Argument 0, v_X, sets the result size, although T_X carries the X suffix too.
    def(m, "P_v_X", &quoral::math::maxwell_boltzmann_distribution::P_v_X, shape::entries_of<0>{},
        "Maxwell-Boltzmann velocity distribution.\n\n:param v_X: Velocities.\n:param T_X: Temperatures.\n:param m: Mass.\n:return: Distribution.\n",
        py::arg("v_X"), py::arg("T_X"), py::arg("m"));
}
