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
            {"c_i", bind_c_i},
        }},
        {"math", {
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
