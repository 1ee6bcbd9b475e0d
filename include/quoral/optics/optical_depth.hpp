// Optical depth along a ray from absorption coefficients sampled at its points.
#pragma once

#include <Eigen/Dense>

#include "quoral/common.hpp"
#include "quoral/math/trapezoid.hpp"
#include "quoral/optics/detail/kernels.hpp"

namespace quoral::optics::optical_depth {

// Trapezoidal integral of alpha_nu_X (au-1) over the coordinates x_X (au). Descending coordinates
// give a negative depth; coordinates beyond the coefficients are not read, fewer coordinates than
// coefficients are refused (by the integration, naming x_X). A coefficient below 0 (a gas that
// amplifies the line) is integrated as it is.
inline double tau(const VectorView& x_X, const VectorView& alpha_nu_X) {
    return quoral::math::trapezoid::F(alpha_nu_X, x_X);
}

// One depth per column (profile point), each integrated over the rows (points of the ray) with
// the steps of tau, read in place in whichever order the matrix is laid out.
inline void tau_E(VectorOut out, const VectorView& x_X, const MatrixView& alpha_nu_XE) {
    quoral::detail::require_at_least("x_X", x_X.size(), alpha_nu_XE.rows());
    quoral::detail::require_result(out, alpha_nu_XE.cols());
    out.setZero();
    detail::trapezoid_columns(alpha_nu_XE, x_X, out.data());
}

inline Eigen::VectorXd tau_E(const VectorView& x_X, const MatrixView& alpha_nu_XE) {
    Eigen::VectorXd out(alpha_nu_XE.cols());
    tau_E(out, x_X, alpha_nu_XE);
    return out;
}

}  // namespace quoral::optics::optical_depth
