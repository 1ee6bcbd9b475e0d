// The call boundary's own code; its invariants stand at the top of call_boundary.hpp.
#include "binders.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <thread>
#include <unordered_map>

#include "quoral/detail/dense_lu.hpp"
#include "quoral/detail/parallel.hpp"

#if defined(__linux__)
#include <pthread.h>
#endif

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

// Whether this thread is the one Python runs signal handlers on, as the interpreter said at the
// entry of the running call (5). _PyOS_IsMainThread is the very test PyErr_CheckSignals makes:
// the main thread of the main interpreter as CPython records it, which after fork() is the thread
// that forked. threading.main_thread() is not: it is whichever thread first imported threading.
thread_local bool signal_thread = false;

// Signal handlers that the poll is running on this thread, one inside another: a handler may
// call quoral, whose poll runs handlers again.
thread_local int handlers_running = 0;

// What a call made by a signal handler inside another call may still need of the thread's
// stack, with room to spare: its own frames and buffers, the interpreter's frames of one more
// handler, and Eigen's temporaries on the stack (128 KiB at most).
constexpr std::size_t nested_stack_reserve = 256 * 1024;

// The lowest address of this thread's stack (0: unknown), found once per thread.
std::uintptr_t stack_floor() {
    thread_local std::uintptr_t floor = 1;  // 1: not looked up yet
    if (floor == 1) {
        floor = 0;
#if defined(__linux__)
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0) floor = reinterpret_cast<std::uintptr_t>(low);
            pthread_attr_destroy(&attr);
        }
#endif
    }
    return floor;
}

// Whether less than the reserve is left below this frame (false where the stack is unknown, or
// where the frame is not on it: a coroutine's own stack).
bool stack_nearly_used_up() {
    const std::uintptr_t floor = stack_floor();
    const auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return floor != 0 && at > floor && at - floor < nested_stack_reserve;
}

// Handlers nested in calls through the poll count only two frames each against the recursion
// limit, yet each level holds a whole call's C frames: long before the limit, the stack runs
// out. Where it nearly has, the nested call or poll raises RecursionError, as Python does at its
// limit, and the error unwinds every level. True where it refused (the error is set).
bool refused_deeper_nesting() {
    if (handlers_running == 0 || !stack_nearly_used_up()) return false;
    PyErr_SetString(PyExc_RecursionError,
                    "maximum recursion depth exceeded: signal handlers that call quoral inside quoral calls nest too "
                    "deep for the thread's stack");
    return true;
}

// (4): the interrupt poll of long loops, on the calling thread only.
void poll_python_signals() {
    PyThreadState*& slot = released_state();
    PyThreadState* const state = slot;
    // Nothing to do outside a GIL-free part, nor on a thread whose signal handlers Python never
    // runs (the GIL would be taken for nothing, stalling the call beside busy Python threads),
    // nor while the interpreter exits.
    if (state == nullptr || !signal_thread || _Py_IsFinalizing())
        return;
    slot = nullptr;
    retake_gil(state);
    bool raised = true;
    if (!refused_deeper_nesting()) {  // where refused, the signals stay pending for a level with room
        ++handlers_running;
        raised = PyErr_CheckSignals() != 0;  // a handler may call quoral again: slot is null
        --handlers_running;
    }
    slot = PyEval_SaveThread();
    if (raised) throw Interrupted{};
}

}  // namespace

