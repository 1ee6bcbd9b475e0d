/*
 * Registers the HD 85512 spectrum's docstrings and two tables through def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/hd_85512_muscles.hpp"
#include "spectrum/registration.hpp"

void bind_hd_85512_muscles(py::module_& m) {
    namespace s = quoral::spectrum::hd_85512_muscles;
    const char* title = "HD 85512 spectrum by MUSCLES survey.";
    // This binder applies no factor to the tables; the division is advice to the user, and 107 /
    // 35 gives about 3.06.
    const char* notes = "\n"
        "K6 star, Total energy below 912 A is 107 erg/cm^2/s at R=1 a.u.\n"
        "should be divided by 35 (!) fo Fxuv=3.05 erg/cm^2/s at R=1 a.u.\n"
        "Rescaled to Fxuv=3.05 the spectra has Fvuv=61 erg/cm^2/s and\n"
        "Flya=6.4 erg/cm^2/s\n";
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
