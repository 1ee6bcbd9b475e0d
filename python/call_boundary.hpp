// The call boundary: everything between Python and the GIL-free C++ of a call. Every function of
// the module is registered through `def` below, and these invariants hold for every call:
//
//  1. Python objects are created, held and released only with the GIL held. pybind11 (or the direct
//     entry below, with the same casters) converts the arguments (its casters may hold arrays and
//     list entries), converts the result and releases the casters in its own frames, before and
//     after the GIL-free part, never inside it. A result whose shape follows from the arguments'
//     shapes is an array NumPy allocates in the registered function's frame, with the GIL held,
//     before the GIL-free part writes its entries in place (NumPy's allocator, its cache of small
//     blocks and a memory handler the user installed are not thread-safe); so is every entry of a
//     list a kernel returns (of stages, or of points and stages). Where the call is refused they
//     are released there, with the GIL held again. A vector or matrix the library function returns
//     (compiled-in data) is copied into an array NumPy allocates, after the GIL-free part; the
//     entries of a list of compiled-in data are converted by the caster (binders.hpp), also after
//     it.
//  2. The GIL-free part (`run_without_gil`) runs the library function, or its form that writes
//     into the array of (1), on the converted C++ values and holds only C++ data. It keeps
//     whatever the function throws as a value (std::exception_ptr) and rethrows it once the GIL
//     is held again: nothing unwinds across the release and retake.
//  3. The GIL is retaken only by `retake_gil`. Where the exiting interpreter ends the thread there
//     (a daemon thread at exit: CPython calls pthread_exit, which unwinds the stack), the thread
//     stops in that frame for good: no frame above it, which may hold Python objects, runs
//     without the GIL, and no noexcept frame meets the forced unwind.
//  4. While the GIL is released, Python is reached only by the interrupt poll of long loops, on
//     the calling thread where that is the thread Python runs signal handlers on (the main
//     thread, as the interpreter itself says at entry): it retakes the GIL by (3), runs the
//     handlers, releases it again and, where a handler raised, throws `Interrupted`, a plain C++
//     value that (2) keeps; the Python error stays pending in the thread state until the GIL is
//     back. A handler that calls quoral nests a whole call inside the poll: where such nesting
//     has nearly used up the thread's stack, the nested call or poll raises RecursionError.
//  5. Process state (the environment's thread count, whether this is the signal-handling thread)
//     is read with the GIL held, at entry, and handed to the GIL-free part as a value. A function
//     of numbers and single tables never spreads over threads: until there is a pool whose idle
//     workers the count would retire, its call skips the count (a scan of the environment, a
//     tenth of such a call), once one call has read it.
//  6. Converting an argument runs Python code (`__float__`, `__index__`, `__array__`, `__len__`,
//     `__getitem__`, properties). A conversion fails by a refusal (a TypeError, ValueError or
//     OverflowError of the conversion protocol), which the entry turns into one TypeError naming
//     the argument; anything else raised there (KeyboardInterrupt, SystemExit, MemoryError,
//     RecursionError, an error of the caller's own) propagates unchanged at once: every caster
//     checks what failed before it clears an error (`not_converted`), the entry explains a refusal
//     only with no error pending, and describing the refused value clears only plain lookup
//     failures. Argument-count mismatches are refused before any conversion, naming no values.
//  7. Nothing that calls Python runs in a static initialiser (a second thread would wait on its
//     guard holding the GIL): the boundary sets up what it needs in start(), at import, or looks
//     it up afresh under the GIL.
//  8. The pool (quoral/detail/parallel.hpp) holds no Python object and never calls Python; only
//     the calling thread polls, by (4). Its fork handler is registered in start(), so a child
//     made by fork() starts a pool of its own whatever the parent's threads were doing. A pooled
//     call wakes only the workers it uses, and they run its chunks beside the calling thread in
//     its floating-point environment, so the bits do not depend on the thread count; the
//     exception flags their arithmetic raises are raised in the calling thread. Every call hands
//     the pool the count it read by (5), so idle workers beyond it retire whatever later calls do.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>

