// List arguments of matrices and vectors read in place, for the kernels that take them through
// quoral::binding::MatrixList and VectorList (a template argument of the kernel).
#pragma once

#include "binders.hpp"

#include <Eigen/Dense>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quoral::binding {

// Matrices and vectors inside list arguments, read in place: a view with the strides of the
// caller's float64 array (C or Fortran order, or a slice of either), holding the array for the
// call, or of a float64 copy of its own where the dtype, the byte order, a negative stride or
// the alignment rules a view out.
using MatrixMap = Eigen::Map<const Eigen::MatrixXd, 0, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;
using VectorMap = Eigen::Map<const Eigen::VectorXd, 0, Eigen::InnerStride<>>;

template <typename Plain>
struct Owner {
    py::object array;
    Plain copy;
};

// Owner comes first so that a copy exists before the view of it. Moves keep the view valid: a
// moved Eigen object hands its heap buffer over. Never copied.
template <typename Plain, typename View>
struct Held : private Owner<Plain>, public View {
    Held(py::object array, const View& view) : Owner<Plain>{std::move(array), Plain()}, View(view) {}
    explicit Held(Plain&& copy) : Owner<Plain>{py::object(), std::move(copy)}, View(of(this->Owner<Plain>::copy)) {}
    Held(Held&& other) noexcept : Owner<Plain>(std::move(static_cast<Owner<Plain>&>(other))), View(other) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;

   private:
    static View of(const Plain& m) {
        if constexpr (Plain::ColsAtCompileTime == 1)
            return View(m.data(), m.size(), Eigen::InnerStride<>(1));
        else
            return View(m.data(), m.rows(), m.cols(), Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>(m.rows(), 1));
    }
};

using HeldMatrix = Held<Eigen::MatrixXd, MatrixMap>;
using HeldVector = Held<Eigen::VectorXd, VectorMap>;
using MatrixList = std::vector<HeldMatrix>;
using VectorList = std::vector<HeldVector>;

}  // namespace quoral::binding

namespace quoral_binding {
template <>
struct Expected<quoral::binding::HeldMatrix> : Expected<Eigen::MatrixXd> {};
template <>
struct Expected<quoral::binding::HeldVector> : Expected<Eigen::VectorXd> {};
}  // namespace quoral_binding

namespace PYBIND11_NAMESPACE {
namespace detail {

// An entry of a list of matrices or vectors: a view where the array allows one, else the dense
// caster's copy. Same signature text and same accepted inputs as a list of Eigen::MatrixXd or
// Eigen::VectorXd.
template <typename Plain, typename View>
struct held_caster {
    using Value = quoral::binding::Held<Plain, View>;

    static constexpr int dims = Plain::ColsAtCompileTime == 1 ? 1 : 2;

    bool load(handle src, bool convert) {
        if (const auto a = float64_array(src)) {
            if (a->ndim() == dims && view(*a, static_cast<const char*>(a->data()), a->shape(), a->strides(), value))
                return true;
        }
        type_caster<Plain> copy;
        if (!copy.load(src, convert)) return false;
        value.emplace(std::move(static_cast<Plain&>(copy)));
        return true;
    }

    static constexpr auto name = type_caster<Plain>::name;
    operator Value*() { return &*value; }
    operator Value&() { return *value; }
    operator Value&&() && { return std::move(*value); }
    template <typename T>
    using cast_op_type = movable_cast_op_type<T>;

    // The array itself if `src` is a float64 ndarray.
    static std::optional<array> float64_array(handle src) {
        auto& api = npy_api::get();
        if (api.PyArray_Check_(src.ptr()) &&
            api.PyArray_EquivTypes_(array_proxy(src.ptr())->descr, dtype::of<double>().ptr()))
            return reinterpret_borrow<array>(src);
        return std::nullopt;
    }

