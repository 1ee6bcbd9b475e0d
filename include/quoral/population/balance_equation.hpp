// One backward (implicit) Euler step of the NLTE rate equations of one element.
//
// Terms of all stages are numbered stage after stage. S(from, to) holds the rates in s-1, the
// generator Q is its transpose with minus each term's total outgoing rate on the diagonal (every
// column sums to 0, dp/dt = Q p), and the step is p' = (I - Q dt)^-1 p.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/dense_lu.hpp"
#include "quoral/detail/widen.hpp"

namespace quoral::population::balance_equation {

namespace detail {

using quoral::detail::invalid_argument;

inline std::string at(const std::string& name, std::size_t i) { return name + "[" + std::to_string(i) + "]"; }

template <typename M>
bool all_finite(const M& m) {
    for (Eigen::Index j = 0; j < m.cols(); ++j)
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            if (!std::isfinite(m(i, j))) return false;
    return true;
}

// Argument names as the caller sees them: the per-point form names the point's entry of its
// own arguments. Built only for an error message.
struct Names {
    std::ptrdiff_t x = -1;  // spatial point, -1 for the single-point form
    std::string n() const { return x < 0 ? "n_ZK" : point("n_t_XZK"); }
    std::string R_ij() const { return x < 0 ? "R_ij_ZKK" : point("R_ij_XZKK"); }
    std::string R_ji() const { return x < 0 ? "R_ji_ZKK" : point("R_ji_XZKK"); }
    std::string R_ik() const { return x < 0 ? "R_ik_ZK" : point("R_ik_XZK"); }
    std::string R_ki() const { return x < 0 ? "R_ki_ZK" : point("R_ki_XZK"); }
    std::string point(const char* name) const { return at(name, static_cast<std::size_t>(x)); }
};

template <typename M>
std::string shape(const M& m) {
    return std::to_string(m.rows()) + " x " + std::to_string(m.cols());
}

inline std::string entries(Eigen::Index have, Eigen::Index want, const char* relation) {
    return " has " + std::to_string(have) + " entries, " + relation + std::to_string(want) + " expected";
}

// Checks that the rate lists describe one element consistently and returns its term count K.
// One entry per stage in R_ij, R_ji and R_ik (a list that left out the highest stage's empty
// entry would otherwise drop a stage silently), square stage blocks, coupling vectors with one
// rate per term of their stage, and a first term in every stage that receives ionizations.
template <typename Ms, typename Vs>
Eigen::Index check_rates(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK, const Names& names) {
    const auto Z = static_cast<Eigen::Index>(R_ij_ZKK.size());
    const auto count = [](std::size_t n) { return static_cast<Eigen::Index>(n); };
    if (count(R_ji_ZKK.size()) != Z) invalid_argument(names.R_ji() + entries(count(R_ji_ZKK.size()), Z, ""));
    if (count(R_ik_ZK.size()) != Z)
        invalid_argument(names.R_ik() + entries(count(R_ik_ZK.size()), Z, "one per stage, "));
    if (Z == 0) invalid_argument(names.R_ik() + " is empty");
    if (count(R_ki_ZK.size()) < Z - 1)
        invalid_argument(names.R_ki() + entries(count(R_ki_ZK.size()), Z - 1, "at least "));
    Eigen::Index K = 0;
    for (std::size_t z = 0; z < R_ij_ZKK.size(); ++z) {
        const auto& A = R_ij_ZKK[z];
        const auto& B = R_ji_ZKK[z];
        const Eigen::Index K_z = A.rows();
        if (A.cols() != K_z) invalid_argument(at(names.R_ij(), z) + " is " + shape(A) + ", a square matrix expected");
        if (B.rows() != K_z || B.cols() != K_z)
            invalid_argument(at(names.R_ji(), z) + " is " + shape(B) + ", " + shape(A) + " expected");
        if (z + 1 < R_ij_ZKK.size()) {
            if (R_ik_ZK[z].size() != K_z)
                invalid_argument(at(names.R_ik(), z) + entries(R_ik_ZK[z].size(), K_z, "one per term, "));
            if (R_ki_ZK[z].size() != K_z)
                invalid_argument(at(names.R_ki(), z) + entries(R_ki_ZK[z].size(), K_z, "one per term, "));
            if (R_ij_ZKK[z + 1].rows() == 0)
                invalid_argument(at(names.R_ij(), z + 1) + " is empty, but stage " + std::to_string(z) +
                                 " ionizes into it");
        }
        K += K_z;
    }
    return K;
}

template <typename Vs>
Eigen::Index check_populations(const Vs& n_ZK, Eigen::Index K, const Names& names) {
    Eigen::Index total = 0;
    for (const auto& n : n_ZK) total += n.size();
    if (total != K)
        invalid_argument(names.n() + " holds " + std::to_string(total) + " populations, the rates " +
                         std::to_string(K) + " terms");
    return total;
}

// Writes I - Q dt for the rates into M (K x K, resized only when K changes), with the same
// operations as building S_KK, then Q_KK, then I - Q_KK dt, so the step agrees with P_KK to the
// last bit of the operator.
template <typename Ms, typename Vs>
void step_matrix(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK, double Delta_t,
                 Eigen::Index K, Eigen::MatrixXd& M) {
    M.setZero(K, K);
    // M holds Q = S^T off the diagonal first; the diagonal of S never enters Q.
    const std::size_t Z = R_ij_ZKK.size();
    Eigen::Index off = 0;
    for (std::size_t z = 0; z < Z; ++z) {
        const auto& A = R_ij_ZKK[z];
        const auto& B = R_ji_ZKK[z];
        const Eigen::Index K_z = A.rows();
        for (Eigen::Index i = 0; i < K_z; ++i)
            for (Eigen::Index j = 0; j < K_z; ++j)
                if (i != j) M(off + j, off + i) = A(i, j) + B(i, j);
        if (z + 1 < Z) {
            for (Eigen::Index k = 0; k < K_z; ++k) {
                M(off + K_z, off + k) = R_ik_ZK[z][k];  // S(off + k, off + K_z): ionization to the next stage
                M(off + k, off + K_z) = R_ki_ZK[z][k];  // S(off + K_z, off + k): recombination back
            }
        }
        off += K_z;
    }
    // Q(i, i) = -(sum of S(i, j) over j != i), the column sum of Q above the diagonal and below.
    for (Eigen::Index i = 0; i < K; ++i) {
        double s = 0.0;
        for (Eigen::Index j = 0; j < K; ++j)
            if (j != i) s = s + M(j, i);
        M(i, i) = -s;
    }
    for (Eigen::Index i = 0; i < K; ++i)
        for (Eigen::Index j = 0; j < K; ++j) M(j, i) = (j == i ? 1.0 : 0.0) - M(j, i) * Delta_t;
}

// Why I - Q dt has no usable inverse. With rates and dt >= 0 the exact operator is never
// singular: a zero pivot then means that rate x dt is so large (beyond ~1e16) that 1 is lost
// beside it in double precision, and an infinite entry that the product overflowed.
[[noreturn]] inline void singular_step(bool nonnegative) {
    if (nonnegative)
        invalid_argument("Delta_t is too long for the rates: with rates x Delta_t beyond ~1e16 the step operator is "
                         "singular in double precision; take shorter steps");
    invalid_argument("Delta_t and the rates give a singular step operator (negative Delta_t or negative rates)");
}

[[noreturn]] inline void overflowing_step(bool finite) {
    if (finite) invalid_argument("Delta_t is too long for the rates: rates x Delta_t overflow double; take shorter steps");
    invalid_argument("Delta_t and the rates must be finite");
}

// Whether every rate the step reads is finite.
template <typename Ms, typename Vs>
bool rates_finite(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK) {
    for (std::size_t z = 0; z < R_ij_ZKK.size(); ++z) {
        if (!all_finite(R_ij_ZKK[z]) || !all_finite(R_ji_ZKK[z])) return false;
        if (z + 1 < R_ij_ZKK.size() && (!all_finite(R_ik_ZK[z]) || !all_finite(R_ki_ZK[z]))) return false;
    }
    return true;
}

inline bool singular(const Eigen::PartialPivLU<Eigen::MatrixXd>& lu) {
    return quoral::detail::singular_factors(lu.matrixLU());
}

// One step at one point. The buffers live across spatial points, so a run over many points of
// the same element allocates nothing after the first.
//
// The step solves (I - Q dt) p' = p with LU factors instead of multiplying by the explicit
// inverse. With rates and dt >= 0, I - Q dt has unit column sums and is column diagonally
// dominant, so elimination needs no pivoting across stages, and the stages couple only through
// the first term of the next stage: the factorisation is that of each stage block, with one
// scalar correction of the next block's first diagonal entry (block elimination). It is the
// factorisation partial pivoting yields on the whole matrix, without the work on its zero
// blocks. Other inputs (negative rates or dt) take one LU of the whole matrix.
class Stepper {
   public:
    template <typename Ns, typename Ms, typename Vs>
    std::vector<Eigen::VectorXd> step(const Ns& n_ZK, const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK,
                                      const Vs& R_ki_ZK, double Delta_t, const Names& names) {
        const Eigen::Index K = check_rates(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, names);
        check_populations(n_ZK, K, names);
        p_.resize(K);
        Eigen::Index off = 0;
        for (const auto& n : n_ZK) {
            p_.segment(off, n.size()) = n;
            off += n.size();
        }
        const bool nonnegative = solve_by_stages(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t);
        if (!nonnegative) solve_whole(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, K);
        if (!all_finite(p_next_) && all_finite(p_)) singular_step(nonnegative);
        std::vector<Eigen::VectorXd> out;
        out.reserve(n_ZK.size());
        off = 0;
        for (const auto& n : n_ZK) {
            out.emplace_back(p_next_.segment(off, n.size()));
            off += n.size();
        }
        return out;
    }