void read_call_state(bool spreads) {
    if (refused_deeper_nesting()) throw py::error_already_set();
    signal_thread = _PyOS_IsMainThread() != 0;
    // Without a pool the count has no idle worker to retire, and a call that spreads reads it
    // itself; once read, the pool never has to read the environment without the GIL.
    if (!spreads && quoral::detail::pool_home().pool.load(std::memory_order_relaxed) == nullptr &&
        quoral::detail::configured_threads_slot().load(std::memory_order_relaxed) > 0)
        return;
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

// --- Results NumPy allocates (1) ------------------------------------------------------------
py::array new_array(const Dims& dims, bool vector) {
    // With no buffer given, NumPy allocates one through its own allocator: the handler in force
    // (the user's, where one was installed) and the huge-page hint on large buffers. The flag
    // asks for column-major strides.
    auto& api = py::detail::npy_api::get();
    Py_intptr_t shape[2] = {static_cast<Py_intptr_t>(dims.rows), static_cast<Py_intptr_t>(dims.cols)};
    PyObject* a = api.PyArray_NewFromDescr_(api.PyArray_Type_, py::dtype::of<double>().release().ptr(), vector ? 1 : 2,
                                            shape, nullptr, nullptr,
                                            vector ? 0 : py::detail::npy_api::NPY_ARRAY_F_CONTIGUOUS_, nullptr);
    if (a == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::array>(a);
}

py::array copied_array(const double* data, const Dims& dims, bool vector, bool writeable) {
    py::array a = new_array(dims, vector);
    auto* proxy = py::detail::array_proxy(a.ptr());
    if (dims.rows * dims.cols > 0)
        std::memcpy(proxy->data, data, static_cast<std::size_t>(dims.rows * dims.cols) * sizeof(double));
    if (!writeable) proxy->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return a;
}

// --- What a failed conversion raised ---------------------------------------------------------
namespace {

// Clears the pending error where it is one of `kinds`; throws anything else as it is.
void clear_only(std::initializer_list<PyObject*> kinds) {
    if (PyErr_Occurred() == nullptr) return;
    for (PyObject* kind : kinds) {
        if (PyErr_ExceptionMatches(kind)) {
            PyErr_Clear();
            return;
        }
    }
    throw py::error_already_set();
}

// (6): after a lookup made only to describe a value failed: a missing attribute or entry, or
// a value of the wrong kind, is cleared; anything else propagates.
void not_found() {
    clear_only({PyExc_AttributeError, PyExc_LookupError, PyExc_TypeError, PyExc_ValueError, PyExc_OverflowError});
}

}  // namespace

bool not_converted() {
    clear_only({PyExc_TypeError, PyExc_ValueError, PyExc_OverflowError});
    return false;
}

// pybind11's float caster, but for what a failure clears: the value's own float conversion
// (__float__, else __index__), then, for another kind of number, float() of it.
bool load_real(py::handle src, bool convert, double& out) {
    if (!src || (!convert && !PyFloat_Check(src.ptr()))) return false;
    const double value = PyFloat_AsDouble(src.ptr());
    if (value == -1.0 && PyErr_Occurred() != nullptr) {
        not_converted();
        if (!convert || PyNumber_Check(src.ptr()) == 0) return false;
        const auto number = py::reinterpret_steal<py::object>(PyNumber_Float(src.ptr()));
        return number ? load_real(number, false, out) : not_converted();
    }
    out = value;
    return true;
}

// pybind11's int caster, likewise: the value's __index__, then, for another kind of number,
// int() of it; a float is refused, and so is a value beyond int.
bool load_int(py::handle src, bool convert, int& out) {
    PyObject* o = src.ptr();
    if (!src || PyFloat_Check(o) || (!convert && !PyLong_Check(o) && !PyIndex_Check(o))) return false;
    const long value = PyLong_AsLong(o);
    if (value == -1 && PyErr_Occurred() != nullptr) {
        not_converted();
        if (!convert || PyNumber_Check(o) == 0) return false;
        const auto number = py::reinterpret_steal<py::object>(PyNumber_Long(o));
        return number ? load_int(number, false, out) : not_converted();
    }
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(value);
    return true;
}

py::array as_array(py::handle src) {
    const auto& api = py::detail::npy_api::get();
    // NumPy takes a sequence whose len() raises for a scalar and drops the error: asked first, so
    // that anything but a refusal propagates (after a refusal NumPy decides, as it would).
    if (!api.PyArray_Check_(src.ptr()) && PySequence_Check(src.ptr()) && PySequence_Size(src.ptr()) < 0)
        not_converted();
    auto a = py::reinterpret_steal<py::array>(
        api.PyArray_FromAny_(src.ptr(), nullptr, 0, 0, py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_, nullptr));
    if (!a) not_converted();
    return a;
}

py::array_t<double, py::array::forcecast> as_float64(py::handle src) {
    const auto& api = py::detail::npy_api::get();
    auto a = py::reinterpret_steal<py::array_t<double, py::array::forcecast>>(
        api.PyArray_FromAny_(src.ptr(), py::dtype::of<double>().release().ptr(), 0, 0,
                             py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ | py::array::forcecast, nullptr));
    if (!a) not_converted();
    return a;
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
    const auto s = py::reinterpret_steal<py::object>(PyObject_GetAttrString(value.ptr(), "shape"));
    if (!s) {
        not_found();
        return false;
    }
    if (!PyTuple_Check(s.ptr())) return false;
    for (const py::handle n : py::reinterpret_borrow<py::tuple>(s)) {
        if (!PyLong_Check(n.ptr())) return false;
        shape.push_back(PyLong_AsSsize_t(n.ptr()));
        if (shape.back() == -1 && PyErr_Occurred() != nullptr) {
            not_found();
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
        const auto module =
            py::reinterpret_steal<py::object>(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
        // A module name that is not text, or not UTF-8 (a lone surrogate), is left out.
        const char* text = module && PyUnicode_Check(module.ptr()) ? PyUnicode_AsUTF8(module.ptr()) : nullptr;
        if (text != nullptr) {
            std::string top = text;
            top = top.substr(0, top.find('.'));
            if (top != "builtins" && top != "__main__") name = top + "." + name;
        } else {
            not_found();
        }
    }
    return name;
}

std::string entries_text(Py_ssize_t n) { return quoral::detail::counted(n, "entry", "entries"); }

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
    if (py::detail::npy_api::get().PyArray_Check_(o)) {
        const Py_ssize_t masked = masked_entries(value);
        const std::string kind = masked < 0 ? "array" : "masked array";
        return (shape.empty() ? "a 0-dimensional " + kind : (masked < 0 ? "an " : "a ") + kind + " of shape " +
                                                                 shape_text(shape)) +
               " and dtype " + std::string(py::str(py::reinterpret_borrow<py::array>(value).dtype())) +
               (masked > 0 ? " with " + std::to_string(masked) + (masked == 1 ? " masked entry" : " masked entries") : "");
    }
    const std::string type = type_name(value);
    const char* article = std::string("aeiou").find(type[0]) != std::string::npos ? "an " : "a ";
    return article + type + (shaped ? " of shape " + shape_text(shape) : "");
}

bool entries_of(py::handle value, py::tuple& entries) {
    PyObject* o = value.ptr();
    if (PyUnicode_Check(o) || PyBytes_Check(o) || !PySequence_Check(o)) return false;
    PyObject* t = PySequence_Tuple(o);
    if (t == nullptr) {
        not_found();
        return false;
    }
    entries = py::reinterpret_steal<py::tuple>(t);
    return true;
}

bool transposed_table(py::handle value) {
    std::vector<Py_ssize_t> shape;
    return shape_of(value, shape) && shape.size() == 2 && shape[1] == 2 && shape[0] != 2;
}

bool array_for_scalar(py::handle value, bool integer) {
    PyObject* o = value.ptr();
    if (PyFloat_Check(o) || PyLong_Check(o) || !py::detail::npy_api::get().PyArray_Check_(o)) return false;
    const auto a = py::reinterpret_borrow<py::array>(value);
    if (a.ndim() > 0) return true;
    const char kind = a.dtype().kind();
    return integer && kind != 'i' && kind != 'u' && kind != 'b';
}

bool one_entry_array(py::handle value) {
    if (!py::detail::npy_api::get().PyArray_Check_(value.ptr())) return false;
    const auto a = py::reinterpret_borrow<py::array>(value);
    return a.ndim() > 0 && a.size() == 1;
}

namespace {

// "argument 'x_Y'", or "argument 2" where the parameter has no name.
std::string argument(const py::detail::function_call& call, std::size_t i) {
    const char* name = i < call.func.args.size() ? call.func.args[i].name : nullptr;
    return name != nullptr ? "argument '" + std::string(name) + "'" : "argument " + std::to_string(i + 1);
}

}  // namespace

namespace {

// An attribute of a NumPy module (numpy.complexfloating, numpy.ma.MaskedArray), kept in `slot` once
// the module is imported; set under the GIL, by start() or by the first call after the import,
// never in a static initialiser (7). Looking it up imports nothing: without the module loaded
// there is no value of its kind to ask about.
PyObject* numpy_attribute(PyObject*& slot, const char* module, const char* name) {
    if (slot == nullptr) {
        const auto loaded = py::reinterpret_steal<py::object>(PyImport_GetModule(py::str(module).ptr()));
        if (!loaded) {
            not_found();
            return nullptr;
        }
        PyObject* attribute = PyObject_GetAttrString(loaded.ptr(), name);
        if (attribute == nullptr) not_found();
        // Another thread may have set it meanwhile (the lookup can release the GIL): keep one.
        if (slot == nullptr)
            slot = attribute;
        else
            Py_XDECREF(attribute);
    }
    return slot;
}

PyObject* complex_scalar = nullptr;
PyObject* numpy_complex_scalar() { return numpy_attribute(complex_scalar, "numpy", "complexfloating"); }
PyObject* masked_array = nullptr;
PyObject* count_masked = nullptr;
// NumPy's own float64 type (a static object of NumPy's, never freed), found at import: nearly every
// float64 array holds this very one, so the test below rarely asks NumPy.
PyObject* float64_type = nullptr;

}  // namespace

bool float64_array(py::handle value) {
    const auto& api = py::detail::npy_api::get();
    if (!api.PyArray_Check_(value.ptr())) return false;
    PyObject* type = reinterpret_cast<PyObject*>(py::detail::array_proxy(value.ptr())->descr);
    return type == float64_type || api.PyArray_EquivTypes_(type, float64_type);
}

bool plain_float64_array(PyObject* value) {
    return Py_TYPE(value) == py::detail::npy_api::get().PyArray_Type_ &&
           reinterpret_cast<PyObject*>(py::detail::array_proxy(value)->descr) == float64_type;
}

Py_ssize_t masked_entries(py::handle value) {
    PyObject* o = value.ptr();
    const auto& api = py::detail::npy_api::get();
    // A plain ndarray, or no array at all, at the cost of a type check.
    if (Py_TYPE(o) == api.PyArray_Type_ || !api.PyArray_Check_(o)) return -1;
    PyObject* type = numpy_attribute(masked_array, "numpy.ma", "MaskedArray");
    const int is = type != nullptr ? PyObject_IsInstance(o, type) : 0;
    if (is < 0) throw py::error_already_set();
    if (is == 0) return -1;
    PyObject* count = numpy_attribute(count_masked, "numpy.ma", "count_masked");
    if (count == nullptr) throw py::error_already_set();
    const auto n = py::reinterpret_steal<py::object>(PyObject_CallOneArg(count, o));
    const Py_ssize_t masked = n ? PyNumber_AsSsize_t(n.ptr(), PyExc_OverflowError) : -1;
    if (masked < 0) throw py::error_already_set();
    return masked;
}

namespace {

const double unknown = std::numeric_limits<double>::infinity();

// The number a file starts with (a cgroup's limit or usage in bytes), or false ("max", no file).
bool file_number(const std::string& path, double& out) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    const bool read = std::fscanf(file, "%lf", &out) == 1;
    std::fclose(file);
    return read;
}

// Bytes the kernel can still give without swapping (MemAvailable), or infinity where unknown.
double system_available() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return unknown;
    char line[256];
    double kB = unknown;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::sscanf(line, "MemAvailable: %lf kB", &kB) == 1) break;
    std::fclose(file);
    return kB * 1024.0;
}

// Bytes left under the memory limits of the process's cgroups, its own and every one above it, in
// either hierarchy ("0::/path" for v2, "4:memory:/path" for v1 in /proc/self/cgroup), or infinity.
// Inside a cgroup namespace the path may not exist under the mount: the walk up reaches the
// mount's root, which is then the process's own cgroup.
double cgroup_available() {
    std::FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (file == nullptr) return unknown;
    double room = unknown;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string entry(line);
        if (!entry.empty() && entry.back() == '\n') entry.pop_back();
        const auto first = entry.find(':'), second = entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + entry.substr(first + 1, second - first - 1) + ",";
        const bool v2 = controllers == ",,";
        if (!v2 && controllers.find(",memory,") == std::string::npos) continue;
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        std::string dir = root + entry.substr(second + 1);
        while (dir.size() > root.size() && dir.back() == '/') dir.pop_back();
        for (;;) {
            double limit = 0.0, usage = 0.0;
            if (file_number(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), limit) &&
                file_number(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"), usage))
                room = std::min(room, std::max(0.0, limit - usage));
            if (dir.size() <= root.size()) break;
            dir.erase(dir.rfind('/'));
        }
    }
    std::fclose(file);
    return room;
}

std::string gigabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g GB", bytes / 1e9);
    return text;
}

}  // namespace