#include <Eigen/Dense>

#include <exception>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/widen.hpp"

namespace py = pybind11;

namespace quoral_binding {

// Thrown by a caster that meets complex input, whose imaginary part would be dropped; the entry
// turns it into a TypeError that names the argument.
struct complex_argument {};

// Whether `value` is a complex number, a NumPy complex scalar or a complex array.
bool complex_value(py::handle value);

// (6): after a conversion failed, false where the failure is a refusal of the value (its error is
// cleared); anything else pending is thrown as py::error_already_set. Casters call it where
// pybind11 would clear the error: `if (!converted) return not_converted();`.
bool not_converted();
// (6): pybind11's conversions of a float and an int argument (convert: implicit conversion
// allowed), with what failed checked by not_converted.
bool load_real(py::handle src, bool convert, double& out);
bool load_int(py::handle src, bool convert, int& out);
// Whether a scalar parameter (a float, or for `integer` an int) refuses `value` as a NumPy array
// that is no scalar: an array of one or more dimensions, one entry or not (NumPy's own conversion
// of it to a number is deprecated: it warns, and is to be refused), and, for an int, a 0-d array
// of another kind than integers (int() would truncate a float, which the parameter refuses).
bool array_for_scalar(py::handle value, bool integer);
// (6): NumPy's array of `src`, as it is or cast to float64 (array::ensure and
// array_t<double, forcecast>::ensure), null where NumPy refuses it.
py::array as_array(py::handle src);
py::array_t<double, py::array::forcecast> as_float64(py::handle src);
// Entries masked in a NumPy masked array (numpy.ma.MaskedArray), -1 for anything else. Casters
// refuse an argument with a masked entry, whose buffer holds no value there to read.
Py_ssize_t masked_entries(py::handle value);
// Whether `value` is an ndarray of float64 entries in native byte order.
bool float64_array(py::handle value);
// Refuses by MemoryError, before anything is allocated, `bytes` that reading the argument `value`
// takes for `what` ("a float64 copy") where that is more than half the memory the system and the
// process's cgroups have available: a view can be far smaller than its copy (a broadcast one),
// and under overcommit a too large allocation succeeds and the process is killed while writing it.
void check_memory_for(double bytes, py::handle value, const char* what);

// Thrown by the interrupt poll where a signal handler raised (the error is pending in Python).
struct Interrupted {};

// The thread state this thread gave up for its GIL-free part; null while it holds the GIL.
PyThreadState*& released_state();
// (3): takes the GIL back; never returns, and never unwinds, if the interpreter ends the thread.
void retake_gil(PyThreadState* state);
// (5): the signal-handling thread and the thread count (where `spreads`, or there is a pool),
// for the coming GIL-free part.
void read_call_state(bool spreads);
// (2): rethrows a kept exception once the GIL is held; Interrupted becomes the pending error.
[[noreturn]] void rethrow_with_gil(const std::exception_ptr& error);

// (2): work() with the GIL released; what it throws is kept and rethrown once the GIL is back.
template <bool spreads = true, typename Work>
void run_without_gil(Work&& work) {
    read_call_state(spreads);
    std::exception_ptr error;
    PyThreadState* const state = PyEval_SaveThread();
    released_state() = state;
    try {
        work();
    } catch (...) {
        error = std::current_exception();
    }
    released_state() = nullptr;
    retake_gil(state);
    if (error) rethrow_with_gil(error);
}

// An argument of a function that never spreads over threads (5): a number, or one table.
template <typename T>
inline constexpr bool one_point_argument =
    std::is_arithmetic_v<std::remove_cv_t<std::remove_reference_t<T>>> ||
    std::is_same_v<std::remove_cv_t<std::remove_reference_t<T>>, quoral::TableView>;

// (2): f(a...) with the GIL released. A const result (compiled-in data) stays const, so its
// arrays come out read-only.
template <typename R, typename... A>
R without_gil(R (*f)(A...), A... a) {
    using Plain = std::remove_const_t<R>;
    static_assert(!std::is_void_v<R> && !std::is_reference_v<R>, "results are values");
    // The result is built in place from f's prvalue (no copy, even of a const result).
    union Slot {
        Slot() {}
        ~Slot() {}
        Plain value;
    } slot;
    run_without_gil<!(one_point_argument<A> && ...)>([&] { ::new (static_cast<void*>(&slot.value)) Plain(f(a...)); });
    struct Destroy {
        Plain& value;
        ~Destroy() { value.~Plain(); }
    } destroy{slot.value};
    return std::move(slot.value);
}

// --- Results NumPy allocates (1) ------------------------------------------------------------
// A vector or matrix result as the array NumPy allocated for it, returned as it is; its
// signature text is that of Plain (see the caster in binders.hpp).
template <typename Plain>
struct Result {
    py::array array;
};

// The rows and columns of a result (a vector has one column).
struct Dims {
    Eigen::Index rows, cols;
};

// A new, uninitialised float64 array from NumPy's allocator: (rows,) for a vector, (rows, cols)
// column-major for a matrix, as Eigen lays out a result.
py::array new_array(const Dims& dims, bool vector);
// The same holding a copy of `data` (column-major), read-only where `writeable` is false.
py::array copied_array(const double* data, const Dims& dims, bool vector, bool writeable);

template <typename Plain>
constexpr bool is_vector = Plain::ColsAtCompileTime == 1;

// `value` copied into an array NumPy allocates: the results whose shape the binding does not
// know before the call (compiled-in data).
template <typename Plain>
Result<Plain> copied_result(const Plain& value, bool writeable) {
    return {copied_array(value.data(), {value.rows(), value.cols()}, is_vector<Plain>, writeable)};
}

// The shape rules of results allocated before the call: each gives the result's Dims from the
// converted arguments, by their positions. A rule only sizes the result; the kernel checks its
// arguments as it always does (before it writes), so where they do not fit each other the
// result of the rule is merely what is freed.
namespace shape {

// Argument i of a call's arguments.
template <std::size_t i, typename... A>
const auto& argument(const A&... a) {
    return std::get<i>(std::tie(a...));
}

// The entries of a vector, or of a list.
template <typename T>
Eigen::Index entries(const T& v) {
    return static_cast<Eigen::Index>(v.size());
}

// A vector with one entry per entry of argument i (a vector or a list).
template <std::size_t i>
struct entries_of {
    template <typename... A>
    Dims operator()(const A&... a) const {
        return {entries(argument<i>(a...)), 1};
    }
};

// A vector with one entry per row (column) of matrix argument i.
template <std::size_t i>
struct rows_of {
    template <typename... A>
    Dims operator()(const A&... a) const {
        return {argument<i>(a...).rows(), 1};
    }
};
template <std::size_t i>
struct columns_of {
    template <typename... A>
    Dims operator()(const A&... a) const {
        return {argument<i>(a...).cols(), 1};
    }
};

// The shape of matrix argument i, and its transpose.
template <std::size_t i>
struct shape_of {
    template <typename... A>
    Dims operator()(const A&... a) const {
        return {argument<i>(a...).rows(), argument<i>(a...).cols()};
    }
};
template <std::size_t i>
struct transposed_of {
    template <typename... A>
    Dims operator()(const A&... a) const {
        return {argument<i>(a...).cols(), argument<i>(a...).rows()};
    }
};

// Entries of vector argument i by entries of vector argument j.
template <std::size_t i, std::size_t j>
struct outer_of {
    template <typename... A>
    Dims operator()(const A&... a) const {
        return {entries(argument<i>(a...)), entries(argument<j>(a...))};
    }
};

// The K x K term-pair matrix of K = entries of vector argument i, read from the per-pair
// argument j (none where that cannot hold K x K: see quoral::detail::pairs_side).
template <std::size_t i, std::size_t j>
struct pairs_of {
    template <typename... A>
    Dims operator()(const A&... a) const {
        const Eigen::Index K = quoral::detail::pairs_side(entries(argument<i>(a...)), argument<j>(a...));
        return {K, K};
    }
};

}  // namespace shape

// --- Naming the argument that cannot be converted ------------------------------------------
// What an argument of library type T must be, as a noun phrase in the singular and the plural.
template <typename T, typename = void>
struct Expected;
template <>
struct Expected<double> {
    static std::string one() { return "a real number"; }
    static std::string many() { return "real numbers"; }
};
template <>
struct Expected<int> {
    static std::string one() { return "an integer from -2147483648 to 2147483647"; }
    static std::string many() { return "integers from -2147483648 to 2147483647"; }
};
template <>
struct Expected<Eigen::VectorXd> {
    static std::string one() { return "a one-dimensional array of real numbers"; }
    static std::string many() { return "one-dimensional arrays of real numbers"; }
};
template <>
struct Expected<quoral::VectorView> : Expected<Eigen::VectorXd> {};
template <>
struct Expected<Eigen::MatrixXd> {
    static std::string one() { return "a two-dimensional array of real numbers"; }
    static std::string many() { return "two-dimensional arrays of real numbers"; }
};
template <>
struct Expected<Eigen::Matrix2Xd> {
    static std::string one() { return "a (2, n) array of real numbers (row 0 the abscissa, row 1 the values)"; }
    static std::string many() { return "(2, n) arrays of real numbers (row 0 the abscissa, row 1 the values)"; }
};
template <>
struct Expected<quoral::MatrixView> : Expected<Eigen::MatrixXd> {};
template <>
struct Expected<quoral::TableView> : Expected<Eigen::Matrix2Xd> {};
template <typename T>
struct Expected<std::vector<T>> {
    static std::string one() { return "a sequence of " + Expected<T>::many(); }
    static std::string many() { return "sequences of " + Expected<T>::many(); }
};

// What the caller passed, in a few words ("an array of shape (500, 2) and dtype float64").
std::string describe(py::handle value);
// Whether a list argument would read `value` entry by entry, and its entries.
bool entries_of(py::handle value, py::tuple& entries);
// Whether `value` is an array of shape (n, 2), n != 2: a two-row table passed transposed.
bool transposed_table(py::handle value);
// Whether `value` is an array of one or more dimensions holding one entry, given for a scalar.
bool one_entry_array(py::handle value);

// Whether `value` converts to T (complex input counts as not converting).
template <typename T>
bool loads(py::handle value, bool convert) {
    py::detail::make_caster<T> caster;
    try {
        return caster.load(value, convert);
    } catch (const complex_argument&) {
        return false;
    }
}

// Why `value` does not convert to T: `what` the refused value is ("got a float") and, inside
// lists, the `path` to the first entry that does not convert ("[1][0]").
template <typename T>
struct Refusal {
    static void trace(py::handle value, bool, std::string&, std::string& what) { what = "got " + describe(value); }
};
template <>
struct Refusal<Eigen::Matrix2Xd> {
    static void trace(py::handle value, bool, std::string&, std::string& what) {
        what = "got " + describe(value) + (transposed_table(value) ? " (its transpose would do)" : "");
    }
};
template <>
struct Refusal<quoral::TableView> : Refusal<Eigen::Matrix2Xd> {};
template <>
struct Refusal<double> {
    static void trace(py::handle value, bool, std::string&, std::string& what) {
        what = "got " + describe(value) + (one_entry_array(value) ? " (its one entry would do)" : "");
    }
};
template <>
struct Refusal<int> : Refusal<double> {};
template <typename T>
struct Refusal<std::vector<T>> {
    static void trace(py::handle value, bool convert, std::string& path, std::string& what) {
        py::tuple entries;
        if (entries_of(value, entries)) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (loads<T>(entries[i], convert)) continue;
                path += "[" + std::to_string(i) + "]";
                Refusal<T>::trace(entries[i], convert, path, what);
                return;
            }
        }
        what = "got " + describe(value);
    }
};

