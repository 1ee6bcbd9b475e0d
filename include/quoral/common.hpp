// Physical constants in the units the library works in, and the argument checks that turn an
// inconsistent input into std::invalid_argument (ValueError in Python) instead of an
// out-of-bounds read.
#pragma once

#include <Eigen/Dense>

#include <cctype>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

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

// A temperature of 0 or below has no meaning and turns kT into 0 or a negative energy; NaN is
// let through and gives NaN, as any other NaN argument does.
inline void require_positive_temperature(const std::string& name, double T) {
    if (T <= 0.0) invalid_argument(name + " must be positive");
}

// Every temperature of a per-point vector, named with its index.
inline void require_positive_temperatures(const char* name, const Eigen::VectorXd& T_X) {
    for (Eigen::Index x = 0; x < T_X.size(); ++x)
        if (T_X[x] <= 0.0) require_positive_temperature(std::string(name) + "[" + std::to_string(x) + "]", T_X[x]);
}

// A density below 0 (electrons, atoms, a term's population) has no meaning and turns rates and
// cooling negative; NaN is let through and gives NaN, as any other NaN argument does.
inline void require_nonnegative_density(const std::string& name, double N) {
    if (N < 0.0) invalid_argument(name + " must not be negative");
}

// Every density of a vector (its first n entries), named with its index.
template <typename V>
void require_nonnegative_densities(const std::string& name, const V& N, Eigen::Index n) {
    for (Eigen::Index x = 0; x < n; ++x)
        if (N[x] < 0.0) require_nonnegative_density(name + "[" + std::to_string(x) + "]", N[x]);
}

// Runs f() for entry i of a wider form. A check inside the narrower form names that form's own
// argument ("f_KK is 3 x 1 ..."); the caller passed the wider one, so the message is given the
// caller's name and the entry's index ("f_ZKK[2] is 3 x 1 ..."). `names` pairs each narrow name
// with its wide one; a name not among them (an argument passed through whole) is kept.
template <typename F>
auto at_entry(std::size_t i, std::initializer_list<std::pair<const char*, const char*>> names, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::invalid_argument& error) {
        const std::string message = error.what();
        std::size_t end = 0;
        while (end < message.size() && (std::isalnum(static_cast<unsigned char>(message[end])) || message[end] == '_'))
            ++end;
        for (const auto& [narrow, wide] : names)
            if (message.compare(0, end, narrow) == 0)
                invalid_argument(std::string(wide) + "[" + std::to_string(i) + "]" + message.substr(end));
        throw;
    }
}

}  // namespace detail
}  // namespace quoral