void check_memory_for(double bytes, py::handle value, const char* what) {
    // Below this an allocation is as ordinary as the call's others, and the files are not read.
    if (bytes < 64.0 * 1024 * 1024) return;
    // Half: the call still needs room for its results, as large again for an element-wise kernel.
    const double available = std::min(system_available(), cgroup_available());
    if (bytes <= available / 2) return;
    const std::string message = "reading " + describe(value) + " takes " + gigabytes(bytes) + " for " + what +
                                ", more than half of the " + gigabytes(available) + " of memory available";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

bool complex_value(py::handle value) {
    PyObject* o = value.ptr();
    if (PyComplex_Check(o)) return true;
    if (py::detail::npy_api::get().PyArray_Check_(o))
        return py::reinterpret_borrow<py::array>(value).dtype().kind() == 'c';
    PyObject* scalar = numpy_complex_scalar();
    if (scalar == nullptr) return false;
    const int is = PyObject_IsInstance(o, scalar);
    if (is < 0) not_found();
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
    Direct direct;    // the direct entry, where the function has one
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
    // A caster that left an error pending: a refusal is explained below, anything else propagates
    // before the explanation would convert again (6).
    not_converted();
    const std::string reason = e.explain(call);
    if (reason.empty()) return PYBIND11_TRY_NEXT_OVERLOAD;  // pybind11's own message
    refuse(call, reason);
}

// --- Argument counts ---------------------------------------------------------------------------
// pybind11 refuses a call whose arguments do not fit the parameters before any conversion, with
// a message that prints every argument given (tens of kilobytes for a list of arrays). The same
// test made first gives Python's own one line, with the parameters in place of the values.

std::string quoted(PyObject* name) {
    const auto utf8 = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(name, "utf-8", "backslashreplace"));
    if (!utf8) throw py::error_already_set();
    const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.ptr()));
    return "'" + std::string(PyBytes_AS_STRING(utf8.ptr()), size) + "'";
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'", as Python lists missing arguments.
std::string name_list(const std::vector<std::string>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) s += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        s += names[i];
    }
    return s;
}

