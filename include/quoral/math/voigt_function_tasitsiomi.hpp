// Tasitsiomi's closed-form approximation of the Voigt function H(a, u). Below |u| = sqrt(0.855)
// the correction term is dropped and H = exp(-u^2).
//
// Accuracy: meant for small a. For a <= 1e-3 the relative error stays near 1.2 % at worst, in the
// near wings (|u| ~ 4.7), and near 10 a in the core; it grows to ~12 % at a = 0.1 and exceeds
// 100 % at a = 1.
#pragma once

#include <Eigen/Dense>

#include <cmath>

#include "quoral/common.hpp"

namespace quoral::math::voigt_function_tasitsiomi {

inline void H_X(VectorOut out, const VectorView& u_X, const double& a) {
    quoral::detail::require<quoral::detail::Positive>("a", a);
    quoral::detail::map_entries(out, u_X, [a](double u) {
        // 1.772453850905516 ~ sqrt(pi), as stored (one unit in the last place above the rounded value).
        constexpr double sqrt_pi = 1.772453850905516;
        const double u2 = std::pow(u, 2);
        const double z = (u2 - 0.855) / (u2 + 3.42);
        double q = ((z * (1 + 21 / u2)) * (a / (3.141592653589793 * (u2 + 1)))) *
                   (0.1117 + z * (4.421 + z * (-9.207 + 5.674 * z)));
        // Also clears the infinities and NaN of u = 0.
        if (!(z > 0)) q = 0;
        return sqrt_pi * (q + std::exp(-u2) / sqrt_pi);
    });
}

inline Eigen::VectorXd H_X(const VectorView& u_X, const double& a) {
    Eigen::VectorXd out(u_X.size());
    H_X(out, u_X, a);
    return out;
}

}  // namespace quoral::math::voigt_function_tasitsiomi
