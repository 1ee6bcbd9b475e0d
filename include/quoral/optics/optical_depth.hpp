// Optical depth along a ray from absorption coefficients sampled at its points.
#pragma once

#include <Eigen/Dense>

#include "quoral/common.hpp"
#include "quoral/math/trapezoid.hpp"

namespace quoral::optics::optical_depth {

// Trapezoidal integral of alpha_nu_X (au-1) over the coordinates x_X (au). Descending coordinates
// give a negative depth; coordinates beyond the coefficients are not read, fewer coordinates than
// coefficients are refused (by the integration, naming x_X).
inline double tau(const Eigen::VectorXd& x_X, const Eigen::VectorXd& alpha_nu_X) {
    return quoral::math::trapezoid::F(alpha_nu_X, x_X);
}

// One depth per column (profile point), each integrated over the rows (points of the ray).
inline Eigen::VectorXd tau_E(const Eigen::VectorXd& x_X, const Eigen::MatrixXd& alpha_nu_XE) {
    // Checked once here rather than per column.
    quoral::detail::require_at_least("x_X", x_X.size(), alpha_nu_XE.rows());
    Eigen::VectorXd result = Eigen::VectorXd::Zero(alpha_nu_XE.cols());
    // One column buffer for all profile points.
    Eigen::VectorXd column(alpha_nu_XE.rows());
    for (Eigen::Index e = 0; e < alpha_nu_XE.cols(); ++e) {
        column = alpha_nu_XE.col(e);
        result[e] = quoral::math::trapezoid::F(column, x_X);
    }
    return result;
}

}  // namespace quoral::optics::optical_depth
