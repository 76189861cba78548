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

py::str text(const char *utf8) { return py::str(utf8); }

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
