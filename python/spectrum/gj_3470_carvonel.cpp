/*
 * Registers the GJ 3470 spectrum's docstrings and its photon and energy tables through
 * def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/gj_3470_carvonel.hpp"
#include "spectrum/registration.hpp"

void bind_gj_3470_carvonel(py::module_& m) {
    namespace s = quoral::spectrum::gj_3470_carvonel;
    const char* title = "GJ 3470 XUV spectrum by Carvonel et al. and model (<1200 A), Kirro et al. and model (>1200 A).";
    const char* notes = "\n"
        "Total energy below 912 A is 4.91 erg/cm^2 at R=1 a.u.\n";
    // title is wrapped in std::string because two C strings cannot be joined with +.
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