// The reason argument i of a call does not convert, or "" where every argument converts.
using Explain = std::string (*)(const py::detail::function_call& call);

template <typename T>
struct Tag {
    using type = T;
};

// One line on argument i that does not convert: its name, what it must be, what it got.
std::string refusal_line(const py::detail::function_call& call, std::size_t i, const std::string& expected,
                         const std::string& path, const std::string& what);

template <typename... A>
std::string explain(const py::detail::function_call& call) {
    std::string reason;
    std::size_t i = 0;
    const auto check = [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (reason.empty() && i < call.args.size() && !loads<T>(call.args[i], call.args_convert[i])) {
            std::string path, what;
            Refusal<T>::trace(call.args[i], call.args_convert[i], path, what);
            reason = refusal_line(call, i, Expected<T>::one(), path, what);
        }
        ++i;
    };
    (check(Tag<std::decay_t<A>>{}), ...);
    (void)check;
    return reason;
}

// --- The direct entry ------------------------------------------------------------------------
// A call whose arguments are all given by position, each an object whose conversion runs no Python
// code (a float, an int, an ndarray of float64 of NumPy's own type), is converted by the same
// casters and runs the same body as through pybind11, without pybind11's dispatch (its argument
// tuple, its call record's vectors, its overload loop: a fifth to a half of the instructions of a
// one-point call). Any other call, and any such call whose arguments the casters refuse, goes
// through pybind11 as before: its conversions ran no Python code, so nothing is run twice. No
// caster of these arguments keeps a temporary object alive for the call (pybind11's
// loader_life_support), so the direct entry sets up no frame for one.
struct Direct;
using DirectCall = PyObject* (*)(const Direct& direct, PyObject* const* args);
struct Direct {
    DirectCall call = nullptr;
    void (*kernel)() = nullptr;  // the registered function, cast back by `call`
    const void* shape = nullptr;  // the shape rule of a result allocated before the call
};
// What DirectCall returns where it leaves the call to pybind11's dispatch.
inline PyObject* const not_direct = reinterpret_cast<PyObject*>(alignof(PyObject));

