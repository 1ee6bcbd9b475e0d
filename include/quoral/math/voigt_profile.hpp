// Voigt profile: a Voigt function normalised by a Gaussian width sigma.
#pragma once

#include <Eigen/Dense>

#include "quoral/common.hpp"

namespace quoral::math::voigt_profile {

// A Voigt function is a density: a value below 0 would give a negative profile (and, through
// it, a negative absorption coefficient), checked in the same pass as the division.
inline void V_E(VectorOut out, const VectorView& H_E, const double& sigma) {
    quoral::detail::require<quoral::detail::Positive>("sigma", sigma);
    // 2.5066282746310002 = sqrt(2 pi), correctly rounded.
    const double d = 2.5066282746310002 * sigma;
    quoral::detail::map_checked<quoral::detail::NonNegative>(out, "H_E", H_E, [d](double H) { return H / d; });
}

inline Eigen::VectorXd V_E(const VectorView& H_E, const double& sigma) {
    Eigen::VectorXd out(H_E.size());
    V_E(out, H_E, sigma);
    return out;
}

}  // namespace quoral::math::voigt_profile
