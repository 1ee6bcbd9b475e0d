/*
 * Exposes the cooling function to Python in three forms that differ in how many axes their input
 * has: one set of levels, levels at many points, and levels of many elements at many points. The
 * two larger forms also hand def a shape argument beside the kernel.
 */
#include "binders.hpp"

#include "quoral/thermodynamics/cooling_function.hpp"

void bind_cooling_function(py::module_& m) {
    namespace b = quoral::binding;
    namespace k = quoral::thermodynamics::cooling_function;
    m.doc() = "Cooling function.\n";
    def(m, "Lambda", &k::Lambda,
        "Cooling function.\n\n:param n_K: Electrons population in 1.\nMust be sorted over energies!\n"
        ":param R_KK: Transitions rates in s-1.\nMust be sorted over energies!\n"
        ":param E_K: Energies of element z in eV.\nMust be sorted!\n:return: Cooling rate in erg s-1 cm-3.\n",
        py::arg("n_K"), py::arg("R_KK"), py::arg("E_K"));
    // The 0 matches the zero-based place of x_X, whose shape stands for the points; keep it in
    // step if the arguments are reordered.
    def(m, "Lambda_X", &k::Lambda_X<b::VectorList, b::MatrixList>, shape::entries_of<0>{},
        "Cooling function.\n\n:param x_X: Any array with coordinates shape.\n"
        ":param n_XK: Electrons population in 1.\nMust be sorted over energies!\n"
        ":param R_XKK: Transitions rates in s-1.\nMust be sorted over energies!\n"
        ":param E_K: Energies of element z in eV.\nMust be sorted!\n:return: Cooling rates in erg s-1 cm-3.\n",
        py::arg("x_X"), py::arg("n_XK"), py::arg("R_XKK"), py::arg("E_K"));
    // A third list type appears here because E_ZK holds one energy vector per element, where
    // Lambda_X takes a single E_K for all points.
    def(m, "Lambda_ZX", &k::Lambda_ZX<b::VectorList, b::MatrixList, b::VectorList>,
        [](const auto&... a) { return quoral::thermodynamics::detail::stage_form_shape(a...); },
        "Cooling function.\n\n:param x_X: Any array with coordinates shape.\n"
        ":param n_XZK: Electrons population in 1.\nMust be sorted over energies!\n"
        ":param R_XZKK: Transitions rates in s-1.\nMust be sorted over energies!\n"
        ":param E_ZK: Energies of elements in eV.\nMust be sorted!\n:return: Cooling rates in erg s-1 cm-3.\n",
        py::arg("x_X"), py::arg("n_XZK"), py::arg("R_XZKK"), py::arg("E_ZK"));
}