// Whether `value` is an ndarray (not a subclass) of NumPy's own float64 type.
bool plain_float64_array(PyObject* value);

template <typename T>
inline constexpr bool direct_argument = std::is_same_v<T, double> || std::is_same_v<T, int> ||
                                        std::is_same_v<T, quoral::VectorView> ||
                                        std::is_same_v<T, quoral::MatrixView> ||
                                        std::is_same_v<T, quoral::TableView>;

template <typename T>
bool direct_value(PyObject* value) {
    if constexpr (std::is_same_v<T, double>)
        return PyFloat_CheckExact(value);
    else if constexpr (std::is_same_v<T, int>)
        return PyLong_CheckExact(value);
    else
        return plain_float64_array(value);
}

// `Body::call(direct, a...)` on the arguments `args`, as pybind11's entry would run it (its
// conversions, its exception translation), or not_direct.
template <typename Body, typename... A, std::size_t... I>
PyObject* direct_call(const Direct& direct, PyObject* const* args, std::index_sequence<I...>) {
    if (!(direct_value<std::decay_t<A>>(args[I]) && ...)) return not_direct;
    try {
        std::tuple<py::detail::make_caster<A>...> casters;
        if (!(std::get<I>(casters).load(args[I], true) && ...)) {
            not_converted();
            return not_direct;
        }
        using Return = decltype(Body::call(direct, py::detail::cast_op<A>(std::move(std::get<I>(casters)))...));
        return py::detail::make_caster<Return>::cast(
                   Body::call(direct, py::detail::cast_op<A>(std::move(std::get<I>(casters)))...),
                   py::return_value_policy::move, py::handle())
            .ptr();
    } catch (py::error_already_set& error) {
        error.restore();
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;
#endif
    } catch (...) {
        py::detail::try_translate_exceptions();
    }
    return nullptr;
}

