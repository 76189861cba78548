// Method objects that behave like Python functions: they bind to instances,
// take positional-or-keyword parameters with defaults, carry the function
// attributes inspect and help() read, and raise TypeError for a wrong call.
#include "nv.hpp"

#include <structmember.h>

namespace nv {

namespace {

struct MethodObject {
    PyObject_HEAD
    const MethodDef *def;
    PyObject *name;
    PyObject *qualname;
    PyObject *module;
    PyObject *doc;
    PyObject *defaults;     // tuple or NULL
    PyObject *annotations;  // dict or NULL
    PyObject *globals;      // module __dict__
    PyObject *dict;
    PyObject *weakrefs;
};

PyTypeObject MethodType = {PyVarObject_HEAD_INIT(nullptr, 0)};

MethodObject *as_method(PyObject *o) { return reinterpret_cast<MethodObject *>(o); }

// ---- call ----------------------------------------------------------------

// The name Python uses in its call errors: the qualified name since 3.10.
PyObject *error_name(MethodObject *m) {
#if PY_VERSION_HEX >= 0x030A0000
    return m->qualname;
#else
    return m->name;
#endif
}

void too_many_positional(MethodObject *m, Py_ssize_t given) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(m->def->params.size());
    const Py_ssize_t ndef = m->defaults ? PyTuple_GET_SIZE(m->defaults) : 0;
    py::str takes = ndef > 0 ? py::str("from {} to {}").format(n - ndef, n) : py::str(py::int_(n));
    PyErr_Format(PyExc_TypeError, "%U() takes %U positional argument%s but %zd %s given", error_name(m),
                 takes.ptr(), (n == 1 && ndef == 0) ? "" : "s", given, given == 1 ? "was" : "were");
}

void missing_arguments(MethodObject *m, const std::vector<const char *> &names) {
    std::string list;
    const size_t k = names.size();
    for (size_t i = 0; i < k; ++i) {
        if (i > 0) list += (k == 2) ? " and " : (i + 1 == k ? ", and " : ", ");
        list += std::string("'") + names[i] + "'";
    }
    PyErr_Format(PyExc_TypeError, "%U() missing %zd required positional argument%s: %s", error_name(m),
                 static_cast<Py_ssize_t>(k), k == 1 ? "" : "s", list.c_str());
}

bool bind_arguments(MethodObject *m, PyObject *args, PyObject *kwargs, Call &call) {
    const auto &params = m->def->params;
    const Py_ssize_t n = static_cast<Py_ssize_t>(params.size());
    const Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (given > n) {
        too_many_positional(m, given);
        return false;
    }
    for (Py_ssize_t i = 0; i < given; ++i)
        call.a[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(args, i));
    if (kwargs != nullptr) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) {
                PyErr_Format(PyExc_TypeError, "%U() keywords must be strings", error_name(m));
                return false;
            }
            Py_ssize_t idx = -1;
            for (Py_ssize_t i = 0; i < n; ++i) {
                if (PyUnicode_CompareWithASCIIString(key, params[i]) == 0) {
                    idx = i;
                    break;
                }
            }
            if (idx < 0) {
                PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%U'", error_name(m), key);
                return false;
            }
            if (call.a[idx]) {
                PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%s'", error_name(m),
                             params[idx]);
                return false;
            }
            call.a[idx] = py::reinterpret_borrow<py::object>(value);
        }
    }
    const Py_ssize_t ndef = m->defaults ? PyTuple_GET_SIZE(m->defaults) : 0;
    std::vector<const char *> missing;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (call.a[i]) continue;
        const Py_ssize_t d = i - (n - ndef);
        if (d >= 0)
            call.a[i] = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(m->defaults, d));
        else
            missing.push_back(params[i]);
    }
    if (!missing.empty()) {
        missing_arguments(m, missing);
        return false;
    }
    return true;
}

PyObject *method_call(PyObject *self, PyObject *args, PyObject *kwargs) {
    MethodObject *m = as_method(self);
    Call call;
    call.globals = m->globals;
    if (!bind_arguments(m, args, kwargs, call)) return nullptr;
    try {
        py::object result = m->def->impl(call);
        return result.release().ptr();
    } catch (...) {
        restore_current_exception();
        return nullptr;
    }
}

