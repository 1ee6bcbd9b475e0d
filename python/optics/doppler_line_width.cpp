/*
 * Exposes the Doppler width of a spectral line to Python, computed over an array of temperatures.
 */
#include "binders.hpp"

#include "quoral/optics/doppler_line_width.hpp"

void bind_doppler_line_width(py::module_& m) {
    namespace k = quoral::optics::doppler_line_width;
    m.doc() = "Doppler line width.\n";
    // One width per temperature in T_X; the mass and line frequency are shared by all of them.
    def(m, "Delta_nu_D_X", &k::Delta_nu_D_X, shape::entries_of<0>{},
        "Doppler line widths.\n\n:param T_X: Temperatures in K.\n:param m_i: Mass in Da.\n"
        ":param nu_ij: Line center frequency in s-1.\n:return: Line width in s-1.\n",
        py::arg("T_X"), py::arg("m_i"), py::arg("nu_ij"));
}