   private:
    template <typename Ms, typename Vs>
    void solve_whole(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK, double Delta_t,
                     Eigen::Index K) {
        Eigen::MatrixXd& M = lu_.matrix();
        step_matrix(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, K, M);
        // A non-finite or singular I - Q dt has no finite step operator.
        if (!all_finite(M))
            overflowing_step(std::isfinite(Delta_t) && rates_finite(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK));
        lu_.factor();
        if (lu_.singular()) singular_step(false);
        p_next_ = p_;
        lu_.solve(p_next_);
    }

    static bool usable(double rate) { return rate >= 0.0 && rate < std::numeric_limits<double>::infinity(); }

    // The stage block of I - Q dt, with the same operations as step_matrix: Q's diagonal sums
    // row i of S in ascending column order (the recombination row of a first term, the stage
    // block, the ionization column). False if a rate is negative or not finite, which leaves
    // the whole-matrix factorisation to decide.
    template <typename Ms, typename Vs>
    static bool stage_block(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK,
                            double Delta_t, std::size_t z, Eigen::MatrixXd& B) {
        const auto& R_ij = R_ij_ZKK[z];
        const auto& R_ji = R_ji_ZKK[z];
        const Eigen::Index K_z = R_ij.rows();
        const bool ionizes = z + 1 < R_ij_ZKK.size();
        bool ok = true;
        B.resize(K_z, K_z);
        for (Eigen::Index i = 0; i < K_z; ++i) {
            double s = 0.0;
            if (i == 0 && z > 0)
                for (Eigen::Index k = 0; k < R_ki_ZK[z - 1].size(); ++k) {
                    ok = ok && usable(R_ki_ZK[z - 1][k]);
                    s = s + R_ki_ZK[z - 1][k];
                }
            for (Eigen::Index j = 0; j < K_z; ++j) {
                if (j == i) continue;
                const double S_ij = R_ij(i, j) + R_ji(i, j);  // rate from term i to term j
                ok = ok && usable(R_ij(i, j)) && usable(R_ji(i, j));
                s = s + S_ij;
                B(j, i) = 0.0 - S_ij * Delta_t;
            }
            if (ionizes) {
                ok = ok && usable(R_ik_ZK[z][i]);
                s = s + R_ik_ZK[z][i];
            }
            B(i, i) = 1.0 - (-s) * Delta_t;
        }
        return ok;
    }

