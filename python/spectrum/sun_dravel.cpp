/*
 * Registers the Dravel solar spectrum's docstrings and two tables through def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/sun_dravel.hpp"
#include "spectrum/registration.hpp"

void bind_sun_dravel(py::module_& m) {
    namespace s = quoral::spectrum::sun_dravel;
    const char* title = "Solar EUV spectrum by Dravel et al. and model.";
    // The 0.4 for 912 to 1100 A is part of the 8.6 for 912 to 1550 A, so the two must not be
    // added; 1100 to 1550 A holds 8.2.
    const char* notes = "\n"
        "tabulated spectra photons/s/cm^2/Angtrem\n"
        "very low activity\n"
        "Total energy from 4 A to 912 A is 2.164 erg/cm^2/s at R=1 a.u.\n"
        "Total energy from 912 A to 1100 A (Carbon ionization) is\n"
        "0.4 erg/cm^2/s at R=1 a.u.\n"
        "Total energy from 912 A to 1550 A (Si and Fe ionization) is\n"
        "8.6 erg/cm^2/s at R=1 a.u.\n"
        "Hydrogen ionization time at R=0.05 a.u. is 5.78 hours.\n";
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