PyObject *method_get(PyObject *self, PyObject *obj, PyObject *) {
    if (obj == nullptr || obj == Py_None) {
        Py_INCREF(self);
        return self;
    }
    return PyMethod_New(self, obj);
}

PyObject *method_repr(PyObject *self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_method(self)->qualname, self);
}

// ---- lifetime ------------------------------------------------------------

int method_traverse(PyObject *self, visitproc visit, void *arg) {
    MethodObject *m = as_method(self);
    Py_VISIT(m->name);
    Py_VISIT(m->qualname);
    Py_VISIT(m->module);
    Py_VISIT(m->doc);
    Py_VISIT(m->defaults);
    Py_VISIT(m->annotations);
    Py_VISIT(m->globals);
    Py_VISIT(m->dict);
    return 0;
}

int method_clear(PyObject *self) {
    MethodObject *m = as_method(self);
    Py_CLEAR(m->name);
    Py_CLEAR(m->qualname);
    Py_CLEAR(m->module);
    Py_CLEAR(m->doc);
    Py_CLEAR(m->defaults);
    Py_CLEAR(m->annotations);
    Py_CLEAR(m->globals);
    Py_CLEAR(m->dict);
    return 0;
}

void method_dealloc(PyObject *self) {
    PyObject_GC_UnTrack(self);
    if (as_method(self)->weakrefs != nullptr) PyObject_ClearWeakRefs(self);
    method_clear(self);
    PyObject_GC_Del(self);
}

// ---- attributes ----------------------------------------------------------

int set_text(PyObject **slot, PyObject *value, const char *attr) {
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", attr);
        return -1;
    }
    Py_INCREF(value);
    Py_XSETREF(*slot, value);
    return 0;
}

PyObject *get_name(PyObject *self, void *) {
    Py_INCREF(as_method(self)->name);
    return as_method(self)->name;
}
int set_name(PyObject *self, PyObject *v, void *) { return set_text(&as_method(self)->name, v, "__name__"); }

PyObject *get_qualname(PyObject *self, void *) {
    Py_INCREF(as_method(self)->qualname);
    return as_method(self)->qualname;
}
int set_qualname(PyObject *self, PyObject *v, void *) {
    return set_text(&as_method(self)->qualname, v, "__qualname__");
}

PyObject *get_defaults(PyObject *self, void *) {
    PyObject *d = as_method(self)->defaults;
    if (d == nullptr) Py_RETURN_NONE;
    Py_INCREF(d);
    return d;
}
int set_defaults(PyObject *self, PyObject *v, void *) {
    if (v == Py_None) v = nullptr;
    if (v != nullptr && !PyTuple_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
        return -1;
    }
    Py_XINCREF(v);
    Py_XSETREF(as_method(self)->defaults, v);
    return 0;
}

PyObject *get_kwdefaults(PyObject *, void *) { Py_RETURN_NONE; }

PyObject *get_annotations(PyObject *self, void *) {
    MethodObject *m = as_method(self);
    if (m->annotations == nullptr && (m->annotations = PyDict_New()) == nullptr) return nullptr;
    Py_INCREF(m->annotations);
    return m->annotations;
}
int set_annotations(PyObject *self, PyObject *v, void *) {
    if (v == Py_None) v = nullptr;
    if (v != nullptr && !PyDict_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XINCREF(v);
    Py_XSETREF(as_method(self)->annotations, v);
    return 0;
}

PyObject *get_globals(PyObject *self, void *) {
    Py_INCREF(as_method(self)->globals);
    return as_method(self)->globals;
}

// inspect.Signature built from the current parameters, defaults and annotations.
PyObject *get_signature(PyObject *self, void *) {
    MethodObject *m = as_method(self);
    try {
        py::module_ inspect = py::module_::import("inspect");
        py::object Parameter = inspect.attr("Parameter");
        py::object kind = Parameter.attr("POSITIONAL_OR_KEYWORD");
        py::object empty = Parameter.attr("empty");
        py::dict ann = py::reinterpret_steal<py::dict>(get_annotations(self, nullptr));
        const auto &params = m->def->params;
        const Py_ssize_t n = static_cast<Py_ssize_t>(params.size());
        const Py_ssize_t ndef = m->defaults ? PyTuple_GET_SIZE(m->defaults) : 0;
        py::list list;
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::str pname(params[i]);
            const Py_ssize_t d = i - (n - ndef);
            py::object def = d >= 0 ? py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(m->defaults, d)) : empty;
            py::object an = ann.contains(pname) ? py::object(ann[pname]) : empty;
            list.append(Parameter(pname, kind, py::arg("default") = def, py::arg("annotation") = an));
        }
        py::object sig = inspect.attr("Signature")(list);
        return sig.release().ptr();
    } catch (...) {
        restore_current_exception();
        return nullptr;
    }
}