    // A view of the `dims` dimensions (shape, strides in bytes) from `data` inside `owner`, or
    // false where Eigen cannot read them in place.
    static bool view(const array& owner, const char* data, const ssize_t* shape, const ssize_t* strides,
                     std::optional<Value>& out) {
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(double) != 0) return false;
        const auto* at = reinterpret_cast<const double*>(data);
        Eigen::Index s0 = 1, s1 = 1;
        if (!element_stride(strides[0], shape[0], s0)) return false;
        if constexpr (dims == 1) {
            out.emplace(owner, View(at, shape[0], Eigen::InnerStride<>(s0)));
        } else {
            if (!element_stride(strides[1], shape[1], s1)) return false;
            out.emplace(owner, View(at, shape[0], shape[1], Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>(s1, s0)));
        }
        return true;
    }

   private:
    // Strides in whole, non-negative doubles; a dimension of one entry has no stride to speak of.
    static bool element_stride(ssize_t bytes, ssize_t extent, Eigen::Index& out) {
        if (extent <= 1) {
            out = 1;
            return true;
        }
        if (bytes < 0 || bytes % static_cast<ssize_t>(sizeof(double)) != 0) return false;
        out = static_cast<Eigen::Index>(bytes / static_cast<ssize_t>(sizeof(double)));
        return true;
    }

    std::optional<Value> value;
};

template <>
struct type_caster<quoral::binding::HeldMatrix> : held_caster<Eigen::MatrixXd, quoral::binding::MatrixMap> {};
template <>
struct type_caster<quoral::binding::HeldVector> : held_caster<Eigen::VectorXd, quoral::binding::VectorMap> {};

// A list (depth 1) or a list of lists (depth 2) of held entries. A float64 ndarray with the
// entries stacked along its leading axes (a list of lists of K x K rates as one X x Z x K x K
// array) is viewed entry by entry without an array object per entry; anything else is read as
// pybind11 reads any sequence, entry by entry. Either way the entries are the same.
template <typename Item, int depth>
struct held_list_caster;

template <typename Item>
struct held_list_caster<Item, 1> : list_caster<std::vector<Item>, Item> {
    using Entry = type_caster<Item>;
    bool load(handle src, bool convert) {
        if (const auto a = Entry::float64_array(src))
            if (a->ndim() == Entry::dims + 1 && stacked(*a, static_cast<const char*>(a->data()), a->shape(),
                                                         a->strides(), this->value))
                return true;
        return list_caster<std::vector<Item>, Item>::load(src, convert);
    }
    static bool stacked(const array& owner, const char* data, const ssize_t* shape, const ssize_t* strides,
                        std::vector<Item>& out) {
        out.clear();
        out.reserve(static_cast<std::size_t>(shape[0]));
        std::optional<Item> entry;
        for (ssize_t i = 0; i < shape[0]; ++i) {
            if (!Entry::view(owner, data + i * strides[0], shape + 1, strides + 1, entry)) return false;
            out.push_back(std::move(*entry));
        }
        return true;
    }
};

template <typename Item>
struct held_list_caster<Item, 2> : list_caster<std::vector<std::vector<Item>>, std::vector<Item>> {
    using Entry = type_caster<Item>;
    using Base = list_caster<std::vector<std::vector<Item>>, std::vector<Item>>;
    bool load(handle src, bool convert) {
        if (const auto a = Entry::float64_array(src)) {
            if (a->ndim() == Entry::dims + 2) {
                this->value.clear();
                this->value.reserve(static_cast<std::size_t>(a->shape(0)));
                bool viewed = true;
                for (ssize_t i = 0; i < a->shape(0) && viewed; ++i) {
                    this->value.emplace_back();
                    viewed = held_list_caster<Item, 1>::stacked(
                        *a, static_cast<const char*>(a->data()) + i * a->strides(0), a->shape() + 1, a->strides() + 1,
                        this->value.back());
                }
                if (viewed) return true;
            }
        }
        return Base::load(src, convert);
    }
};

template <>
struct type_caster<quoral::binding::MatrixList> : held_list_caster<quoral::binding::HeldMatrix, 1> {};
template <>
struct type_caster<quoral::binding::VectorList> : held_list_caster<quoral::binding::HeldVector, 1> {};
template <>
struct type_caster<std::vector<quoral::binding::MatrixList>> : held_list_caster<quoral::binding::HeldMatrix, 2> {};
template <>
struct type_caster<std::vector<quoral::binding::VectorList>> : held_list_caster<quoral::binding::HeldVector, 2> {};

}  // namespace detail
}  // namespace PYBIND11_NAMESPACE
