/*
 * Exposes the NLTE population step to Python, both as its separate stages and as complete steps.
 * By stages, S_KK combines the rate lists into one matrix, Q_KK turns that into Q, P_KK turns Q
 * and a time difference into an operator, and p_t_plus_Delta_t_K applies the operator to the
 * vector that p_K builds from the per-Z populations. The two n_t_plus_Delta_t functions take the
 * populations and rates directly, for one point or for many.
 */
#include "binders.hpp"

#include "quoral/population/balance_equation.hpp"

void bind_balance_equation(py::module_& m) {
    namespace b = quoral::population::balance_equation;
    // The list arguments are read in place (see quoral::binding::Held).
    using Ms = quoral::binding::MatrixList;
    using Vs = quoral::binding::VectorList;
    m.doc() = "NLTE electrons population calculation using balance equation.\n";
    // The result has the dimensions of S_KK swapped, which for a square K by K matrix is the same
    // shape.
    def(m, "Q_KK", &b::Q_KK, shape::transposed_of<0>{},
        "Builds single transitions rates matrix Q from S.\n\n:param S_KK: Transitions rates matrix in s-1.\n:return: "
        "Single transitions rates matrix in s-1.\n",
        py::arg("S_KK"));
    // The operator has the dimensions of Q_KK; Delta_t affects only the values.
    def(m, "P_KK", &b::P_KK, shape::shape_of<0>{},
        "Calculates single transition operator using transition rates matrix.\n\n:param Q_KK: Transition rates matrix "
        "in s-1.\n:param Delta_t: Time difference in s.\n:return: Transition operator in s-1.\n",
        py::arg("Q_KK"), py::arg("Delta_t"));
    // Sized by the rows of P_KK, argument 1, as in a matrix-vector product: a 6 by 6 operator
    // gives 6 populations.
    def(m, "p_t_plus_Delta_t_K", &b::p_t_plus_Delta_t_K, shape::rows_of<1>{},
        "Calculates current electrons populations single vector using previous\nelectrons populations single vector "
        "and single transition operator P.\n\n:param p_K: Previous electrons population in 1.\n:param P_KK: Transition "
        "operator in s-1.\n:return: Single electrons population vector in 1.\n",
        py::arg("p_K"), py::arg("P_KK"));
    // The input is a list of vectors, so the length K has to be worked out from the list; the
    // result is a column, K by 1.
    def(m, "p_K", &b::p_K<Vs>, [](const Vs& n_ZK) { return quoral_binding::Dims{b::detail::terms(n_ZK), 1}; },
        "Builds single electrons population vector p_t from set of n_t vectors.\n\n:param n_ZK: Previous electrons "
        "population in 1.\n:return: Single electrons population vector in 1.\n",
        py::arg("n_ZK"));
    // The shape callable receives the same arguments as the bound function, so it must accept all
    // four lists although it reads only the first.
    def(m, "S_KK", &b::S_KK<Ms, Vs>,
        [](const Ms& R_ij_ZKK, const Ms&, const Vs&, const Vs&) {
            // K is taken from the excitation blocks alone, and the result is square in it. The
            // other three lists therefore have to describe the same levels.
            const Eigen::Index K = b::detail::block_terms(R_ij_ZKK);
            return quoral_binding::Dims{K, K};
        },
        "Builds single transitions rates matrix S from set of R matrices.\n\n:param R_ij_ZKK: Excitation transitions "
        "rates in s-1.\n:param R_ji_ZKK: De-excitation transitions rates in s-1.\n:param R_ik_ZK: Ionization "
        "transitions rates in s-1.\n:param R_ki_ZK: Recombination transitions rates in s-1.\n:return: Single "
        "transitions rates matrix in s-1.\n",
        py::arg("R_ij_ZKK"), py::arg("R_ji_ZKK"), py::arg("R_ik_ZK"), py::arg("R_ki_ZK"));
    // The template arguments are Vs then Ms, the reverse of S_KK, because the populations come
    // before the rate matrices here. The shape lambda forwards every argument to the matching
    // shape function.
    def(m, "n_t_plus_Delta_t_ZK", &b::n_t_plus_Delta_t_ZK<Vs, Ms>,
        [](const auto&... a) { return b::n_t_plus_Delta_t_ZK_shape<Vs, Ms>(a...); },
        "Calculates NLTE electrons population using balance equation.\n\n:param n_ZK: Previous electrons population in "
        "1.\n:param R_ij_ZKK: Excitation transitions rates in s-1.\n:param R_ji_ZKK: De-excitation transitions rates in "
        "s-1.\n:param R_ik_ZK: Ionization transitions rates in s-1.\n:param R_ki_ZK: Recombination transitions rates in "
        "s-1.\n:param Delta_t: Time difference in s.\n:return: Electrons population in 1.\n",
        py::arg("n_ZK"), py::arg("R_ij_ZKK"), py::arg("R_ji_ZKK"), py::arg("R_ik_ZK"), py::arg("R_ki_ZK"),
        py::arg("Delta_t"));
    // x_X comes first, so each positional argument sits one place later than in
    // n_t_plus_Delta_t_ZK, and the populations keyword is n_t_XZK instead of n_ZK.
    def(m, "n_t_plus_Delta_t_XZK", &b::n_t_plus_Delta_t_XZK<Vs, Ms>,
        [](const auto&... a) { return b::n_t_plus_Delta_t_XZK_shape<Vs, Ms>(a...); },
        "Calculates NLTE electrons population using balance equation across all\nspatial points.\n\n:param x_X: Any "
        "vector with shape corresponding to spatial points.\n:param n_t_XZK: Previous electrons population.\n:param "
        "R_ij_XZKK: Excitation transitions rates.\n:param R_ji_XZKK: De-excitation transitions rates.\n:param "
        "R_ik_XZK: Ionization transitions rates.\n:param R_ki_XZK: Recombination transitions rates.\n:param Delta_t: "
        "Time difference in s.\n:return: Electrons population in 1.\n",
        py::arg("x_X"), py::arg("n_t_XZK"), py::arg("R_ij_XZKK"), py::arg("R_ji_XZKK"), py::arg("R_ik_XZK"),
        py::arg("R_ki_XZK"), py::arg("Delta_t"));
}
