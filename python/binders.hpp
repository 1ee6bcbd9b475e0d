// One binder per leaf submodule. Every translation unit includes this header first, so all of
// them see the same type casters (Eigen, STL containers, NumPy) and register their functions
// through the same call boundary (call_boundary.hpp).
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <Eigen/Dense>

#include <cstring>
#include <exception>

#include "quoral/common.hpp"
#include "call_boundary.hpp"

namespace quoral_binding {

// Copies a rows x cols array of doubles (strides in bytes, of any sign, zero included, not
// necessarily whole doubles) into `out`, column by column.
inline void copy_strided(const char* data, py::ssize_t rows, py::ssize_t cols, py::ssize_t s0, py::ssize_t s1,
                         double* out) {
    constexpr auto size = static_cast<py::ssize_t>(sizeof(double));
    if (rows * cols == 0) return;
    if (s0 == size && (cols == 1 || s1 == rows * size)) {
        std::memcpy(out, data, static_cast<std::size_t>(rows * cols) * sizeof(double));
        return;
    }
    for (py::ssize_t j = 0; j < cols; ++j)
        for (py::ssize_t i = 0; i < rows; ++i) std::memcpy(out + i + j * rows, data + i * s0 + j * s1, sizeof(double));
}

}  // namespace quoral_binding

namespace PYBIND11_NAMESPACE {
namespace detail {

// Loads the dense float64 Eigen arguments. A float64 ndarray is read straight from its buffer in
// whatever layout it has (one pass, no temporary arrays); anything else takes NumPy's conversion
// to float64. Complex input is refused: its imaginary part would be dropped. Shapes are accepted
// exactly as pybind11 accepts them, and the signature text is pybind11's.
template <typename Type>
struct quoral_dense_caster {
    using props = EigenProps<Type>;
    static_assert(std::is_same<typename Type::Scalar, double>::value, "float64 arguments only");

    bool load(handle src, bool convert) {
        if (quoral_binding::masked_entries(src) > 0) return false;
        if (quoral_binding::float64_array(src)) return load_float64(reinterpret_borrow<array>(src));
        if (!convert) return false;
        array buf = quoral_binding::as_array(src);
        if (!buf) return false;
        if (buf.dtype().kind() == 'c') throw quoral_binding::complex_argument{};
        // NumPy's float64 copy of a view as large as memory (a broadcast one) must not be made.
        quoral_binding::check_memory_for(static_cast<double>(buf.size()) * sizeof(double), buf, "a float64 copy");
        array_t<double, array::forcecast> as_double = quoral_binding::as_float64(buf);
        if (!as_double) return false;
        return load_float64(as_double);
    }

    static constexpr auto name = props::descriptor;

    // Only the entries of returned lists of compiled-in data come here: a kernel's vector or
    // matrix result, and every entry of a list a kernel returns, is an array NumPy allocates (see
    // call_boundary.hpp). A small entry is cheaper copied into a new array than handed over with
    // a capsule that owns it; a large one is handed over as it is.
    static handle cast(Type&& src, return_value_policy, handle) {
        if (src.size() <= small_result)
            return quoral_binding::copied_result<Type>(src, true).array.release();
        return eigen_encapsulate<props>(new Type(std::move(src)));
    }
    static constexpr Eigen::Index small_result = 1024;
    // A const result (compiled-in data) comes out read-only.
    static handle cast(const Type&& src, return_value_policy, handle) {
        return eigen_encapsulate<props>(new const Type(std::move(src)));
    }
    static handle cast(const Type& src, return_value_policy, handle) { return eigen_array_cast<props>(src); }
    static handle cast(const Type* src, return_value_policy, handle) { return eigen_array_cast<props>(*src); }

    operator Type*() { return &value; }
    operator Type&() { return value; }
    operator Type&&() && { return std::move(value); }
    template <typename T>
    using cast_op_type = movable_cast_op_type<T>;

   private:
    bool load_float64(const array& buf) {
        const auto dims = buf.ndim();
        if (dims < 1 || dims > 2) return false;
        const auto fits = props::conformable(buf);
        if (!fits) return false;
        quoral_binding::check_memory_for(static_cast<double>(buf.size()) * sizeof(double), buf, "a float64 copy");
        value.resize(fits.rows, fits.cols);
        quoral_binding::copy_strided(static_cast<const char*>(buf.data()), buf.shape(0), dims == 2 ? buf.shape(1) : 1,
                                     buf.strides(0), dims == 2 ? buf.strides(1) : 0, value.data());
        return true;
    }

    Type value;
};

// Float arguments take what pybind11 takes, except complex numbers (a NumPy complex scalar or
// 0-d array would otherwise lose its imaginary part) and arrays of one or more dimensions (see
// array_for_scalar).
template <>
struct type_caster<double> {
    bool load(handle src, bool convert) {
        if (src && !PyFloat_Check(src.ptr())) {
            if (quoral_binding::complex_value(src)) throw quoral_binding::complex_argument{};
            if (quoral_binding::array_for_scalar(src, false)) return false;
        }
        return quoral_binding::load_real(src, convert, value);
    }
    static handle cast(double src, return_value_policy, handle) { return PyFloat_FromDouble(src); }