template <typename Body, typename... A>
PyObject* direct_call(const Direct& direct, PyObject* const* args) {
    return direct_call<Body, A...>(direct, args, std::index_sequence_for<A...>{});
}

// Wraps a registered function's entry: the one place where a call's conversion failures become
// TypeErrors that name the argument. With `direct`, calls take the direct entry where they can.
void guard_entry(py::handle function, Explain explain, const Direct& direct = Direct());

template <typename T, typename = void>
struct is_dense : std::false_type {};
template <typename T>
struct is_dense<T, std::enable_if_t<std::is_base_of_v<Eigen::PlainObjectBase<std::remove_const_t<T>>,
                                                      std::remove_const_t<T>>>> : std::true_type {};

// The body of a registered function f(a...): f without the GIL. A vector or matrix f returns
// is copied into an array NumPy allocates, read-only where f's result is const.
template <typename R, typename... A>
struct Returns {
    using Return = std::conditional_t<is_dense<R>::value, Result<std::remove_const_t<R>>, R>;
    static Return call(R (*f)(A...), A... a) {
        if constexpr (is_dense<R>::value)
            return copied_result<std::remove_const_t<R>>(without_gil<R, A...>(f, a...), !std::is_const_v<R>);
        else
            return without_gil<R, A...>(f, a...);
    }
    static Return call(const Direct& direct, A... a) {
        return call(reinterpret_cast<R (*)(A...)>(direct.kernel), a...);
    }
};