// Parameter i's name, "arg<i>" where the registration gave none (as pybind11 names it).
std::string parameter(const py::detail::function_record& f, std::size_t i) {
    const char* name = i < f.args.size() ? f.args[i].name : nullptr;
    return name != nullptr ? name : "arg" + std::to_string(i);
}

bool has_default(const py::detail::function_record& f, std::size_t i) { return i < f.args.size() && f.args[i].value; }

// What is wrong with the argument count of a call, as Python says it, or "" where the arguments
// fit the parameters: unknown or repeated keywords first, then surplus positional arguments,
// then missing ones.
std::string arity_error(const py::detail::function_record& f, PyObject* args, PyObject* kwargs) {
    const std::size_t given = static_cast<std::size_t>(PyTuple_GET_SIZE(args)), n = f.nargs;
    const bool keywords = kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0;
    std::size_t required = 0;
    while (required < n && !has_default(f, required)) ++required;
    if (!keywords && given >= required && given <= n) return "";  // every call that fits, at no cost

    const auto name = [&] { return std::string(f.name) + "()"; };
    const auto named = [&](PyObject* key, std::size_t i) {
        return i < f.args.size() && f.args[i].name != nullptr &&
               PyUnicode_CompareWithASCIIString(key, f.args[i].name) == 0;
    };
    std::vector<bool> by_keyword(n, false);
    if (keywords) {
        PyObject *key, *value;
        Py_ssize_t at = 0;
        while (PyDict_Next(kwargs, &at, &key, &value)) {
            if (!PyUnicode_Check(key)) return name() + " keywords must be strings";
            std::size_t i = 0;
            while (i < n && !named(key, i)) ++i;
            if (i == n) return name() + " got an unexpected keyword argument " + quoted(key);
            if (i < given) return name() + " got multiple values for argument " + quoted(key);
            by_keyword[i] = true;
        }
    }
    if (given > n) {
        const std::string takes =
            required < n ? "from " + std::to_string(required) + " to " + std::to_string(n) : std::to_string(n);
        return name() + " takes " + takes + " positional argument" + (n == 1 && required == n ? "" : "s") + " but " +
               std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    }
    std::vector<std::string> missing;
    for (std::size_t i = given; i < n; ++i)
        if (!by_keyword[i] && !has_default(f, i)) missing.push_back("'" + parameter(f, i) + "'");
    if (missing.empty()) return "";
    return name() + " missing " + std::to_string(missing.size()) + " required positional argument" +
           (missing.size() == 1 ? "" : "s") + ": " + name_list(missing);
}

