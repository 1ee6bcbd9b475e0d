// The registration every spectrum leaf shares: the submodule docstring, then the photon table,
// then the energy table, each a function of no arguments.
#pragma once

#include "binders.hpp"

#include <string>

namespace quoral::python {

inline constexpr const char* photon_axes =
    "\n\n- Axis 0: Bivariate data (row).\n  - 0: Wavelength in A.\n  - 1: Spectral irradiance in s-1 cm-2 A-1.\n"
    "- Axis 1: Bivariate pair index (column).\n";
inline constexpr const char* energy_axes =
    "\n\n- Axis 0: Bivariate data (row).\n  - 0: Wavelength in nm.\n  - 1: Spectral irradiance in W m-2 nm-1.\n"
    "- Axis 1: Bivariate pair index (column).\n";

// `title` names the star and the sources; `module_doc` is the title followed by the notes on the
// spectrum (energy totals), as the leaf's docstring.
template <typename Table>
void def_spectrum(py::module_& m, const std::string& title, const std::string& module_doc, Table (*E_q)(),
                  Table (*F)()) {
    m.doc() = module_doc;
    def(m, "E_q_lambda_vs_lambda", E_q, (title + photon_axes).c_str());
    def(m, "F_lambda_vs_lambda", F, (title + energy_axes).c_str());
}

}  // namespace quoral::python