// Registers f under `name` in `scope`, to be called through the boundary above.
template <typename R, typename... A, typename... Extra>
void def(py::module_ scope, const char* name, R (*f)(A...), const char* doc, const Extra&... extra) {
    using Body = Returns<R, A...>;
    scope.def(name, [f](A... a) -> typename Body::Return { return Body::call(f, a...); }, doc, extra...);
    Direct direct;
    if constexpr ((direct_argument<std::decay_t<A>> && ...))
        direct = {&direct_call<Body, A...>, reinterpret_cast<void (*)()>(f), nullptr};
    guard_entry(scope.attr(name), &explain<A...>, direct);
}

// The body of a registered function that writes its result in place, f(out, a...): the result
// allocated by NumPy, then f without the GIL.
template <typename Out, typename Shape, typename... A>
struct WritesInPlace {
    using Plain = std::decay_t<typename Out::PlainObject>;
    static Result<Plain> call(void (*f)(Out, A...), const Shape& shape, A... a) {
        const Dims dims = shape(a...);
        Result<Plain> result{new_array(dims, is_vector<Plain>)};
        Eigen::Map<Plain> out(reinterpret_cast<double*>(py::detail::array_proxy(result.array.ptr())->data), dims.rows,
                              dims.cols);
        run_without_gil([&] { f(out, a...); });
        return result;
    }
    static Result<Plain> call(const Direct& direct, A... a) {
        return call(reinterpret_cast<void (*)(Out, A...)>(direct.kernel), *static_cast<const Shape*>(direct.shape), a...);
    }
};

// Registers the form of a kernel that writes its result in place, `f(out, a...)`, whose result
// has the Dims `shape(a...)`: NumPy allocates it before the GIL is released (1), f fills it
// without the GIL and it is returned as it is. Python sees the signature of the kernel's
// returning form.
template <typename Out, typename... A, typename Shape, typename... Extra>
void def(py::module_ scope, const char* name, void (*f)(Out, A...), Shape shape, const char* doc,
         const Extra&... extra) {
    using Body = WritesInPlace<Out, Shape, A...>;
    scope.def(name, [f, shape](A... a) { return Body::call(f, shape, a...); }, doc, extra...);
    Direct direct;
    if constexpr ((direct_argument<std::decay_t<A>> && ...))  // the rule is kept for good, as the function is
        direct = {&direct_call<Body, A...>, reinterpret_cast<void (*)()>(f), new const Shape(shape)};
    guard_entry(scope.attr(name), &explain<A...>, direct);
}

