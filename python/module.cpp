// Module entry and module body: the package tree and the leaves in their fixed order. The order
// is part of the interface, so every binder is called explicitly from this one table.
#include "binders.hpp"

#include <exception>
#include <initializer_list>
#include <new>
#include <stdexcept>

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
    quoral_binding::start();
    const Package packages[] = {
        {"element", {
            {"c_i", bind_c_i},
            {"c_ii", bind_c_ii},
            {"c_iii", bind_c_iii},
            {"fe_i", bind_fe_i},
            {"fe_ii", bind_fe_ii},
            {"fe_iii", bind_fe_iii},
            {"h_i", bind_h_i},
            {"h_ii", bind_h_ii},
            {"mg_i", bind_mg_i},
            {"mg_ii", bind_mg_ii},
            {"mg_iii", bind_mg_iii},
            {"n_i", bind_n_i},
            {"n_ii", bind_n_ii},
            {"o_i", bind_o_i},
            {"o_ii", bind_o_ii},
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
            {"absorption_coefficient", bind_absorption_coefficient},
            {"doppler_line_width", bind_doppler_line_width},
            {"natural_line_width", bind_natural_line_width},
            {"optical_depth", bind_optical_depth},
        }},
        {"population", {
            {"balance_equation", bind_balance_equation},
            {"boltzmann_distribution", bind_boltzmann_distribution},
            {"saha_ionization_equation", bind_saha_ionization_equation},
        }},
        {"spectrum", {
            {"gj_436_velmora_2", bind_gj_436_velmora_2},
            {"gj_436_velmora", bind_gj_436_velmora},
            {"gj_3470_carvonel", bind_gj_3470_carvonel},
            {"hat_p_11_pelvarin", bind_hat_p_11_pelvarin},
            {"hd_73583_morvu", bind_hd_73583_morvu},
            {"hd_85512_muscles", bind_hd_85512_muscles},
            {"hd_189733_velmora", bind_hd_189733_velmora},
            {"hd_209458_velmora", bind_hd_209458_velmora},
            {"hd_209458_kirro", bind_hd_209458_kirro},
            {"kelt_9_velmora", bind_kelt_9_velmora},
            {"sun_dravel", bind_sun_dravel},
            {"sun_grellum", bind_sun_grellum},
            {"wasp_80_kirro_velmora", bind_wasp_80_kirro_velmora},
        }},
        {"thermodynamics", {
            {"cooling_function", bind_cooling_function},
            {"cooling_rate_approximation", bind_cooling_rate_approximation},
            {"cooling_rate", bind_cooling_rate},
            {"heating_rate", bind_heating_rate},
        }},
        {"transition", {
            {"collisional_deexcitation", bind_collisional_deexcitation},
            {"collisional_excitation", bind_collisional_excitation},
            {"collisional_ionization", bind_collisional_ionization},
            {"photoexcitation_lorentz", bind_photoexcitation_lorentz},
            {"photoionization", bind_photoionization},
            {"radiative_recombination", bind_radiative_recombination},
            {"spontaneous_emission", bind_spontaneous_emission},
            {"three_body_recombination", bind_three_body_recombination},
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

// An allocation that cannot be made reads as Python's own MemoryError, without a C++ message: a
// failed allocation (std::bad_alloc) and a container asked to hold more than it ever can
// (std::length_error, as a sequence that reports a huge length).
void translate_memory_errors(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        PyErr_NoMemory();
    }
}

}  // namespace

// The entry, as pybind11's module macro writes it, but for one check first: only the main
// interpreter may import quoral. pybind11 keeps one set of internals per process and takes the
// GIL through the main interpreter's thread states, which in a subinterpreter waits forever.
static int pybind11_exec_quoral(PyObject*);
PYBIND11_PLUGIN_IMPL(quoral) {
    PYBIND11_CHECK_PYTHON_VERSION
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError,
                        "quoral cannot be imported in a subinterpreter; import it in the main interpreter");
        return nullptr;
    }
    pybind11::detail::get_num_interpreters_seen() += 1;
    PYBIND11_ENSURE_INTERNALS_READY
    static pybind11::detail::slots_array slots = pybind11::detail::init_slots(&pybind11_exec_quoral);
    static PyModuleDef def{PyModuleDef_HEAD_INIT, "quoral", nullptr, 0, nullptr, slots.data(), nullptr, nullptr, nullptr};
    return PyModuleDef_Init(&def);
}

PYBIND11_MODULE_EXEC(quoral, m) {
    py::register_local_exception_translator(translate_memory_errors);
    init_module(m);
}