// "(u_X, a, Y=1000)"
std::string parameters(const py::detail::function_record& f) {
    std::string s = "(";
    for (std::size_t i = 0; i < f.nargs; ++i) {
        s += (i > 0 ? ", " : "") + parameter(f, i);
        if (has_default(f, i)) s += "=" + std::string(py::repr(f.args[i].value));
    }
    return s + ")";
}

using Dispatcher = PyObject* (*)(PyObject*, PyObject*, PyObject*);
Dispatcher pybind11_dispatcher = nullptr;  // the same for every function; set at import

PyObject* checked_dispatcher(PyObject* self, PyObject* args, PyObject* kwargs) {
    try {
        const auto& f = *py::detail::function_record_ptr_from_PyObject(self);
        const std::string wrong = arity_error(f, args, kwargs);
        if (wrong.empty()) return pybind11_dispatcher(self, args, kwargs);
        PyErr_SetString(PyExc_TypeError, (wrong + "; its parameters are " + parameters(f)).c_str());
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

// The vectorcall of a function with a direct entry: a call of positional arguments only, as many
// as the function's parameters, tries it; everything else, and what it leaves, takes the
// method's C function (checked_dispatcher) with the tuple and dict it reads.
PyObject* direct_entry(PyObject* function, PyObject* const* args, std::size_t nargsf, PyObject* keywords) {
    const Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t named = keywords != nullptr ? PyTuple_GET_SIZE(keywords) : 0;
    if (named == 0) {
        const auto* record = py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(function));
        const auto found = entries().find(record);
        if (found != entries().end() && static_cast<std::size_t>(given) == record->nargs) {
            const Direct& direct = found->second.direct;
            PyObject* const result = direct.call(direct, args);
            if (result != not_direct) return result;
        }
    }
    const auto positional = py::reinterpret_steal<py::object>(PyTuple_New(given));
    if (!positional) return nullptr;
    for (Py_ssize_t i = 0; i < given; ++i) {
        Py_INCREF(args[i]);
        PyTuple_SET_ITEM(positional.ptr(), i, args[i]);
    }
    py::object by_name;
    if (named > 0) {
        by_name = py::reinterpret_steal<py::object>(PyDict_New());
        if (!by_name) return nullptr;
        for (Py_ssize_t i = 0; i < named; ++i)
            if (PyDict_SetItem(by_name.ptr(), PyTuple_GET_ITEM(keywords, i), args[given + i]) < 0) return nullptr;
    }
    return PyCFunction_Type.tp_call(function, positional.ptr(), by_name.ptr());
}

}  // namespace