    // Block elimination over the stages; false (nothing solved) unless every rate and dt are
    // finite and non-negative.
    template <typename Ms, typename Vs>
    bool solve_by_stages(const Ms& R_ij_ZKK, const Ms& R_ji_ZKK, const Vs& R_ik_ZK, const Vs& R_ki_ZK, double Delta_t) {
        if (!usable(Delta_t)) return false;
        const std::size_t Z = R_ij_ZKK.size();
        if (lus_.size() < Z) {
            lus_.resize(Z);
            w_.resize(Z);
            y_.resize(Z);
        }
        p_next_.resize(p_.size());
        // Forward: factor each stage block after the elimination of the stage below, which
        // changes only its first diagonal entry and the first entry of its right-hand side.
        Eigen::Index off = 0;
        for (std::size_t z = 0; z < Z; ++z) {
            Eigen::MatrixXd& B = lus_[z].matrix();
            if (!stage_block(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, z, B)) return false;
            const Eigen::Index K_z = B.rows();
            y_[z] = p_.segment(off, K_z);
            if (z > 0) {
                // r = the ionization row (0 - R_ik dt) of stage z - 1 into this stage's first term
                double rw = 0.0, ry = 0.0;
                for (Eigen::Index k = 0; k < R_ik_ZK[z - 1].size(); ++k) {
                    const double r = 0.0 - R_ik_ZK[z - 1][k] * Delta_t;
                    rw = rw + r * w_[z - 1][k];
                    ry = ry + r * y_[z - 1][k];
                }
                B(0, 0) = B(0, 0) - rw;
                y_[z][0] = y_[z][0] - ry;
            }
            // Every rate and dt are finite here: only their products can overflow.
            if (!all_finite(B)) overflowing_step(true);
            lus_[z].factor();
            if (lus_[z].singular()) singular_step(true);
            lus_[z].solve(y_[z]);
            if (z + 1 < Z) {
                // c = the recombination column (0 - R_ki dt) from the next stage's first term
                w_[z].resize(K_z);
                for (Eigen::Index k = 0; k < K_z; ++k) w_[z][k] = 0.0 - R_ki_ZK[z][k] * Delta_t;
                lus_[z].solve(w_[z]);
            }
            off += K_z;
        }
        // Back substitution: x_z = y_z - w_z x_{z+1}[0].
        for (std::size_t z = Z; z-- > 0;) {
            const Eigen::Index K_z = y_[z].size();
            off -= K_z;
            if (z + 1 < Z) {
                const double first = p_next_[off + K_z];
                for (Eigen::Index k = 0; k < K_z; ++k) p_next_[off + k] = y_[z][k] - w_[z][k] * first;
            } else {
                p_next_.segment(off, K_z) = y_[z];
            }
        }
        return true;
    }

