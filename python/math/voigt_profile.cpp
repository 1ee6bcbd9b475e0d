/*
 * Exposes the Voigt profile, which is built from Voigt function values that the caller supplies.
 */
#include "binders.hpp"

#include "quoral/math/voigt_profile.hpp"

// No leaf docstring.
void bind_voigt_profile(py::module_& m) {
    // The result has one entry per entry of H_E.
    def(m, "V_E", &quoral::math::voigt_profile::V_E, shape::entries_of<0>{},
        "Voigt profile.\n\n:param H_E: Voigt function.\n:param sigma: Standard deviation.\n:return: Distribution.\n",
        py::arg("H_E"), py::arg("sigma"));
}
