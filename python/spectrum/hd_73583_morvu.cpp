/*
 * Registers the HD 73583 spectrum's docstrings and two tables through def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/hd_73583_morvu.hpp"
#include "spectrum/registration.hpp"

void bind_hd_73583_morvu(py::module_& m) {
    namespace s = quoral::spectrum::hd_73583_morvu;
    const char* title = "HD 73583 spectrum by Morvu et al. and model.";
    // The first two bands meet at 912 A, so the total up to 3000 A is 16 + 332 = 348 erg/cm^2/s.
    const char* notes = "\n"
        "Total energy below 912 A is 16 erg/cm^2/s at R=1 a.u.\n"
        "Flya=18.3 erg/cm^2/s at R=1 a.u.\n"
        "Total energy between 912 and 3000 A should be 332 erg/cm^2/s at R=1 a.u.\n"
        "Flux at 10830 is 14 erg/cm^2/s/A\n";
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
