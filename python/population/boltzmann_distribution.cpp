/*
 * Exposes LTE level populations from the Boltzmann distribution at three scales: one set of
 * levels, a list of such sets at one temperature, and that list over an array of temperatures. The
 * weights and energies are passed as parallel arguments throughout.
 */
#include "binders.hpp"

#include "quoral/population/boltzmann_distribution.hpp"

void bind_boltzmann_distribution(py::module_& m) {
    namespace b = quoral::population::boltzmann_distribution;
    // The list arguments are read in place (see quoral::binding::Held).
    using Vs = quoral::binding::VectorList;
    m.doc() = "LTE electrons population calculation.";
    // Argument 0 is the scalar temperature, so the size comes from g_K, argument 1, with one
    // population per level.
    def(m, "n_K", &b::n_K, shape::entries_of<1>{},
        "Calculates LTE electrons population using Boltzmann distribution.\n\n:param T: Temperature in K.\n:param g_K: "
        "Statistical weights in 1.\n:param E_K: Energies in eV.\n:return: Electrons population in 1.\n",
        py::arg("T"), py::arg("g_K"), py::arg("E_K"));
    // The shape comes from a function of its own, which receives all the arguments, because the
    // result covers a list of level sets.
    def(m, "n_ZK", &b::n_ZK<Vs>, [](const auto&... a) { return b::n_ZK_shape<Vs>(a...); },
        "Calculates LTE electrons population using Boltzmann distribution.\n\n:param T: Temperature at coordinate x in "
        "K.\n:param g: Statistical weights in 1.\n:param E: Energies in eV.\n:return: Electrons population at point x "
        "in 1.\n",
        py::arg("T"), py::arg("g_ZK"), py::arg("E_ZK"));
    // Only the temperature gains an X index; g_ZK and E_ZK are shared by all points.
    def(m, "n_XZK", &b::n_XZK<Vs>, [](const auto&... a) { return b::n_XZK_shape<Vs>(a...); },
        "Calculates LTE electrons population using Boltzmann distribution.\n\n:param T_X: Temperatures in K.\n:param "
        "g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Electrons population in 1.\n",
        py::arg("T_X"), py::arg("g_ZK"), py::arg("E_ZK"));
}
