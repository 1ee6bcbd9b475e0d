// Array arguments read in place: single vectors, matrices and 2 x n tables (quoral::VectorView,
// MatrixView, TableView) and the entries of list arguments, for the kernels that take them
// through quoral::binding::VectorList, MatrixList and TableList (a template argument of the
// kernel).
// Included by binders.hpp, after the dense casters that make the copies.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "call_boundary.hpp"

#include <Eigen/Dense>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quoral::binding {

// A view with the strides of the caller's float64 array (C or Fortran order, a slice of either,
// negative steps included), holding the array for the call, or of a float64 copy of its own where
// the dtype, the byte order or the alignment rules a view out.
using Strides = Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>;
using MatrixMap = Eigen::Map<const Eigen::MatrixXd, 0, Strides>;
using TableMap = Eigen::Map<const Eigen::Matrix2Xd, 0, Strides>;
using VectorMap = Eigen::Map<const Eigen::VectorXd, 0, Eigen::InnerStride<>>;

template <typename Plain>
struct Owner {
    // The array is held twice: NumPy lets an array be resized (its buffer freed) while only its
    // holder and one other reference it, as with a list entry the caller pops off during the
    // call; a second reference makes NumPy refuse that, so the buffer outlives the call.
    py::object array, pin;
    Plain copy;
};

// Owner comes first so that a copy exists before the view of it. Moves keep the view valid: a
// moved Eigen object hands its heap buffer over. Never copied.
template <typename Plain, typename View>
struct Held : private Owner<Plain>, public View {
    Held(const py::object& array, const View& view) : Owner<Plain>{array, array, Plain()}, View(view) {}
    explicit Held(Plain&& copy) : Owner<Plain>{py::object(), py::object(), std::move(copy)}, View(of(this->Owner<Plain>::copy)) {}
    Held(Held&& other) noexcept : Owner<Plain>(std::move(static_cast<Owner<Plain>&>(other))), View(other) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;

   private:
    static View of(const Plain& m) {
        if constexpr (Plain::ColsAtCompileTime == 1)
            return View(m.data(), m.size(), Eigen::InnerStride<>(1));
        else
            return View(m.data(), m.rows(), m.cols(), Strides(m.rows(), 1));
    }
};

using HeldMatrix = Held<Eigen::MatrixXd, MatrixMap>;
using HeldTable = Held<Eigen::Matrix2Xd, TableMap>;
using HeldVector = Held<Eigen::VectorXd, VectorMap>;
using MatrixList = std::vector<HeldMatrix>;
using TableList = std::vector<HeldTable>;
using VectorList = std::vector<HeldVector>;

}  // namespace quoral::binding

namespace quoral_binding {
template <>
struct Expected<quoral::binding::HeldMatrix> : Expected<Eigen::MatrixXd> {};
template <>
struct Expected<quoral::binding::HeldTable> : Expected<Eigen::Matrix2Xd> {};
template <>
struct Expected<quoral::binding::HeldVector> : Expected<Eigen::VectorXd> {};
// An (n, 2) array refused as a table is named as one passed transposed.
template <>
struct Refusal<quoral::binding::HeldTable> : Refusal<Eigen::Matrix2Xd> {};
}  // namespace quoral_binding

namespace PYBIND11_NAMESPACE {
namespace detail {

// An entry of a list of matrices or vectors: a view where the array allows one, else a copy.
// Same signature text and same accepted inputs as a list of Eigen::MatrixXd or Eigen::VectorXd.
template <typename Plain, typename View>
struct held_caster {
    using Value = quoral::binding::Held<Plain, View>;

    // The number of dimensions of an array that holds one entry: 1 for a vector, 2 for a matrix.
    static constexpr int dims = Plain::ColsAtCompileTime == 1 ? 1 : 2;

    bool load(handle src, bool convert) {
        if (quoral_binding::masked_entries(src) > 0) return false;
        if (const auto a = float64_array(src))
            if (read(*a, static_cast<const char*>(a->data()), a->ndim(), a->shape(), a->strides(), value)) return true;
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
        if (quoral_binding::float64_array(src)) return reinterpret_borrow<array>(src);
        return std::nullopt;
    }

