// The call boundary's own code; its invariants stand at the top of call_boundary.hpp.
#include "binders.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "quoral/detail/dense_lu.hpp"
#include "quoral/detail/parallel.hpp"

namespace quoral_binding {

PyThreadState*& released_state() {
    thread_local PyThreadState* state = nullptr;
    return state;
}

void retake_gil(PyThreadState* state) {
    // CPython ends a thread that asks for the GIL while the interpreter exits, by pthread_exit,
    // which unwinds the stack through every C++ frame above. This frame's cleanup is the first
    // that unwinding runs: the thread sleeps there until the process ends, as a daemon thread
    // does that exits without quoral in it.
    struct StopHereIfEnded {
        bool retaken = false;
        ~StopHereIfEnded() {
            if (retaken) return;
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }
    } stop;
    PyEval_RestoreThread(state);
    stop.retaken = true;
}

namespace {

// Cores this process may run on, read once at import.
std::size_t cores = 1;

// The thread that runs Python's signal handlers: the main thread, or in a child made by fork()
// the thread that forked (Python makes it the child's main thread).
std::atomic<unsigned long> signal_thread{0};

void forked_child() { signal_thread.store(PyThread_get_thread_ident()); }

// (4): the interrupt poll of long loops, on the calling thread only.
void poll_python_signals() {
    PyThreadState*& slot = released_state();
    PyThreadState* const state = slot;
    // Nothing to do outside a GIL-free part, nor on a thread whose signal handlers Python never
    // runs (the GIL would be taken for nothing, stalling the call beside busy Python threads),
    // nor while the interpreter exits.
    if (state == nullptr || PyThread_get_thread_ident() != signal_thread.load(std::memory_order_relaxed) ||
        _Py_IsFinalizing())
        return;
    slot = nullptr;
    retake_gil(state);
    const bool raised = PyErr_CheckSignals() != 0;  // a handler may call quoral again: slot is null
    slot = PyEval_SaveThread();
    if (raised) throw Interrupted{};
}

}  // namespace

void read_thread_count() {
    const std::size_t threads = quoral::detail::parse_thread_count(std::getenv("OMP_NUM_THREADS"));
    quoral::detail::set_configured_threads(threads > 0 ? threads : cores);
}

void rethrow_with_gil(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Interrupted&) {
        throw py::error_already_set();
    }
}

// --- Naming the argument that cannot be converted ------------------------------------------
namespace {

std::string shape_text(const std::vector<Py_ssize_t>& shape) {
    std::string s = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) s += (i > 0 ? ", " : "") + std::to_string(shape[i]);
    return s + (shape.size() == 1 ? ",)" : ")");
}

// The shape of an array, or of anything with a tuple of ints as `shape` (a pandas frame).
bool shape_of(py::handle value, std::vector<Py_ssize_t>& shape) {
    shape.clear();
    if (py::detail::npy_api::get().PyArray_Check_(value.ptr())) {
        const auto a = py::reinterpret_borrow<py::array>(value);
        shape.assign(a.shape(), a.shape() + a.ndim());
        return true;
    }
    PyObject* s = PyObject_GetAttrString(value.ptr(), "shape");
    if (s == nullptr) {
        PyErr_Clear();
        return false;
    }
    const py::object held = py::reinterpret_steal<py::object>(s);
    if (!PyTuple_Check(s)) return false;
    for (const py::handle n : py::reinterpret_borrow<py::tuple>(s)) {
        if (!PyLong_Check(n.ptr())) return false;
        shape.push_back(PyLong_AsSsize_t(n.ptr()));
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
    }
    return true;
}

// "numpy.ndarray", "pandas.DataFrame": the top package and the class's own name.
std::string type_name(py::handle value) {
    PyTypeObject* type = Py_TYPE(value.ptr());
    std::string name = type->tp_name;
    if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) {
        PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
        if (module != nullptr && PyUnicode_Check(module)) {
            std::string top = PyUnicode_AsUTF8(module);
            top = top.substr(0, top.find('.'));
            if (top != "builtins" && top != "__main__") name = top + "." + name;
        }
        Py_XDECREF(module);
        PyErr_Clear();
    }
    return name;
}

std::string entries_text(Py_ssize_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

}  // namespace

std::string describe(py::handle value) {
    PyObject* o = value.ptr();
    if (o == Py_None) return "None";
    if (PyBool_Check(o)) return "a bool";
    if (PyFloat_Check(o)) return "a float";
    if (PyLong_Check(o)) return "an int";
    if (PyComplex_Check(o)) return "a complex number";
    if (PyUnicode_Check(o)) return "a str";
    if (PyBytes_Check(o)) return "a bytes object";
    if (PyList_Check(o)) return "a list of " + entries_text(PyList_GET_SIZE(o));
    if (PyTuple_Check(o)) return "a tuple of " + entries_text(PyTuple_GET_SIZE(o));
    std::vector<Py_ssize_t> shape;
    const bool shaped = shape_of(value, shape);
    if (py::detail::npy_api::get().PyArray_Check_(o))
        return (shape.empty() ? std::string("a 0-dimensional array") : "an array of shape " + shape_text(shape)) +
               " and dtype " + std::string(py::str(py::reinterpret_borrow<py::array>(value).dtype()));
    const std::string type = type_name(value);
    const char* article = std::string("aeiou").find(type[0]) != std::string::npos ? "an " : "a ";
    return article + type + (shaped ? " of shape " + shape_text(shape) : "");
}

