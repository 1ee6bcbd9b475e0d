/*
 * Registers the GJ 436 spectrum's docstrings and its two tables as Python functions through
 * def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/gj_436_velmora_2.hpp"
#include "spectrum/registration.hpp"

void bind_gj_436_velmora_2(py::module_& m) {
    namespace s = quoral::spectrum::gj_436_velmora_2;
    const char* title = "GJ 436 XUV spectrum by Velmora (private communication) and model.";
    // The rate and the time agree: 1 / 9.5e-6 s^-1 is about 105000 s, or 29.2 hours.
    const char* notes = "\n"
        "Total energy at <912 A is 0.86 erg/cm^2/s at R=1 a.u.\n"
        "Total energy at 1000-3000 A is 2.72 erg/cm^2/s at R=1 a.u.\n"
        "Hydrogen ionization rate at GJ436b orbit 9.5e-6 s^-1 (29.2 hours)";
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
