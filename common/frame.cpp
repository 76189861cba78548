#include "nv.hpp"

#include <new>
#include <stdexcept>

namespace nv {

namespace {

PyInterpreterState *current_interpreter() {
#if PY_VERSION_HEX >= 0x03090000
    return PyInterpreterState_Get();
#else
    return PyThreadState_Get()->interp;
#endif
}

// The leading fields of CPython's module object, unchanged since 3.5.
struct ModuleHead {
    PyObject_HEAD
    PyObject *md_dict;
    PyModuleDef *md_def;
    void *md_state;
};

// CPython skips the exec step of a module whose state pointer is set (it marks
// "initialised"), which would make importlib.reload a silent no-op. Clearing
// the zero-size state lets a reload reach the exec step, where it is refused
// like any other re-initialisation.
void clear_state_marker(PyObject *module) {
    if (!PyModule_CheckExact(module)) return;
    ModuleHead *head = reinterpret_cast<ModuleHead *>(module);
    PyModuleDef *def = PyModule_GetDef(module);
    if (def == nullptr || def->m_size != 0 || head->md_def != def) return;
    void *state = PyModule_GetState(module);
    if (state == nullptr || head->md_state != state) return;
    PyMem_Free(state);
    head->md_state = nullptr;
}

int guarded_exec(Frame &frame, PyObject *module, void (*body)(py::module_ &)) {
    PyInterpreterState *interp = current_interpreter();
    if (frame.interp != nullptr && frame.interp != interp) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return -1;
    }
    frame.interp = interp;
    if (frame.initialised) {
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. Re-initialisation is not supported.",
                     frame.module_name);
        return -1;
    }
    try {
        py::module_ mod = py::reinterpret_borrow<py::module_>(module);
        body(mod);
    } catch (...) {
        restore_current_exception();
        return -1;
    }
    frame.initialised = true;
    return 0;
}

}  // namespace

void restore_current_exception() {
    try {
        throw;
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (std::exception &e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
}

int exec_module(Frame &frame, PyObject *module, void (*body)(py::module_ &)) {
    const int rc = guarded_exec(frame, module, body);
    clear_state_marker(module);
    return rc;
}

py::str text(const char *utf8) { return py::str(utf8); }

bool truthy(py::handle v) {
    const int r = PyObject_IsTrue(v.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::object compare(py::handle a, py::handle b, int op) {
    PyObject *r = PyObject_RichCompare(a.ptr(), b.ptr(), op);
    if (r == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

bool equals(py::handle a, py::handle b) { return truthy(compare(a, b, Py_EQ)); }

void set_item(py::handle obj, py::handle key, py::handle value) {
    py::object target = py::reinterpret_borrow<py::object>(obj);
    if (PyObject_SetItem(target.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

py::object Call::g(const char *name) const {
    py::str key(name);
    PyObject *v = PyDict_GetItemWithError(globals, key.ptr());
    if (v == nullptr && !PyErr_Occurred()) {
        PyObject *builtins = PyDict_GetItemString(globals, "__builtins__");
        if (builtins != nullptr && PyModule_Check(builtins)) builtins = PyModule_GetDict(builtins);
        if (builtins == nullptr || !PyDict_Check(builtins)) builtins = PyEval_GetBuiltins();
        v = PyDict_GetItemWithError(builtins, key.ptr());
        if (v == nullptr && !PyErr_Occurred())
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", key.ptr());
    }
    if (v == nullptr) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(v);
}

}  // namespace nv
