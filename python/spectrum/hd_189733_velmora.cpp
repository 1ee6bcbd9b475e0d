/*
 * Registers the HD 189733 spectrum's docstrings and two tables through def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/hd_189733_velmora.hpp"
#include "spectrum/registration.hpp"

void bind_hd_189733_velmora(py::module_& m) {
    namespace s = quoral::spectrum::hd_189733_velmora;
    const char* title = "HD 189733 XUV spectrum by Velmora (private communication) and model.";
    // The leading newline puts the totals below the title, since both are joined into one module
    // docstring.
    const char* notes = "\n"
        "Total energy in XUV is 25.2 erg/cm^2/s at R=1 a.u.\n"
        "In VUV 1072 erg/cm^2/s at R=1 a.u.\n";
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
