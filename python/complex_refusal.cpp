// Complex input is refused with a TypeError that names the argument. The casters only see the
// value they load, so they throw complex_argument; each function's call entry is wrapped once at
// import to catch it, find which argument carries the complex value and name it.
#include "binders.hpp"

#include <cstdlib>
#include <exception>
#include <string>
#include <unordered_map>

#include "quoral/detail/dense_lu.hpp"
#include "quoral/detail/parallel.hpp"

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace quoral_binding {
namespace {

using Impl = py::handle (*)(py::detail::function_call&);

// Each function record's own entry; filled while the module is created (under the GIL) and only
// read afterwards. Never freed: functions may be called until the interpreter ends.
std::unordered_map<const py::detail::function_record*, Impl>& entries() {
    static auto* map = new std::unordered_map<const py::detail::function_record*, Impl>();
    return *map;
}

bool holds_complex(py::handle value, int depth = 0) {
    PyObject* o = value.ptr();
    if (PyComplex_Check(o)) return true;
    if (PyFloat_Check(o) || PyLong_Check(o) || PyUnicode_Check(o)) return false;
    if (py::detail::npy_api::get().PyArray_Check_(o))
        return py::reinterpret_borrow<py::array>(value).dtype().kind() == 'c';
    static PyObject* complex_scalar =
        py::object(py::module_::import("numpy").attr("complexfloating")).release().ptr();
    const int is = PyObject_IsInstance(o, complex_scalar);
    if (is < 0) PyErr_Clear();
    if (is > 0) return true;
    // Lists of arrays nest three deep at most. The items are read from a snapshot that holds them:
    // looking at an item can run Python code (a __class__ property, another thread while the GIL
    // is let go) that changes or empties the list itself.
    if (depth < 4 && (PyList_Check(o) || PyTuple_Check(o))) {
        const py::tuple items = py::reinterpret_steal<py::tuple>(PySequence_Tuple(o));
        if (!items) {
            PyErr_Clear();
            return false;
        }
        for (const py::handle item : items)
            if (holds_complex(item, depth + 1)) return true;
    }
    return false;
}

// Cores this process may run on, read once at import.
std::size_t cores = 1;

// Retakes the GIL that a call ending in an exception left to be retaken (see GilDebt): here the
// exception is caught, so a thread that the exiting interpreter ends meanwhile unwinds cleanly.
void settle_gil(GilDebt& debt) {
    if (PyThreadState* state = debt.state) {
        debt.state = nullptr;
        PyEval_RestoreThread(state);
    }
}

// Marks the call as one whose GIL this wrapper retakes after an exception; nested calls (Python
// code run while arguments convert) keep their caller's mark.
struct ArmedDebt {
    explicit ArmedDebt(GilDebt& d) : debt(d), was(d.armed) { debt.armed = true; }
    ~ArmedDebt() { debt.armed = was; }
    GilDebt& debt;
    bool was;
};

py::handle refusing_entry(py::detail::function_call& call) {
    const Impl entry = entries().at(&call.func);
    // The GIL is held here, and Python changes the environment only under it: read the thread
    // count now for the GIL-free call.
    const std::size_t threads = quoral::detail::parse_thread_count(std::getenv("OMP_NUM_THREADS"));
    quoral::detail::set_configured_threads(threads > 0 ? threads : cores);
    GilDebt& debt = gil_debt();
    const ArmedDebt armed(debt);
    try {
        return entry(call);
    }
#if defined(__GLIBCXX__)
    catch (abi::__forced_unwind&) {  // the thread is ending: its GIL no longer matters
        debt.state = nullptr;
        throw;
    }
#endif
    catch (const complex_argument&) {
        settle_gil(debt);
        std::string which = "an argument";
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            if (!holds_complex(call.args[i])) continue;
            const char* name = i < call.func.args.size() ? call.func.args[i].name : nullptr;
            which = name != nullptr ? "argument '" + std::string(name) + "'" : "argument " + std::to_string(i + 1);
            break;
        }
        throw py::type_error(std::string(call.func.name) + "(): incompatible function arguments: " + which +
                             " is complex, and its imaginary part would be dropped; pass real values.");
    } catch (...) {
        settle_gil(debt);
        throw;
    }
}

void wrap(py::handle function) {
    if (!PyCFunction_Check(function.ptr())) return;
    PyObject* self = PyCFunction_GET_SELF(function.ptr());
    if (self == nullptr) return;
    for (auto* record = py::detail::function_record_ptr_from_PyObject(self); record != nullptr;
         record = record->next) {
        if (record->impl == refusing_entry) continue;
        entries()[record] = record->impl;
        record->impl = refusing_entry;
    }
}

}  // namespace

void refuse_complex_by_name(py::module_& m) {
    cores = quoral::detail::available_cores();
    // Decided once per process, under the GIL, before any GIL-free call could decide it.
    quoral::detail::use_avx2_kernel();
    for (auto item : m.attr("__dict__").cast<py::dict>()) {
        py::handle value = item.second;
        if (PyModule_Check(value.ptr())) {
            // Only this module's own submodules (they share its name as a prefix).
            const std::string name = py::str(value.attr("__name__"));
            const std::string own = py::str(m.attr("__name__"));
            if (name.rfind(own + ".", 0) == 0) {
                py::module_ child = py::reinterpret_borrow<py::module_>(value);
                refuse_complex_by_name(child);
            }
        } else {
            wrap(value);
        }
    }
}

}  // namespace quoral_binding