bool entries_of(py::handle value, py::tuple& entries) {
    PyObject* o = value.ptr();
    if (PyUnicode_Check(o) || PyBytes_Check(o) || !PySequence_Check(o)) return false;
    PyObject* t = PySequence_Tuple(o);
    if (t == nullptr) {
        PyErr_Clear();
        return false;
    }
    entries = py::reinterpret_steal<py::tuple>(t);
    return true;
}

bool transposed_table(py::handle value) {
    std::vector<Py_ssize_t> shape;
    return shape_of(value, shape) && shape.size() == 2 && shape[1] == 2 && shape[0] != 2;
}

namespace {

// "argument 'x_Y'", or "argument 2" where the parameter has no name.
std::string argument(const py::detail::function_call& call, std::size_t i) {
    const char* name = i < call.func.args.size() ? call.func.args[i].name : nullptr;
    return name != nullptr ? "argument '" + std::string(name) + "'" : "argument " + std::to_string(i + 1);
}

}  // namespace

bool complex_value(py::handle value) {
    PyObject* o = value.ptr();
    if (PyComplex_Check(o)) return true;
    if (py::detail::npy_api::get().PyArray_Check_(o))
        return py::reinterpret_borrow<py::array>(value).dtype().kind() == 'c';
    static PyObject* complex_scalar =
        py::object(py::module_::import("numpy").attr("complexfloating")).release().ptr();
    const int is = PyObject_IsInstance(o, complex_scalar);
    if (is < 0) PyErr_Clear();
    return is > 0;
}

std::string refusal_line(const py::detail::function_call& call, std::size_t i, const std::string& expected,
                         const std::string& path, const std::string& what) {
    std::string tail = what;
    if (!path.empty()) tail = "its entry " + path + " " + (what.rfind("got ", 0) == 0 ? "is " + what.substr(4) : what);
    return argument(call, i) + " must be " + expected + "; " + tail;
}

// --- The entry of every registered function -------------------------------------------------
namespace {

using Impl = py::handle (*)(py::detail::function_call&);

struct Entry {
    Impl impl;        // pybind11's: converts the arguments, calls, converts the result
    Explain explain;  // why the arguments do not convert
};

// Filled while the module is created (under the GIL), only read afterwards. Never freed:
// functions may be called until the interpreter ends.
std::unordered_map<const py::detail::function_record*, Entry>& entries() {
    static auto* map = new std::unordered_map<const py::detail::function_record*, Entry>();
    return *map;
}

bool holds_complex(py::handle value, int depth = 0) {
    PyObject* o = value.ptr();
    if (PyFloat_Check(o) || PyLong_Check(o) || PyUnicode_Check(o)) return false;
    if (complex_value(value)) return true;
    // Lists of arrays nest three deep at most. The items are read from a snapshot that holds them:
    // looking at an item can run Python code (a __class__ property) that changes the list itself.
    if (depth < 4 && (PyList_Check(o) || PyTuple_Check(o))) {
        py::tuple items;
        if (!entries_of(value, items)) return false;
        for (const py::handle item : items)
            if (holds_complex(item, depth + 1)) return true;
    }
    return false;
}

[[noreturn]] void refuse(const py::detail::function_call& call, const std::string& reason) {
    throw py::type_error(std::string(call.func.name) + "(): incompatible function arguments: " + reason);
}

py::handle entry(py::detail::function_call& call) {
    const Entry& e = entries().at(&call.func);
    try {
        const py::handle result = e.impl(call);
        if (result.ptr() != PYBIND11_TRY_NEXT_OVERLOAD) return result;
    } catch (const complex_argument&) {
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            if (holds_complex(call.args[i]))
                refuse(call, argument(call, i) + " is complex, and its imaginary part would be dropped; pass real values.");
        }
        refuse(call, "an argument is complex, and its imaginary part would be dropped; pass real values.");
    }
    const std::string reason = e.explain(call);
    if (reason.empty()) return PYBIND11_TRY_NEXT_OVERLOAD;  // pybind11's own message
    refuse(call, reason);
}

}  // namespace

void guard_entry(py::handle function, Explain explain) {
    auto* record = py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(function.ptr()));
    entries()[record] = Entry{record->impl, explain};
    record->impl = entry;
}

void start() {
    signal_thread.store(py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>());
#if defined(__unix__) || defined(__APPLE__)
    pthread_atfork(nullptr, nullptr, &forked_child);
#endif
    cores = quoral::detail::available_cores();
    // Decided once per process, under the GIL, before any GIL-free call could decide it.
    quoral::detail::use_avx2_kernel();
    quoral::detail::set_interrupt_poll(&poll_python_signals);
}

}  // namespace quoral_binding
