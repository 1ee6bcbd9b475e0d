/*
 * Exposes to Python the rates at which a radiation spectrum ionizes atoms, from cross sections
 * tabulated against frequency and a spectrum tabulated against wavelength. The forms cover one
 * level, the levels of one element, a list of elements, and that list at many points. Optical
 * depth is one number per call, except in the last form, which takes it per point.
 */
#include "binders.hpp"

#include "quoral/transition/photoionization.hpp"

// The part every form's docstring shares: the cross-section and spectrum tables. A macro, so
// that each docstring stays one string literal.
#define TABLES                                                                                  \
    "Axis 0: Bivariate data (row). Row 0: Frequency in s-1. Row 1: Cross section\n"             \
    "in cm2.\n"                                                                                 \
    "Axis 1: Bivariate pair index (column).\n"                                                  \
    "Must be sorted in ascending order over energies of the source element.\n"                  \
    ":param F_lambda_vs_lambda: Spectrum.\n"                                                    \
    "Axis 0: Bivariate data (row). Row 0: Wavelength in nm. Row 1: Spectral\n"                  \
    "irradiance in W m-2 nm-1.\n"                                                               \
    "Axis 1: Bivariate pair index (column).\n"

void bind_photoionization(py::module_& m) {
    namespace k = quoral::transition::photoionization;
    // The list arguments are read in place (see quoral::binding::Held).
    using Ts = quoral::binding::TableList;
    using Tss = std::vector<Ts>;
    m.doc() = "Photoionization transition.\n";
    // The two tables run in opposite directions: by wavelength = c / frequency, 3e15 s-1 is about
    // 100 nm and 6e15 s-1 about 50 nm, so ascending frequency means descending wavelength.
    def(m, "R_ik", &k::R_ik,
        "Photoionization transition rate.\n"
        "\n"
        ":param sigma_vs_nu: Photoionization cross section.\n"
        TABLES
        ":param tau: Optical depth in 1.\n"
        ":return: Transition rate in s-1.\n",
        py::arg("sigma_vs_nu"), py::arg("F_lambda_vs_lambda"), py::arg("tau"));
    // The 0 matches the place of sigma_vs_nu_K, where one table per level stands; the spectrum and
    // tau are common to these levels.
    def(m, "R_K", &k::R_K<Ts>, shape::entries_of<0>{},
        "Photoionization transition rates.\n"
        "\n"
        ":param sigma_vs_nu_K: Photoionization cross sections.\n"
        TABLES
        ":param tau: Optical depth in 1.\n"
        ":return: Transition rate in s-1.\n",
        py::arg("sigma_vs_nu_K"), py::arg("F_lambda_vs_lambda"), py::arg("tau"));
    // Tss is the sole list type, as no other argument runs over elements or levels. It adds an
    // element index in front of the level index.
    def(m, "R_ZK", &k::R_ZK<Tss>, [](const auto&... a) { return k::R_ZK_shape<Tss>(a...); },
        "Photoionization transition rates.\n"
        "\n"
        ":param sigma_vs_nu_ZK: Photoionization cross sections.\n"
        TABLES
        ":param tau: Optical depth in 1.\n"
        ":return: Transition rate in s-1.\n",
        py::arg("sigma_vs_nu_ZK"), py::arg("F_lambda_vs_lambda"), py::arg("tau"));
    // x_X comes first, so the cross sections move to place 1 here, and positional callers cannot
    // simply switch over from R_ZK.
    def(m, "R_XZK", &k::R_XZK<Tss>, [](const auto&... a) { return k::R_XZK_shape<Tss>(a...); },
        "Photoionization transition rates.\n"
        "\n"
        ":param x_X: Any vector with shape corresponding to spatial points.\n"
        ":param sigma_vs_nu_ZK: Photoionization cross sections in cm2.\n"
        TABLES
        ":param tau_X: Optical depth in 1.\n"
        ":return: Transition rate in s-1.\n",
        py::arg("x_X"), py::arg("sigma_vs_nu_ZK"), py::arg("F_lambda_vs_lambda"), py::arg("tau_X"));
}

#undef TABLES