    quoral::detail::DenseLU lu_;
    std::vector<quoral::detail::DenseLU> lus_;
    std::vector<Eigen::VectorXd> w_, y_;
    Eigen::VectorXd p_, p_next_;
};

}  // namespace detail

// Generator of the rate equations: the transpose of S with minus each term's total outgoing rate
// (the diagonal of S excluded) on the diagonal.
inline Eigen::MatrixXd Q_KK(Eigen::MatrixXd const& S_KK) {
    Eigen::MatrixXd Q = S_KK.transpose();
    const Eigen::Index n = std::min(S_KK.rows(), S_KK.cols());
    for (Eigen::Index i = 0; i < n; ++i) {
        // Summing the off-diagonal entries alone: subtracting S(i, i) from the full row sum
        // cancels when S(i, i) is large and breaks the zero column sums.
        double s = 0.0;
        for (Eigen::Index j = 0; j < S_KK.cols(); ++j)
            if (j != i) s = s + Q(j, i);
        Q(i, i) = -s;
    }
    return Q;
}

// Step operator (I - Q dt)^-1 of one backward Euler step.
inline Eigen::MatrixXd P_KK(Eigen::MatrixXd const& Q_KK, double const& Delta_t) {
    if (Q_KK.rows() != Q_KK.cols())
        quoral::detail::invalid_argument("Q_KK is " + detail::shape(Q_KK) + ", a square matrix expected");
    const Eigen::Index K = Q_KK.rows();
    Eigen::MatrixXd M(K, K);
    for (Eigen::Index i = 0; i < K; ++i)
        for (Eigen::Index j = 0; j < K; ++j) M(j, i) = (j == i ? 1.0 : 0.0) - Q_KK(j, i) * Delta_t;
    // The same LU with partial pivoting as M.inverse(), kept to look at its pivots.
    if (!detail::all_finite(M)) {
        if (std::isfinite(Delta_t) && detail::all_finite(Q_KK)) detail::overflowing_step(true);
        quoral::detail::invalid_argument("Q_KK and Delta_t must be finite");
    }
    // A generator (rates >= 0 off the diagonal) with dt >= 0 gives a regular operator in exact
    // arithmetic: singular only when the step is too long.
    bool nonnegative = Delta_t >= 0.0;
    for (Eigen::Index i = 0; i < K; ++i)
        for (Eigen::Index j = 0; j < K; ++j) nonnegative = nonnegative && (i == j || Q_KK(j, i) >= 0.0);
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(M);
    if (detail::singular(lu)) detail::singular_step(nonnegative);
    Eigen::MatrixXd P = lu.inverse();
    if (!detail::all_finite(P)) detail::singular_step(nonnegative);
    return P;
}

// New populations P p.
inline Eigen::VectorXd p_t_plus_Delta_t_K(Eigen::VectorXd const& p_K, Eigen::MatrixXd const& P_KK) {
    quoral::detail::require_size("p_K", p_K.size(), P_KK.cols());
    return P_KK * p_K;
}

// The populations of all stages in one vector, stage after stage.
template <typename Vs = std::vector<Eigen::VectorXd>>
Eigen::VectorXd p_K(Vs const& n_ZK) {
    Eigen::Index K = 0;
    for (const auto& n : n_ZK) K += n.size();
    Eigen::VectorXd p(K);
    Eigen::Index off = 0;
    for (const auto& n : n_ZK) {
        p.segment(off, n.size()) = n;
        off += n.size();
    }
    return p;
}

// Rate matrix of the element, S(from, to) in s-1: the stage blocks R_ij + R_ji on the diagonal,
// and between stage z and z + 1 the ionizations into, and recombinations out of, the first term
// of stage z + 1.
template <typename Ms = std::vector<Eigen::MatrixXd>, typename Vs = std::vector<Eigen::VectorXd>>
Eigen::MatrixXd S_KK(Ms const& R_ij_ZKK, Ms const& R_ji_ZKK, Vs const& R_ik_ZK, Vs const& R_ki_ZK) {
    const Eigen::Index K = detail::check_rates(R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, detail::Names{});
    Eigen::MatrixXd S = Eigen::MatrixXd::Zero(K, K);
    Eigen::Index off = 0;
    for (std::size_t z = 0; z < R_ij_ZKK.size(); ++z) {
        const Eigen::Index K_z = R_ij_ZKK[z].rows();
        S.block(off, off, K_z, K_z) = R_ij_ZKK[z] + R_ji_ZKK[z];
        if (z + 1 < R_ij_ZKK.size()) {
            S.block(off, off + K_z, K_z, 1) = R_ik_ZK[z];
            S.block(off + K_z, off, 1, K_z) = R_ki_ZK[z].transpose();
        }
        off += K_z;
    }
    return S;
}

// One implicit step of the populations of all stages; the result is shaped like n_ZK. Nothing is
// renormalised or clamped.
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<Eigen::VectorXd> n_t_plus_Delta_t_ZK(Vs const& n_ZK, Ms const& R_ij_ZKK, Ms const& R_ji_ZKK,
                                                 Vs const& R_ik_ZK, Vs const& R_ki_ZK, double const& Delta_t) {
    detail::Stepper stepper;
    return stepper.step(n_ZK, R_ij_ZKK, R_ji_ZKK, R_ik_ZK, R_ki_ZK, Delta_t, detail::Names{});
}

// The same step at each spatial point, X = length of x_X (its values are not read).
template <typename Vs = std::vector<Eigen::VectorXd>, typename Ms = std::vector<Eigen::MatrixXd>>
std::vector<std::vector<Eigen::VectorXd>> n_t_plus_Delta_t_XZK(Eigen::VectorXd const& x_X,
                                                               std::vector<Vs> const& n_t_XZK,
                                                               std::vector<Ms> const& R_ij_XZKK,
                                                               std::vector<Ms> const& R_ji_XZKK,
                                                               std::vector<Vs> const& R_ik_XZK,
                                                               std::vector<Vs> const& R_ki_XZK, double const& Delta_t) {
    const Eigen::Index X = x_X.size();
    const auto count = [](std::size_t n) { return static_cast<Eigen::Index>(n); };
    quoral::detail::require_at_least("n_t_XZK", count(n_t_XZK.size()), X);
    quoral::detail::require_at_least("R_ij_XZKK", count(R_ij_XZKK.size()), X);
    quoral::detail::require_at_least("R_ji_XZKK", count(R_ji_XZKK.size()), X);
    quoral::detail::require_at_least("R_ik_XZK", count(R_ik_XZK.size()), X);
    quoral::detail::require_at_least("R_ki_XZK", count(R_ki_XZK.size()), X);
    // Work per point from the first point's stages: the LU of each stage block and the fills.
    double cost = 0.0;
    if (X > 0)
        for (const auto& R : R_ij_XZKK[0]) {
            const double K = static_cast<double>(R.rows());
            cost += K * K * K / 3.0 + 10.0 * K * K;
        }
    std::vector<std::vector<Eigen::VectorXd>> out(static_cast<std::size_t>(X));
    quoral::detail::parallel_for(static_cast<std::size_t>(X), cost, [&](std::size_t begin, std::size_t end) {
        detail::Stepper stepper;  // one per chunk: its buffers serve every point of the chunk
        for (std::size_t x = begin; x < end; ++x)
            out[x] = stepper.step(n_t_XZK[x], R_ij_XZKK[x], R_ji_XZKK[x], R_ik_XZK[x], R_ki_XZK[x], Delta_t,
                                  detail::Names{static_cast<std::ptrdiff_t>(x)});
    });
    return out;
}

}  // namespace quoral::population::balance_equation