void guard_entry(py::handle function, Explain explain, const Direct& direct) {
    auto* record = py::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(function.ptr()));
    entries()[record] = Entry{record->impl, explain, direct};
    record->impl = entry;
    // Python calls the function through its vectorcall slot where it has one (the argument tuple
    // of the method's C function is then never made). A name bound twice (overloads) keeps
    // pybind11's choice between them.
    auto* object = reinterpret_cast<PyCFunctionObject*>(function.ptr());
    object->vectorcall = direct.call != nullptr && record->next == nullptr ? &direct_entry : nullptr;
    // Python reads the method's C function at every call.
    PyMethodDef* method = object->m_ml;
    const auto checked = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&checked_dispatcher));
    if (method->ml_meth == checked) return;
    pybind11_dispatcher = reinterpret_cast<Dispatcher>(reinterpret_cast<void (*)()>(method->ml_meth));
    method->ml_meth = checked;
}

void start() {
    // (8): before any call can make the pool.
    quoral::detail::watch_forks();
    // pybind11 looks NumPy's C API up once, at the first array it converts, running Python code
    // inside a once-only guard: a signal handler that ran there and called quoral would wait on
    // that guard for good. Looked up here, before any call.
    auto& api = py::detail::npy_api::get();
    float64_type = reinterpret_cast<PyObject*>(api.PyArray_DescrFromType_(py::detail::npy_api::NPY_DOUBLE_));
    if (float64_type == nullptr) throw py::error_already_set();
    numpy_complex_scalar();
    cores = quoral::detail::available_cores();
    // Decided once per process, under the GIL, before any GIL-free call could decide it.
    quoral::detail::use_avx2_kernel();
    quoral::detail::set_interrupt_poll(&poll_python_signals);
}

}  // namespace quoral_binding
