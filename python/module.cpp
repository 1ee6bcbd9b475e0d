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
        }},
        {"optics", {
        }},
        {"population", {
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
        }},
        {"transition", {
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