    // The `ndim` dimensions (shape, strides in bytes) from `data` inside `owner`, viewed in place
    // where Eigen can read them so, else copied; false where the shape is not one of these: a vector
    // from (n,) or (n, 1), a matrix from (m, n) or (m,) as one column, a table from (2, n) or (2,)
    // as one column (the dense caster reads the other shapes it takes).
    static bool read(const array& owner, const char* data, ssize_t ndim, const ssize_t* shape, const ssize_t* strides,
                     std::optional<Value>& out) {
        if (ndim < 1 || ndim > 2) return false;
        const ssize_t rows = shape[0], cols = ndim == 2 ? shape[1] : 1;
        if constexpr (dims == 1) {
            if (cols != 1) return false;
        } else if constexpr (Plain::RowsAtCompileTime != Eigen::Dynamic) {
            if (rows != Plain::RowsAtCompileTime) return false;
        }
        const auto* at = reinterpret_cast<const double*>(data);
        if (in_place(data, ndim, shape, strides)) {
            const Eigen::Index s0 = element_stride(strides[0], rows), s1 = ndim == 2 ? element_stride(strides[1], cols) : 1;
            if constexpr (dims == 1)
                out.emplace(owner, View(at, rows, Eigen::InnerStride<>(s0)));
            else
                out.emplace(owner, View(at, rows, cols, quoral::binding::Strides(s1, s0)));
            return true;
        }
        quoral_binding::check_memory_for(static_cast<double>(rows) * static_cast<double>(cols) * sizeof(double), owner,
                                         "a float64 copy");
        Plain copy;
        copy.resize(rows, cols);
        quoral_binding::copy_strided(data, rows, cols, strides[0], ndim == 2 ? strides[1] : 0, copy.data());
        out.emplace(std::move(copy));
        return true;
    }

    // Whether Eigen reads these dimensions in place: aligned doubles, and strides of whole doubles,
    // of either sign, but never 0 along more than one entry (a broadcast), since Eigen takes a stride
    // of 0 for "contiguous" and would read past the one entry there is. A dimension of one entry has
    // no stride to speak of.
    static bool in_place(const char* data, ssize_t ndim, const ssize_t* shape, const ssize_t* strides) {
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(double) != 0) return false;
        for (ssize_t k = 0; k < ndim; ++k)
            if (shape[k] > 1 && (strides[k] == 0 || strides[k] % static_cast<ssize_t>(sizeof(double)) != 0))
                return false;
        return true;
    }

   protected:
    std::optional<Value> value;

   private:
    // A stride in whole doubles, as in_place allows it.
    static Eigen::Index element_stride(ssize_t bytes, ssize_t extent) {
        return extent <= 1 ? 1 : static_cast<Eigen::Index>(bytes / static_cast<ssize_t>(sizeof(double)));
    }
};

// A single vector, matrix or table argument (quoral::VectorView and its kin): the held entry,
// seen by the kernel through its Eigen::Ref, which binds to the view without a copy.
template <typename Ref, typename Plain, typename View>
struct ref_caster : held_caster<Plain, View> {
    bool load(handle src, bool convert) {
        if (!held_caster<Plain, View>::load(src, convert)) return false;
        ref.emplace(static_cast<const View&>(*this->value));
        return true;
    }
    operator Ref*() { return &*ref; }
    operator Ref&() { return *ref; }
    template <typename T>
    using cast_op_type = pybind11::detail::cast_op_type<T>;

   private:
    std::optional<Ref> ref;
};

template <>
struct type_caster<quoral::VectorView>
    : ref_caster<quoral::VectorView, Eigen::VectorXd, quoral::binding::VectorMap> {};
template <>
struct type_caster<quoral::MatrixView>
    : ref_caster<quoral::MatrixView, Eigen::MatrixXd, quoral::binding::MatrixMap> {};
template <>
struct type_caster<quoral::TableView>
    : ref_caster<quoral::TableView, Eigen::Matrix2Xd, quoral::binding::TableMap> {};

template <>
struct type_caster<quoral::binding::HeldMatrix> : held_caster<Eigen::MatrixXd, quoral::binding::MatrixMap> {};
template <>
struct type_caster<quoral::binding::HeldTable> : held_caster<Eigen::Matrix2Xd, quoral::binding::TableMap> {};
template <>
struct type_caster<quoral::binding::HeldVector> : held_caster<Eigen::VectorXd, quoral::binding::VectorMap> {};

// A list (depth 1) or a list of lists (depth 2) of held entries. A float64 ndarray with the
// entries stacked along its leading axes (a list of lists of K x K rates as one X x Z x K x K
// array) is read entry by entry without an array object per entry, any stride on the list axes
// (a broadcast too) allowed; anything else is read as pybind11 reads any sequence, entry by entry.
// Either way the entries are the same.
template <typename Item, int depth>
struct held_list_caster;

template <typename Item>
struct held_list_caster<Item, 1> : list_caster<std::vector<Item>, Item> {
    using Entry = type_caster<Item>;
    bool load(handle src, bool convert) {
        if (quoral_binding::masked_entries(src) > 0) return false;
        if (const auto a = stacked_array(src, 1))
            if (stacked(*a, static_cast<const char*>(a->data()), a->shape(), a->strides(), this->value)) return true;
        if (plain_list(src.ptr(), this->value)) return true;
        return list_caster<std::vector<Item>, Item>::load(src, convert);
    }

