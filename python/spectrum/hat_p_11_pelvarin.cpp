/*
 * Registers the HAT-P-11 spectrum's module text and table functions through def_spectrum.
 */
#include "binders.hpp"

#include "quoral/spectrum/hat_p_11_pelvarin.hpp"
#include "spectrum/registration.hpp"

void bind_hat_p_11_pelvarin(py::module_& m) {
    namespace s = quoral::spectrum::hat_p_11_pelvarin;
    const char* title = "HAT-P-11 spectrum by Pelvarin et al. and model.";
    // The two band totals leave out 912 to 1000 A, and 10830 A lies outside both; its figure is
    // per A, not a total.
    const char* notes = "\n"
        "Total energy below 912 A is 15 erg/cm^2/s at R=1 a.u.\n"
        "Flya=6.5 erg/cm^2/s at R=1 a.u.\n"
        "Total energy between 1000 and 3000 A is 950 erg/cm^2/s at R=1 a.u.\n"
        "Flux at 10830 is 20 erg/cm^2/s/A  at R=1 a.u.\n";
    quoral::python::def_spectrum(m, title, std::string(title) + notes, &s::E_q_lambda_vs_lambda, &s::F_lambda_vs_lambda);
}
