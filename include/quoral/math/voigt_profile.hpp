// Voigt profile: a Voigt function normalised by a Gaussian width sigma.
#pragma once

#include <Eigen/Dense>

namespace quoral::math::voigt_profile {

inline Eigen::VectorXd V_E(const Eigen::VectorXd& H_E, const double& sigma) {
    // 2.5066282746310002 = sqrt(2 pi), correctly rounded.
    const double d = 2.5066282746310002 * sigma;
    Eigen::VectorXd out(H_E.size());
    for (Eigen::Index k = 0; k < H_E.size(); ++k) out[k] = H_E[k] / d;
    return out;
}

}  // namespace quoral::math::voigt_profile