PyGetSetDef method_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__defaults__", get_defaults, set_defaults, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef method_members[] = {
    {const_cast<char *>("__doc__"), T_OBJECT, offsetof(MethodObject, doc), 0, nullptr},
    {const_cast<char *>("__module__"), T_OBJECT, offsetof(MethodObject, module), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject *method_type() {
    if (MethodType.tp_flags & Py_TPFLAGS_READY) return &MethodType;
    MethodType.tp_name = "norvane.function";
    MethodType.tp_basicsize = sizeof(MethodObject);
    MethodType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR;
    MethodType.tp_call = method_call;
    MethodType.tp_descr_get = method_get;
    MethodType.tp_repr = method_repr;
    MethodType.tp_traverse = method_traverse;
    MethodType.tp_clear = method_clear;
    MethodType.tp_dealloc = method_dealloc;
    MethodType.tp_getset = method_getset;
    MethodType.tp_members = method_members;
    MethodType.tp_dictoffset = offsetof(MethodObject, dict);
    MethodType.tp_weaklistoffset = offsetof(MethodObject, weakrefs);
    MethodType.tp_getattro = PyObject_GenericGetAttr;
    MethodType.tp_setattro = PyObject_GenericSetAttr;
    if (PyType_Ready(&MethodType) < 0) throw py::error_already_set();
    return &MethodType;
}

py::object make_method(const MethodEntry &e, py::handle module_name, const char *class_name, py::handle globals) {
    PyTypeObject *tp = method_type();
    MethodObject *m = PyObject_GC_New(MethodObject, tp);
    if (m == nullptr) throw py::error_already_set();
    m->def = e.def;
    m->name = nullptr;
    m->qualname = nullptr;
    m->module = nullptr;
    m->doc = nullptr;
    m->defaults = nullptr;
    m->annotations = nullptr;
    m->globals = nullptr;
    m->dict = nullptr;
    m->weakrefs = nullptr;
    py::object obj = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject *>(m));
    m->name = py::str(e.def->name).release().ptr();
    m->qualname = py::str(std::string(class_name) + "." + e.def->name).release().ptr();
    m->module = py::reinterpret_borrow<py::object>(module_name).release().ptr();
    m->doc = (e.def->doc ? py::object(py::str(e.def->doc)) : py::object(py::none())).release().ptr();
    if (e.defaults && !e.defaults.is_none()) m->defaults = py::object(e.defaults).release().ptr();
    if (e.annotations && !e.annotations.is_none()) m->annotations = py::object(e.annotations).release().ptr();
    m->globals = py::reinterpret_borrow<py::object>(globals).release().ptr();
    PyObject_GC_Track(m);
    return obj;
}

}  // namespace

const MethodDef *method_def(PyObject *obj) {
    if (Py_TYPE(obj) != &MethodType) return nullptr;
    return as_method(obj)->def;
}

bool is_own_method(py::handle self, const char *name, const MethodDef &def) {
    py::object bound = py::getattr(self, name);
    PyObject *b = bound.ptr();
    return PyMethod_Check(b) && PyMethod_GET_SELF(b) == self.ptr() && method_def(PyMethod_GET_FUNCTION(b)) == &def;
}

py::object make_class(py::module_ mod, const char *class_name, const std::vector<MethodEntry> &methods) {
    py::object module_name = mod.attr("__name__");
    py::dict globals = mod.attr("__dict__");
    py::dict ns;
    ns["__module__"] = module_name;
    ns["__qualname__"] = py::str(class_name);
    for (const MethodEntry &e : methods) ns[py::str(e.def->name)] = make_method(e, module_name, class_name, globals);
    py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyType_Type));
    return type(py::str(class_name), py::make_tuple(py::reinterpret_borrow<py::object>(
                                                        reinterpret_cast<PyObject *>(&PyBaseObject_Type))),
                ns);
}

}  // namespace nv
