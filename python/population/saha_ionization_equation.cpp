/*
 * Exposes LTE ionization balance from the Saha equation. Four helper quantities (Sigma_Z, Phi_Z,
 * Pi_Z and Sigma_Pi) are bound next to the element populations N_Z, so that each can be evaluated
 * alone from Python. The last two functions return level populations and also take per-element
 * populations as input, first for one point and then for an array of points.
 */
#include "binders.hpp"

#include "quoral/population/saha_ionization_equation.hpp"

void bind_saha_ionization_equation(py::module_& m) {
    namespace s = quoral::population::saha_ionization_equation;
    // The list arguments are read in place (see quoral::binding::Held).
    using Vs = quoral::binding::VectorList;
    m.doc() = "LTE elements population calculation.\n";
    // Argument 1 is the list g_ZK, so there is one entry per vector in the list, not one per
    // level.
    def(m, "Sigma_Z", &s::Sigma_Z<Vs>, shape::entries_of<1>{},
        "Saha equation helper function.\n\n:param T: Temperature in K.\n:param g_ZK: Statistical weights in 1.\n:param "
        "E_ZK: Energies in eV.\n:return: Helper quantities in 1.\n",
        py::arg("T"), py::arg("g_ZK"), py::arg("E_ZK"));
    // The index is 1 as for Sigma_Z, but it now selects I_Z, which stands between T and the lists.
    // Changing the parameter order means changing this index too.
    def(m, "Phi_Z", &s::Phi_Z<Vs>, shape::entries_of<1>{},
        "Elements population relations N_z / N_{z + 1}.\n\n:param T: Temperature in K.\n:param I_Z: Ionization "
        "energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Relative "
        "elements populations in cm3.\n",
        py::arg("T"), py::arg("I_Z"), py::arg("g_ZK"), py::arg("E_ZK"));
    // N_e moves I_Z to position 2, hence entries_of<2>: 3 ionization energies give 3 entries.
    def(m, "Pi_Z", &s::Pi_Z<Vs>, shape::entries_of<2>{},
        "Saha equation helper function.\n\n:param T: Temperature in K.\n:param N_e: Electron number density in "
        "cm-3.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies "
        "in eV.\n:return: Helper quantities in 1.\n",
        py::arg("T"), py::arg("N_e"), py::arg("I_Z"), py::arg("g_ZK"), py::arg("E_ZK"));
    // Takes the same arguments as Pi_Z but returns one number, so no shape is given.
    def(m, "Sigma_Pi", &s::Sigma_Pi<Vs>,
        "Saha equation helper function.\n\n:param T: Temperature in K.\n:param N_e: Electron number density in "
        "cm-3.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies "
        "in eV.\n:return: Helper quantity in 1.\n",
        py::arg("T"), py::arg("N_e"), py::arg("I_Z"), py::arg("g_ZK"), py::arg("E_ZK"));
    // Shares the argument order of Pi_Z, so I_Z at position 2 sets the size here as well.
    def(m, "N_Z", &s::N_Z<Vs>, shape::entries_of<2>{},
        "Calculates LTE elements population using Saha equation.\n\n:param T: Temperature in K.\n:param N_e: Electron "
        "number density in cm-3.\n:param I_Z: Ionization energies in eV.\n:param g_ZK: Statistical weights in "
        "1.\n:param E_ZK: Energies in eV.\n:return: Elements populations in 1.\n",
        py::arg("T"), py::arg("N_e"), py::arg("I_Z"), py::arg("g_ZK"), py::arg("E_ZK"));
    // The input populations n_ZK come first and push T to position 1, unlike the functions above.
    // The py::arg names attach to parameters by position, so they must stay in the order of the
    // C++ signature.
    def(m, "n_ZK", &s::n_ZK<Vs>, [](const auto&... a) { return s::n_ZK_shape<Vs>(a...); },
        "Calculates LTE electrons population using Saha equation.\n\n:param n_ZK: Per element electrons populations in "
        "1.\n:param T: Temperature in K.\n:param N_e: Electron number density in cm-3.\n:param I_Z: Ionization energies "
        "in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Electrons populations "
        "in 1.\n",
        py::arg("n_ZK"), py::arg("T"), py::arg("N_e"), py::arg("I_Z"), py::arg("g_ZK"), py::arg("E_ZK"));
    // Populations, temperature and electron density vary by point, while I_Z, g_ZK and E_ZK are
    // given once for all points. T_X and N_e_X therefore need one entry for each point in n_XZK.
    def(m, "n_XZK", &s::n_XZK<Vs>, [](const auto&... a) { return s::n_XZK_shape<Vs>(a...); },
        "Calculates LTE electrons population using Saha equation.\n\n:param n_XZK: Per element electrons populations "
        "in 1.\n:param T_X: Temperature in K.\n:param N_e_X: Electron number density in cm-3.\n:param I_Z: Ionization "
        "energies in eV.\n:param g_ZK: Statistical weights in 1.\n:param E_ZK: Energies in eV.\n:return: Electrons "
        "populations in 1.\n",
        py::arg("n_XZK"), py::arg("T_X"), py::arg("N_e_X"), py::arg("I_Z"), py::arg("g_ZK"), py::arg("E_ZK"));
}
