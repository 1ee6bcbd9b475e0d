// Physical constants in the units the library works in, and the argument checks that turn an
// inconsistent input into std::invalid_argument (ValueError in Python) instead of an
// out-of-bounds read.
#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quoral {

namespace constants {
inline constexpr double k_B = 8.617333262e-5;           // Boltzmann constant, eV K-1
inline constexpr double h = 4.135667696e-15;            // Planck constant, eV s
inline constexpr double c = 2.99792458e10;              // speed of light, cm s-1
inline constexpr double m_e = 5.685630103608401e-16;    // electron mass, eV s2 cm-2
inline constexpr double eV = 1.602176634e-12;           // erg per eV
inline constexpr double pi = 3.141592653589793;
}  // namespace constants

// A read-only vector argument: an Eigen::VectorXd, or a view of contiguous doubles (the Python
// module passes a NumPy array's buffer without copying it).
using VectorView = Eigen::Ref<const Eigen::VectorXd>;

namespace detail {

[[noreturn]] inline void invalid_argument(const std::string& message) { throw std::invalid_argument(message); }

// `name` must have at least `needed` entries (surplus entries are legal and unread).
inline void require_at_least(const char* name, Eigen::Index size, Eigen::Index needed) {
    if (size < needed)
        invalid_argument(std::string(name) + " has " + std::to_string(size) + " entries, at least " +
                         std::to_string(needed) + " needed");
}

// `name` must have exactly `needed` entries.
inline void require_size(const char* name, Eigen::Index size, Eigen::Index needed) {
    if (size != needed)
        invalid_argument(std::string(name) + " has " + std::to_string(size) + " entries, " + std::to_string(needed) +
                         " expected");
}

// `name` must not be empty.
inline void require_nonempty(const char* name, Eigen::Index size) {
    if (size == 0) invalid_argument(std::string(name) + " is empty");
}

}  // namespace detail
}  // namespace quoral