    // A list (not a subclass) of ndarrays of NumPy's own float64 type, each of a shape `read`
    // takes, read entry by entry as the sequence path below would read it, without its iterator
    // and casters: nothing here runs Python code, so the list cannot change while it is read.
    // False, and `out` to be refilled, for anything else.
    static bool plain_list(PyObject* src, std::vector<Item>& out) {
        if (!PyList_CheckExact(src)) return false;
        const Py_ssize_t n = PyList_GET_SIZE(src);
        out.clear();
        out.reserve(static_cast<std::size_t>(n));
        std::optional<Item> entry;
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = PyList_GET_ITEM(src, i);
            if (!quoral_binding::plain_float64_array(item)) return false;
            const auto* a = detail::array_proxy(item);
            if (!Entry::read(reinterpret_borrow<array>(item), a->data, a->nd, a->dimensions, a->strides, entry))
                return false;
            out.push_back(std::move(*entry));
        }
        return true;
    }

    // `src` as a float64 array of entries stacked along `axes` leading axes, once the memory its
    // entries take (bookkeeping, and copies where they cannot be read in place) is known to fit.
    static std::optional<array> stacked_array(handle src, int axes) {
        auto a = Entry::float64_array(src);
        if (!a || a->ndim() != Entry::dims + axes) return std::nullopt;
        double entries = 1.0;
        bool in_place = Entry::in_place(static_cast<const char*>(a->data()), Entry::dims, a->shape() + axes,
                                        a->strides() + axes);
        for (int k = 0; k < axes; ++k) {
            entries *= static_cast<double>(a->shape(k));
            in_place = in_place && a->strides(k) % static_cast<ssize_t>(sizeof(double)) == 0;
        }
        const double copies = in_place ? 0.0 : static_cast<double>(a->size()) * sizeof(double);
        quoral_binding::check_memory_for(entries * sizeof(Item) + copies, *a,
                                         in_place ? "its entries" : "its entries and their float64 copies");
        return a;
    }

    static bool stacked(const array& owner, const char* data, const ssize_t* shape, const ssize_t* strides,
                        std::vector<Item>& out) {
        out.clear();
        out.reserve(static_cast<std::size_t>(shape[0]));
        std::optional<Item> entry;
        for (ssize_t i = 0; i < shape[0]; ++i) {
            if (!Entry::read(owner, data + i * strides[0], Entry::dims, shape + 1, strides + 1, entry)) return false;
            out.push_back(std::move(*entry));
        }
        return true;
    }
};

template <typename Item>
struct held_list_caster<Item, 2> : list_caster<std::vector<std::vector<Item>>, std::vector<Item>> {
    using Base = list_caster<std::vector<std::vector<Item>>, std::vector<Item>>;
    using Rows = held_list_caster<Item, 1>;
    bool load(handle src, bool convert) {
        if (quoral_binding::masked_entries(src) > 0) return false;
        if (const auto a = Rows::stacked_array(src, 2)) {
            this->value.clear();
            this->value.reserve(static_cast<std::size_t>(a->shape(0)));
            bool read = true;
            for (ssize_t i = 0; i < a->shape(0) && read; ++i) {
                this->value.emplace_back();
                read = Rows::stacked(*a, static_cast<const char*>(a->data()) + i * a->strides(0), a->shape() + 1,
                                     a->strides() + 1, this->value.back());
            }
            if (read) return true;
        }
        if (plain_lists(src.ptr())) return true;
        return Base::load(src, convert);
    }

   private:
    // A list of lists, each as Rows::plain_list reads it.
    bool plain_lists(PyObject* src) {
        if (!PyList_CheckExact(src)) return false;
        const Py_ssize_t n = PyList_GET_SIZE(src);
        this->value.clear();
        this->value.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            this->value.emplace_back();
            if (!Rows::plain_list(PyList_GET_ITEM(src, i), this->value.back())) return false;
        }
        return true;
    }
};

template <>
struct type_caster<quoral::binding::MatrixList> : held_list_caster<quoral::binding::HeldMatrix, 1> {};
template <>
struct type_caster<quoral::binding::TableList> : held_list_caster<quoral::binding::HeldTable, 1> {};
template <>
struct type_caster<quoral::binding::VectorList> : held_list_caster<quoral::binding::HeldVector, 1> {};
template <>
struct type_caster<std::vector<quoral::binding::MatrixList>> : held_list_caster<quoral::binding::HeldMatrix, 2> {};
template <>
struct type_caster<std::vector<quoral::binding::TableList>> : held_list_caster<quoral::binding::HeldTable, 2> {};
template <>
struct type_caster<std::vector<quoral::binding::VectorList>> : held_list_caster<quoral::binding::HeldVector, 2> {};

}  // namespace detail
}  // namespace PYBIND11_NAMESPACE
