/*
 * Registers the HD 209458 spectrum's docstrings and two tables through def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/hd_209458_velmora.hpp"
#include "spectrum/registration.hpp"

void bind_hd_209458_velmora(py::module_& m) {
    namespace s = quoral::spectrum::hd_209458_velmora;
    const char* title = "HD 209458 XUV 9 spectrum by Velmora et al. and model.";
    const char* notes = "\n"
        "Total energy below 912 A is 3 erg/cm^2/s at R=1 a.u.\n"
        "Flya=21 erg/cm^2/s at R=1 a.u.\n"
        "Total energy between 912 and 3000 A should be 50000 erg/cm^2/s at R=1 a.u.\n";
    // Photon table first, energy table second: both pointers share one type, so a swap would
    // compile and attach the wrong units.
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