// Point x's entries of `shape` as new arrays NumPy allocates, in a new list, their views added to
// `out`.
template <typename Plain>
py::list new_stages(const quoral::detail::WideShape& shape, quoral::detail::WideOut<Plain>& out, std::size_t x) {
    py::list stages(shape.first[x + 1] - shape.first[x]);
    for (std::size_t z = 0, e = shape.first[x]; e < shape.first[x + 1]; ++z, ++e) {
        const auto [rows, cols] = shape.dims[e];
        py::array entry = new_array({rows, cols}, is_vector<Plain>);
        out.add(reinterpret_cast<double*>(py::detail::array_proxy(entry.ptr())->data), rows, cols);
        PyList_SET_ITEM(stages.ptr(), static_cast<Py_ssize_t>(z), entry.release().ptr());
    }
    return stages;
}

// The list result of a wide form (a list of points, each a list of stages) or of a list of
// stages (the one point's list), as new_stages gives them.
template <typename Plain>
py::list new_list(const quoral::detail::WideShape& shape, quoral::detail::WideOut<Plain>& out) {
    py::list points(shape.points);
    for (std::size_t x = 0; x < shape.points; ++x)
        PyList_SET_ITEM(points.ptr(), static_cast<Py_ssize_t>(x), new_stages(shape, out, x).release().ptr());
    return points;
}
template <typename Plain>
py::list new_list(const quoral::detail::WideShape& shape, quoral::detail::StagesOut<Plain>& out) {
    return new_stages(shape, out, 0);
}

// The list a kernel's returning form gives in C++, for the entries it writes a list result into
// (see quoral/detail/widen.hpp); none for any other type.
template <typename T>
struct returned_list {};
template <typename Plain>
struct returned_list<quoral::detail::WideOut<Plain>> {
    using type = std::vector<std::vector<Plain>>;
};
template <typename Plain>
struct returned_list<quoral::detail::StagesOut<Plain>> {
    using type = std::vector<Plain>;
};
template <typename T, typename = void>
struct is_list_out : std::false_type {};
template <typename T>
struct is_list_out<T, std::void_t<typename returned_list<T>::type>> : std::true_type {};

// A list result of arrays NumPy allocated, written through Out. Its signature text is that of the
// returning form's list (binders.hpp).
template <typename Out>
struct ListResult {
    using Returned = typename returned_list<Out>::type;
    py::list list;
};

// The form of a kernel that writes a list result in place, `f(out, a...)`, whose entries have the
// shape `shape(a...)` (a WideShape): NumPy allocates every entry before the GIL is released (1),
// f fills them without the GIL and the list is returned as it is.
template <typename Out, typename... A, typename Shape, typename... Extra,
          std::enable_if_t<is_list_out<Out>::value, int> = 0>
void def(py::module_ scope, const char* name, void (*f)(Out&, A...), Shape shape, const char* doc,
         const Extra&... extra) {
    scope.def(name, [f, shape](A... a) -> ListResult<Out> {
        const quoral::detail::WideShape s = shape(a...);
        Out out(s);
        py::list result = new_list(s, out);
        run_without_gil([&] { f(out, a...); });
        return {std::move(result)};
    }, doc, extra...);
    guard_entry(scope.attr(name), &explain<A...>);
}

// Sets up the boundary once, at import: the interrupt poll, the cores, the kernel choice.
void start();

}  // namespace quoral_binding

using quoral_binding::def;
namespace shape = quoral_binding::shape;
