// Registrations shared by the ion modules. Operations that share a Python name and a function
// type differ only in name; each is one function reached under the names the ion binders use.
#pragma once

#include "binders.hpp"

#include <cstddef>
#include <functional>

namespace quoral_binding {

using Matrix2x189 = Eigen::Matrix<double, 2, 189>;
using Empty2 = Eigen::Matrix<double, 2, 0>;

inline py::module_& def_i(py::module_& m, double (*f)()) {
    def(m, "i", f, "State of ionization in 1.");
    return m;
}
inline py::module_& def_Z(py::module_& m, double (*f)()) {
    def(m, "Z", f, "Atomic number in 1.");
    return m;
}
inline py::module_& def_M(py::module_& m, double (*f)()) {
    def(m, "M", f, "Mass number in 1 (mass in Da).");
    return m;
}
inline py::module_& def_I(py::module_& m, double (*f)()) {
    def(m, "I", f, "Ionization energy in eV.");
    return m;
}
inline py::module_& def_A_H_sun(py::module_& m, double (*f)()) {
    def(m, "A_H_sun", f, "Element solar abundance relative to H.");
    return m;
}

// The five scalar attributes, in the order every ion registers them.
inline py::module_& def_scalars(py::module_& m, double (*i)(), double (*Z)(), double (*M)(), double (*I)(),
                                double (*A_H_sun)()) {
    def_i(m, i);
    def_Z(m, Z);
    def_M(m, M);
    def_I(m, I);
    return def_A_H_sun(m, A_H_sun);
}

// A zero-argument data function under `name` with a passed docstring.
template <const char* Name, typename Result>
py::module_& def_data(py::module_& m, Result (*f)(), const char* doc) {
    def(m, Name, f, doc);
    return m;
}

namespace names {
inline constexpr char Lambda_vs_T[] = "Lambda_vs_T";
inline constexpr char f_vs_T_KK[] = "f_vs_T_KK";
inline constexpr char E_K[] = "E_K";
inline constexpr char f_KK[] = "f_KK";
inline constexpr char sigma_vs_nu_K[] = "sigma_vs_nu_K";
inline constexpr char n_K[] = "n_K";
inline constexpr char g_K[] = "g_K";
}  // namespace names

inline constexpr auto def_Lambda_vs_T_doc224 = &def_data<names::Lambda_vs_T, Matrix2x189>;
inline constexpr auto def_Lambda_vs_T_doc225 = &def_data<names::Lambda_vs_T, Matrix2x189>;
inline constexpr auto def_Lambda_vs_T_doc226 = &def_data<names::Lambda_vs_T, Matrix2x189>;
inline constexpr auto def_Lambda_vs_T_doc227 = &def_data<names::Lambda_vs_T, Matrix2x189>;
inline constexpr auto def_f_vs_T_KK_doc251 = &def_data<names::f_vs_T_KK, const std::vector<std::vector<Empty2>>>;
inline constexpr auto def_f_vs_T_KK_doc253 = &def_data<names::f_vs_T_KK, const std::vector<std::vector<Empty2>>>;
inline constexpr auto def_E_K_doc111 = &def_data<names::E_K, const Eigen::VectorXd>;
inline constexpr auto def_E_K_doc113 = &def_data<names::E_K, const Eigen::VectorXd>;
inline constexpr auto def_E_K_doc68 = &def_data<names::E_K, const Eigen::VectorXd>;
inline constexpr auto def_E_K_doc67 = &def_data<names::E_K, const Eigen::VectorXd>;
inline constexpr auto def_f_KK_doc124 = &def_data<names::f_KK, const Eigen::MatrixXd>;
inline constexpr auto def_f_KK_doc126 = &def_data<names::f_KK, const Eigen::MatrixXd>;
inline constexpr auto def_sigma_vs_nu_K_doc206 = &def_data<names::sigma_vs_nu_K, const std::vector<Empty2>>;
inline constexpr auto def_sigma_vs_nu_K_doc207 = &def_data<names::sigma_vs_nu_K, const std::vector<Empty2>>;
inline constexpr auto def_sigma_vs_nu_K_doc208 = &def_data<names::sigma_vs_nu_K, const std::vector<Empty2>>;
inline constexpr auto def_sigma_vs_nu_K_doc285 = &def_data<names::sigma_vs_nu_K, const std::vector<Eigen::Matrix2Xd>>;
inline constexpr auto def_sigma_vs_nu_K_doc286 = &def_data<names::sigma_vs_nu_K, const std::vector<Eigen::Matrix2Xd>>;
inline constexpr auto def_n_K_doc144 = &def_data<names::n_K, const Eigen::VectorXd>;
inline constexpr auto def_n_K_doc102 = &def_data<names::n_K, const Eigen::VectorXd>;
inline constexpr auto def_n_K_doc103 = &def_data<names::n_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc133 = &def_data<names::g_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc90 = &def_data<names::g_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc135 = &def_data<names::g_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc89 = &def_data<names::g_K, const Eigen::VectorXd>;
inline constexpr auto def_g_K_doc91 = &def_data<names::g_K, const Eigen::VectorXd>;

// Everything of a data function's docstring after its title: the same in every ion module.
#define QUORAL_AXES_LAMBDA_VS_T                                                                   \
    ".\n\n- Axis 0: Bivariate data (row).\n  - 0: Temperature in K.\n  - 1: Cooling efficiency in erg s-1 cm3.\n" \
    "- Axis 1: Bivariate pair index (column).\n"
#define QUORAL_AXES_F_VS_T_KK                                                                     \
    "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n- Axis 2: Bivariate data (row).\n" \
    "  - Row 0: Temperature in K.\n  - Row 1: Effective collision strength in 1.\n"                \
    "- Axis 3: Bivariate pair index (column).\n"
#define QUORAL_AXES_E_K "\n\n- Axis 0: Term.\n  - Energy in eV.\n"
#define QUORAL_AXES_F_KK "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n  - Oscillator strength in 1.\n"
#define QUORAL_AXES_SIGMA_VS_NU_K                                                                 \
    "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Bivariate data (row)\n  - Row 0: Frequency in s-1.\n" \
    "  - Row 1: Cross section in cm2.\n- Axis 2: Bivariate pair index (column).\n"
#define QUORAL_AXES_N_K "\n\n- Axis 0: Term.\n  - Principal quantum number in 1.\n"
#define QUORAL_AXES_G_K "\n\n- Axis 0: Term.\n  - Statistical weight in 1.\n"

// The term enumeration: a classic enum without ordering, members in value order, not exported.
template <typename Structure, std::size_t K>
void def_structure(py::module_& m, const char* const (&names)[K]) {
    py::enum_<Structure> e(m, "STRUCTURE");
    for (std::size_t k = 0; k < K; ++k) e.value(names[k], static_cast<Structure>(k));
}

// One step of an ion binder: a registration, shared or the ion's own, applied to its data
// function (and, for the registrations that take one, its docstring).
using Step = std::function<void(py::module_&)>;

template <typename Registration, typename Function>
Step step(Registration registration, Function f, const char* doc) {
    return [=](py::module_& m) { registration(m, f, doc); };
}
template <typename Registration, typename Function>
Step step(Registration registration, Function f) {
    return [=](py::module_& m) { registration(m, f); };
}
inline Step scalars(double (*i)(), double (*Z)(), double (*M)(), double (*I)(), double (*A_H_sun)()) {
    return [=](py::module_& m) { def_scalars(m, i, Z, M, I, A_H_sun); };
}

// The steps of one ion binder; n_K stays empty where the ion has no principal quantum numbers.
struct IonSteps {
    const char* doc;
    Step Lambda_vs_T, f_vs_T_KK, E_K, scalars, f_KK, sigma_vs_nu_K, n_K, g_K;
};

// Every ion binder's fixed sequence: the module docstring, the data functions and scalars in
// their order, and last the term enumeration.
template <typename Structure, std::size_t K>
void bind_ion(py::module_& m, const IonSteps& s, const char* const (&names)[K]) {
    m.doc() = s.doc;
    for (const Step* step : {&s.Lambda_vs_T, &s.f_vs_T_KK, &s.E_K, &s.scalars, &s.f_KK, &s.sigma_vs_nu_K, &s.n_K, &s.g_K})
        if (*step) (*step)(m);
    def_structure<Structure>(m, names);
}

}  // namespace quoral_binding
