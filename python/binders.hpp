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
        auto& api = npy_api::get();
        const bool is_array = api.PyArray_Check_(src.ptr());
        if (is_array && api.PyArray_EquivTypes_(array_proxy(src.ptr())->descr, dtype::of<double>().ptr()))
            return load_float64(reinterpret_borrow<array>(src));
        if (!convert) return false;
        array buf = quoral_binding::as_array(src);
        if (!buf) return false;
        if (buf.dtype().kind() == 'c') throw quoral_binding::complex_argument{};
        array_t<double, array::forcecast> as_double = quoral_binding::as_float64(buf);
        if (!as_double) return false;
        return load_float64(as_double);
    }

    static constexpr auto name = props::descriptor;

    // Only the entries of returned lists come here: a vector or matrix result of its own is an
    // array NumPy allocates (see call_boundary.hpp). A small entry is cheaper copied into a new
    // array than handed over with a capsule that owns it (wide forms return thousands of them);
    // a large one is handed over as it is: copying a list of K x K rate matrices into arrays
    // NumPy allocates made the lighter wide forms markedly slower.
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
        value.resize(fits.rows, fits.cols);
        const char* data = static_cast<const char*>(buf.data());
        double* out = value.data();
        if (dims == 1) {
            const ssize_t n = buf.shape(0), s = buf.strides(0);
            if (s == static_cast<ssize_t>(sizeof(double))) {
                if (n > 0) std::memcpy(out, data, static_cast<std::size_t>(n) * sizeof(double));
            } else {
                for (ssize_t i = 0; i < n; ++i) std::memcpy(out + i, data + i * s, sizeof(double));
            }
            return true;
        }
        const ssize_t rows = buf.shape(0), cols = buf.shape(1);
        const ssize_t s0 = buf.strides(0), s1 = buf.strides(1);
        if (s0 == static_cast<ssize_t>(sizeof(double)) && (cols <= 1 || s1 == rows * s0)) {
            if (rows * cols > 0) std::memcpy(out, data, static_cast<std::size_t>(rows * cols) * sizeof(double));
            return true;
        }
        // Column-major result: walk each column down the rows.
        for (ssize_t j = 0; j < cols; ++j)
            for (ssize_t i = 0; i < rows; ++i) std::memcpy(out + i + j * rows, data + i * s0 + j * s1, sizeof(double));
        return true;
    }

    Type value;
};

// Float arguments take what pybind11 takes, except complex numbers: a NumPy complex scalar or
// 0-d array would otherwise lose its imaginary part.
template <>
struct type_caster<double> {
    bool load(handle src, bool convert) {
        if (src && !PyFloat_Check(src.ptr()) && quoral_binding::complex_value(src)) throw quoral_binding::complex_argument{};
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

// Int arguments take what pybind11 takes; only the failures differ (see load_int).
template <>
struct type_caster<int> {
    PYBIND11_TYPE_CASTER(int, type_caster<long>::name);
    bool load(handle src, bool convert) { return quoral_binding::load_int(src, convert, value); }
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
