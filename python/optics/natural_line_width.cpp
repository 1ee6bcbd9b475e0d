/*
 * Exposes the natural (Lorentz) width of a spectral line to Python.
 */
#include "binders.hpp"

#include "quoral/optics/natural_line_width.hpp"

void bind_natural_line_width(py::module_& m) {
    namespace k = quoral::optics::natural_line_width;
    m.doc() = "Natural line width.\n";
    // One emission rate gives one width, so no result shape is passed.
    def(m, "Delta_nu_L", &k::Delta_nu_L,
        "Natural (Lorentz) line width.\n\n:param A_ji: Spontaneous emission rate in s-1.\n:return: Line width in s-1.\n",
        py::arg("A_ji"));
}
