/*
 * Registers the KELT-9 spectrum's docstrings and two tables through def_spectrum.
 */
#include "binders.hpp"

#include <cstring>
#include "quoral/spectrum/kelt_9_velmora.hpp"
#include "spectrum/registration.hpp"

void bind_kelt_9_velmora(py::module_& m) {
    namespace s = quoral::spectrum::kelt_9_velmora;
    // Must not be empty, as strlen(title) - 1 would wrap around. The two table docstrings get the
    // title whole.
    const char* title = "KELT-9 XUV spectrum by Velmora (private communication) and model.";
    const char* notes = "\n"
        "Total energy below 912 A is 4.47 erg/cm^2 at R=1 a.u.\n"
        "Total energy at 1000-3000 A is 1.6e7 erg/cm^2 at R=1 a.u.\n";
    // this leaf's docstring drops the title's final stop
    quoral::python::def_spectrum(m, title, std::string(title, std::strlen(title) - 1) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
