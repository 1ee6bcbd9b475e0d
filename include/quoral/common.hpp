// Physical constants in the units the library works in, and the argument checks that turn an
// inconsistent input into std::invalid_argument (ValueError in Python) instead of an
// out-of-bounds read.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "quoral/detail/cpu.hpp"

namespace quoral {

namespace constants {
inline constexpr double k_B = 8.617333262e-5;           // Boltzmann constant, eV K-1
inline constexpr double h = 4.135667696e-15;            // Planck constant, eV s
inline constexpr double c = 2.99792458e10;              // speed of light, cm s-1
inline constexpr double m_e = 5.685630103608401e-16;    // electron mass, eV s2 cm-2
inline constexpr double eV = 1.602176634e-12;           // erg per eV
inline constexpr double pi = 3.141592653589793;
}  // namespace constants

// Read-only array arguments: an Eigen vector or matrix (or any expression of one), or a view of
// the caller's doubles with their strides, any sign (the Python module passes a NumPy array's
// buffer without copying it). Entries are read by index, never through data() as if contiguous.
using VectorView = Eigen::Ref<const Eigen::VectorXd, 0, Eigen::InnerStride<>>;
using MatrixView = Eigen::Ref<const Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;
// A 2 x n table: row 0 the abscissae, row 1 the values.
using TableView = Eigen::Ref<const Eigen::Matrix2Xd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;

// Results written in place: contiguous doubles of the result's shape (a matrix column-major),
// allocated by the caller. A kernel whose result's shape follows from its arguments' shapes has,
// beside the form that returns a new Eigen object, a form that takes its result first and
// writes every entry of it (the Python module hands it an array NumPy allocated); the
// returning form allocates the result and calls it.
using VectorOut = Eigen::Ref<Eigen::VectorXd>;
using MatrixOut = Eigen::Ref<Eigen::MatrixXd>;

namespace detail {

[[noreturn]] inline void invalid_argument(const std::string& message) { throw std::invalid_argument(message); }

// A count with its noun, as a message says it: "1 entry", "3 entries".
inline std::string counted(Eigen::Index n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `name` must have at least `needed` entries (surplus entries are legal and unread).
inline void require_at_least(const char* name, Eigen::Index size, Eigen::Index needed) {
    if (size < needed)
        invalid_argument(std::string(name) + " has " + counted(size, "entry", "entries") + ", at least " +
                         std::to_string(needed) + " needed");
}

// `name` must have exactly `needed` entries.
inline void require_size(const char* name, Eigen::Index size, Eigen::Index needed) {
    if (size != needed)
        invalid_argument(std::string(name) + " has " + counted(size, "entry", "entries") + ", " +
                         std::to_string(needed) + " expected");
}

// `name` must not be empty.
inline void require_nonempty(const char* name, Eigen::Index size) {
    if (size == 0) invalid_argument(std::string(name) + " is empty");
}

// A result written in place must have the shape the kernel gives it (checked after the
// arguments, so that a caller's argument is named first).
template <typename Out>
void require_result(const Out& out, Eigen::Index rows, Eigen::Index cols = 1) {
    if (out.rows() != rows || out.cols() != cols)
        invalid_argument("the result is " + std::to_string(out.rows()) + " x " + std::to_string(out.cols()) + ", " +
                         std::to_string(rows) + " x " + std::to_string(cols) + " expected");
}

// The side of the K x K result of a kernel that reads a value for every pair of K terms from
// `pairs` (a matrix of at least K x K, or a nest of at least K - 1 rows of tables), for the
// caller that allocates it: K, or 0 where `pairs` cannot hold K x K. The kernel refuses such
// pairs before it writes its result, so a K from a wrong argument reserves no K^2 doubles first.
template <typename Pairs>
Eigen::Index pairs_side(Eigen::Index K, const Pairs& pairs) {
    if constexpr (std::is_base_of_v<Eigen::EigenBase<Pairs>, Pairs>) {
        if (K > 1 && (pairs.rows() < K || pairs.cols() < K)) return 0;
    } else {
        if (K > 1 && static_cast<Eigen::Index>(pairs.size()) < K - 1) return 0;
    }
    return K;
}

// --- Preconditions ------------------------------------------------------------------------------
// One line at the top of a function checks each stated precondition, so every caller, C++ or
// Python, gets the same refusal: the argument, its first offending entry (in reading order:
// row, then column) and the rule it breaks, in the words of "x_Y[3] must be finite". NaN passes
// the value rules (a NaN argument gives NaN); only `Finite` refuses it: for abscissae, where a
// NaN would silently read as "outside the table", and for a balance step's rates and length.

// A number as a message shows it.
inline std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// "name[i]" and "name[i, j]": an entry as the caller indexes it.
inline std::string entry(const std::string& name, Eigen::Index i) { return name + "[" + std::to_string(i) + "]"; }
inline std::string entry(const std::string& name, Eigen::Index i, Eigen::Index j) {
    return name + "[" + std::to_string(i) + ", " + std::to_string(j) + "]";
}

struct Finite {
    static bool holds(double v) { return std::isfinite(v); }
    static constexpr const char* rule = " must be finite";
};
struct Positive {
    static bool holds(double v) { return !(v <= 0.0); }
    static constexpr const char* rule = " must be positive";
};
struct NonNegative {
    static bool holds(double v) { return !(v < 0.0); }
    static constexpr const char* rule = " must not be negative";
};
// Values without a rule of their own (a spectrum, a cross section: a NaN or a negative value
// gives NaN, no plausible number).
struct Any {
    static bool holds(double) { return true; }
    static constexpr const char* rule = "";
};

// An argument's name as a message shows it: a string, or a name the caller formats only for a
// message (such a type provides name_text of its own, found by argument-dependent lookup).
inline const std::string& name_text(const std::string& name) { return name; }
inline std::string name_text(const char* name) { return name; }

template <typename Rule>
void require(const std::string& name, double v) {
    if (!Rule::holds(v)) invalid_argument(name + Rule::rule);
}

// Every entry of a vector or matrix (a matrix is scanned down its columns, the order it is
// stored in, and named by its first offending entry by row only once one is found).
template <typename Rule, typename V>
void require_entries(const std::string& name, const V& v) {
    if constexpr (V::ColsAtCompileTime == 1) {
        for (Eigen::Index k = 0; k < v.size(); ++k)
            if (!Rule::holds(v[k])) invalid_argument(entry(name, k) + Rule::rule);
    } else {
        bool all = true;
        for (Eigen::Index j = 0; j < v.cols() && all; ++j)
            for (Eigen::Index i = 0; i < v.rows(); ++i) all = all && Rule::holds(v(i, j));
        if (all) return;
        for (Eigen::Index i = 0; i < v.rows(); ++i)
            for (Eigen::Index j = 0; j < v.cols(); ++j)
                if (!Rule::holds(v(i, j))) invalid_argument(entry(name, i, j) + Rule::rule);
    }
}

// The first n entries of a vector.
template <typename Rule, typename V, typename Name>
void require_head(const Name& name, const V& v, Eigen::Index n) {
    for (Eigen::Index k = 0; k < n; ++k)
        if (!Rule::holds(v[k])) invalid_argument(entry(name_text(name), k) + Rule::rule);
}

// The abscissae (row 0) of a 2 x n table: a NaN or infinite abscissa would put points outside a
// table they lie in, and the rate read there would be a plausible 0.
template <typename Table, typename Name>
void require_finite_abscissae(const Name& name, const Table& t) {
    for (Eigen::Index k = 0; k < t.cols(); ++k)
        if (!std::isfinite(t(0, k))) invalid_argument(entry(name_text(name), 0, k) + Finite::rule);
}

// Term energies must rise (or stay level) across every pair i < j that a transition connects:
// the rate kernels take term i as the lower one. `connects(i, j)` says whether a strength is
// given for the pair, `strength(i, j)` names it for the message ("f_KK[0, 1] = 0.4"). Pairs
// without a strength may run either way (stated data hold such pairs).
template <typename E, typename Connects, typename Strength, typename Name>
void require_rising_energies(const Name& E_name, const E& E_K, Eigen::Index K, Connects&& connects,
                             Strength&& strength) {
    // Only a term below an earlier one can break the rule: ascending energies cost one pass.
    // The pairs are tried by ascending i, then j, so the first one named is the first in order.
    Eigen::Index first = -1;
    double highest = -std::numeric_limits<double>::infinity();
    for (Eigen::Index j = 0; j < K && first < 0; ++j) {
        if (E_K[j] < highest) first = j;
        highest = std::max(highest, static_cast<double>(E_K[j]));
    }
    if (first < 0) return;
    for (Eigen::Index i = 0; i + 1 < K; ++i)
        for (Eigen::Index j = std::max(i + 1, first); j < K; ++j)
            if (E_K[j] < E_K[i] && connects(i, j))
                invalid_argument(strength(i, j) + " connects " + entry(name_text(E_name), i) + " = " +
                                 number(E_K[i]) + " to " + entry(name_text(E_name), j) + " = " + number(E_K[j]) +
                                 ", which lies below it; energies must rise from the lower-numbered term of a pair");
}

// --- Element-wise maps ----------------------------------------------------------------------------
// out[k] = f(v[k]) over a vector view, written into the result (of v's length), with every v[k]
// checked against `Rule` in the same pass; the first offender is named once the pass has found
// one. A unit stride reads through a plain pointer, a loop the compiler vectorises (AVX2 and FMA
// where the CPU has them); any other stride reads entry by entry. The values are the same bits on
// every path: each entry takes the same IEEE operations in the same order.

// Whether some entry breaks `Rule`, as an integer the vectoriser can OR across lanes (a bool flag
// keeps the loop scalar).
template <typename Rule, typename F>
QUORAL_ALWAYS_INLINE long map_flagging(const double* p, double* o, Eigen::Index n, F& f) {
    long broken = 0;
    for (Eigen::Index k = 0; k < n; ++k) {
        const double v = p[k];
        broken |= static_cast<long>(!Rule::holds(v));
        o[k] = f(v);
    }
    return broken;
}

#ifdef QUORAL_X86_SIMD
template <typename Rule, typename F>
__attribute__((target("avx2,fma"))) long map_flagging_avx2(const double* p, double* o, Eigen::Index n, F& f) {
    return map_flagging<Rule>(p, o, n, f);
}
#endif

template <typename Rule, typename F>
void map_checked(VectorOut out, const char* name, const VectorView& v, F&& f) {
    const Eigen::Index n = v.size();
    require_result(out, n);
    double* o = out.data();
    long broken = 0;
    if (v.innerStride() == 1) {
#ifdef QUORAL_X86_SIMD
        if (has_avx2_fma())
            broken = map_flagging_avx2<Rule>(v.data(), o, n, f);
        else
#endif
            broken = map_flagging<Rule>(v.data(), o, n, f);
    } else {
        for (Eigen::Index k = 0; k < n; ++k) {
            broken |= static_cast<long>(!Rule::holds(v[k]));
            o[k] = f(v[k]);
        }
    }
    if (broken) require_entries<Rule>(name, v);
}

// The same without a check.
template <typename F>
void map_entries(VectorOut out, const VectorView& v, F&& f) {
    map_checked<Any>(out, "", v, f);
}

// A temperature of 0 or below has no meaning and turns kT into 0 or a negative energy.
inline void require_positive_temperature(const std::string& name, double T) { require<Positive>(name, T); }

// Every temperature of a per-point vector, named with its index.
template <typename V>
void require_positive_temperatures(const std::string& name, const V& T_X) {
    require_entries<Positive>(name, T_X);
}

// A density below 0 (electrons, atoms, a term's population) has no meaning and turns rates and
// cooling negative.
inline void require_nonnegative_density(const std::string& name, double N) { require<NonNegative>(name, N); }

// Every density of a vector (its first n entries), named with its index.
template <typename V>
void require_nonnegative_densities(const std::string& name, const V& N, Eigen::Index n) {
    require_head<NonNegative>(name, N, n);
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
