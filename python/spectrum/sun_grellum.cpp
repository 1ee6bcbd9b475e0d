/*
 * Registers the Grellum solar spectrum's docstrings and two tables through def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/sun_grellum.hpp"
#include "spectrum/registration.hpp"

void bind_sun_grellum(py::module_& m) {
    namespace s = quoral::spectrum::sun_grellum;
    const char* title = "Solar XUV 9 spectrum by Grellum et al. and model.";
    // By the inverse square law the flux at 0.05 a.u. is 400 times that at 1 a.u., so 3.7 hours
    // becomes about 1480 hours there.
    const char* notes = "\n"
        "tabulated spectra photons/s/cm^2/dlambda.\n"
        "F(10.7)=148\n"
        "Total energy is 4.466 erg/cm^2/s at R=1 a.u.\n"
        "Hydrogen ionization time at R=0.05 a.u. is 3.7 hours\n";
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
