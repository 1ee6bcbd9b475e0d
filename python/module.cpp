// Module entry and module body: the package tree and the leaves in their fixed order. The order
// is part of the interface, so every binder is called explicitly from this one table.
#include "binders.hpp"

#include <initializer_list>

namespace {

struct Leaf {
    const char* name;
    void (*bind)(py::module_&);
};

struct Package {
    const char* name;
    std::initializer_list<Leaf> leaves;
};

void init_module(py::module_& m) {
    m.doc() = "Statistical equilibrium (LTE and NLTE) calculation header-only library.";
    const Package packages[] = {
        {"element", {
        }},
        {"math", {
            {"cauchy_lorentz_distribution", bind_cauchy_lorentz_distribution},
            {"interp1d_linear", bind_interp1d_linear},
            {"interp1d_log10x", bind_interp1d_log10x},
            {"interp1d_log10xy", bind_interp1d_log10xy},
            {"interp1d_log10y", bind_interp1d_log10y},
            {"interp1d_nearest", bind_interp1d_nearest},
            {"maxwell_boltzmann_distribution", bind_maxwell_boltzmann_distribution},
            {"normal_distribution", bind_normal_distribution},
            {"trapezoid", bind_trapezoid},
            {"voigt_function_tasitsiomi", bind_voigt_function_tasitsiomi},
            {"voigt_function", bind_voigt_function},
            {"voigt_profile", bind_voigt_profile},
        }},
        {"optics", {
        }},
        {"population", {
        }},
        {"spectrum", {
        }},
        {"thermodynamics", {
        }},
        {"transition", {
            {"collisional_deexcitation", bind_collisional_deexcitation},
            {"collisional_excitation", bind_collisional_excitation},
            {"collisional_ionization", bind_collisional_ionization},
            {"photoexcitation_lorentz", bind_photoexcitation_lorentz},
            {"spontaneous_emission", bind_spontaneous_emission},
        }},
    };
    for (const Package& package : packages) {
        py::module_ parent = m.def_submodule(package.name);
        for (const Leaf& leaf : package.leaves) {
            py::module_ child = parent.def_submodule(leaf.name);
            leaf.bind(child);
        }
    }
}

}  // namespace

PYBIND11_MODULE(quoral, m) { init_module(m); }