    static constexpr auto name = type_caster<long double>::name;
    operator double*() { return &value; }
    operator double&() { return value; }
    template <typename T>
    using cast_op_type = pybind11::detail::cast_op_type<T>;

   private:
    double value = 0.0;
};

// Int arguments take what pybind11 takes, but for arrays (see array_for_scalar); the failures
// differ too (see load_int).
template <>
struct type_caster<int> {
    PYBIND11_TYPE_CASTER(int, type_caster<long>::name);
    bool load(handle src, bool convert) {
        if (src && quoral_binding::array_for_scalar(src, true)) return false;
        return quoral_binding::load_int(src, convert, value);
    }
    static handle cast(int src, return_value_policy, handle) { return PyLong_FromLong(src); }
};

// A result NumPy allocated (call_boundary.hpp), returned as it is, with the signature text of
// the vector or matrix it stands for.
template <typename Plain>
struct type_caster<quoral_binding::Result<Plain>> {
    static constexpr auto name = make_caster<Plain>::name;
    static handle cast(quoral_binding::Result<Plain>&& result, return_value_policy, handle) {
        return result.array.release();
    }
};

template <typename Out>
struct type_caster<quoral_binding::ListResult<Out>> {
    static constexpr auto name = make_caster<typename quoral_binding::ListResult<Out>::Returned>::name;
    static handle cast(quoral_binding::ListResult<Out>&& result, return_value_policy, handle) {
        return result.list.release();
    }
};

template <>
struct type_caster<Eigen::VectorXd> : quoral_dense_caster<Eigen::VectorXd> {};
template <>
struct type_caster<Eigen::MatrixXd> : quoral_dense_caster<Eigen::MatrixXd> {};
template <>
struct type_caster<Eigen::Matrix2Xd> : quoral_dense_caster<Eigen::Matrix2Xd> {};

}  // namespace detail
}  // namespace PYBIND11_NAMESPACE

// Array arguments read in place (they copy through the casters above where they must).
#include "held_lists.hpp"

// quoral.element
void bind_c_i(py::module_&);
void bind_c_ii(py::module_&);
void bind_c_iii(py::module_&);
void bind_fe_i(py::module_&);
void bind_fe_ii(py::module_&);
void bind_fe_iii(py::module_&);
void bind_h_i(py::module_&);
void bind_h_ii(py::module_&);
void bind_mg_i(py::module_&);
void bind_mg_ii(py::module_&);
void bind_mg_iii(py::module_&);
void bind_n_i(py::module_&);
void bind_n_ii(py::module_&);
void bind_o_i(py::module_&);
void bind_o_ii(py::module_&);

// quoral.math
void bind_cauchy_lorentz_distribution(py::module_&);
void bind_interp1d_linear(py::module_&);
void bind_interp1d_log10x(py::module_&);
void bind_interp1d_log10xy(py::module_&);
void bind_interp1d_log10y(py::module_&);
void bind_interp1d_nearest(py::module_&);
void bind_maxwell_boltzmann_distribution(py::module_&);
void bind_normal_distribution(py::module_&);
void bind_trapezoid(py::module_&);
void bind_voigt_function_tasitsiomi(py::module_&);
void bind_voigt_function(py::module_&);
void bind_voigt_profile(py::module_&);

// quoral.optics
void bind_absorption_coefficient(py::module_&);
void bind_doppler_line_width(py::module_&);
void bind_natural_line_width(py::module_&);
void bind_optical_depth(py::module_&);

// quoral.population
void bind_balance_equation(py::module_&);
void bind_boltzmann_distribution(py::module_&);
void bind_saha_ionization_equation(py::module_&);

// quoral.spectrum
void bind_gj_436_velmora_2(py::module_&);
void bind_gj_436_velmora(py::module_&);
void bind_gj_3470_carvonel(py::module_&);
void bind_hat_p_11_pelvarin(py::module_&);
void bind_hd_73583_morvu(py::module_&);
void bind_hd_85512_muscles(py::module_&);
void bind_hd_189733_velmora(py::module_&);
void bind_hd_209458_velmora(py::module_&);
void bind_hd_209458_kirro(py::module_&);
void bind_kelt_9_velmora(py::module_&);
void bind_sun_dravel(py::module_&);
void bind_sun_grellum(py::module_&);
void bind_wasp_80_kirro_velmora(py::module_&);

// quoral.thermodynamics
void bind_cooling_function(py::module_&);
void bind_cooling_rate_approximation(py::module_&);
void bind_cooling_rate(py::module_&);
void bind_heating_rate(py::module_&);

// quoral.transition
void bind_collisional_deexcitation(py::module_&);
void bind_collisional_excitation(py::module_&);
void bind_collisional_ionization(py::module_&);
void bind_photoexcitation_lorentz(py::module_&);
void bind_photoionization(py::module_&);
void bind_radiative_recombination(py::module_&);
void bind_spontaneous_emission(py::module_&);
void bind_three_body_recombination(py::module_&);
