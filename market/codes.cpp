// Bare code -> exchange-marked code, and exchange-marked code -> terminal code.
#include "market.hpp"

namespace market {

namespace {

const char *const kSymbolDoc =
    "\n        将symbol转为带有交易所标识的股票代码\n        :param symbol:\n        :return:\n        ";

py::object str_of(py::handle v) {
    PyObject *s = PyObject_Str(v.ptr());
    if (s == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

bool starts_with(const py::object &s, const char *prefix) {
    py::object r = s.attr("startswith")(prefix);
    return PyObject_IsTrue(r.ptr()) == 1;
}

// Mark for a text by its leading characters; nullptr when there is none.
const char *mark_of(PyObject *s) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(s) < 0) throw py::error_already_set();
#endif
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (n == 0) return nullptr;
    const int kind = PyUnicode_KIND(s);
    const void *data = PyUnicode_DATA(s);
    switch (PyUnicode_READ(kind, data, 0)) {
        case '6': return "sh";
        case '0':
        case '3': return "sz";
        case '4':
        case '8': return "bj";
        case '9': return (n > 1 && PyUnicode_READ(kind, data, 1) == '2') ? "bj" : nullptr;
        default: return nullptr;
    }
}

[[noreturn]] void no_stock_code() {
    PyErr_SetString(PyExc_UnboundLocalError, "local variable 'stock_code' referenced before assignment");
    throw py::error_already_set();
}

py::object concat(const char *mark, PyObject *s) {
    PyObject *r = PyUnicode_Concat(py::str(mark).ptr(), s);
    if (r == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object symbol_impl(nv::Call &c) { return symbol_to_stock_code(c.a[1]); }

}  // namespace

py::object symbol_to_stock_code(py::handle symbol) {
    if (PyUnicode_CheckExact(symbol.ptr())) {
        const char *mark = mark_of(symbol.ptr());
        if (mark == nullptr) no_stock_code();
        return concat(mark, symbol.ptr());
    }
    // Any other object: str() is taken afresh for each test, as the rule reads.
    static const struct {
        const char *prefix;
        const char *mark;
    } rules[] = {{"6", "sh"}, {"0", "sz"}, {"3", "sz"}, {"4", "bj"}, {"8", "bj"}, {"92", "bj"}};
    for (const auto &rule : rules) {
        py::object s = str_of(symbol);
        if (starts_with(s, rule.prefix)) return concat(rule.mark, s.ptr());
    }
    no_stock_code();
}

py::list map_stock_codes(py::handle values) {
    py::list out;
    for (py::handle v : values) out.append(symbol_to_stock_code(v));
    return out;
}

py::list map_terminal_codes(py::handle values) {
    py::list out;
    for (py::handle x : values) {
        PyObject *s = x.ptr();
        if (PyUnicode_CheckExact(s) && PyUnicode_IS_ASCII(s) && PyUnicode_GET_LENGTH(s) >= 2) {
            const char *p = reinterpret_cast<const char *>(PyUnicode_1BYTE_DATA(s));
            const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
            std::string t(p + 2, static_cast<size_t>(n - 2));
            t += '.';
            for (int i = 0; i < 2; ++i) {
                char ch = p[i];
                t += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
            }
            out.append(py::str(t));
        } else {
            // x[2:] + "." + x[:2].upper(), with Python's own semantics
            py::object o = py::reinterpret_borrow<py::object>(x);
            py::object tail = o[py::slice(2, PY_SSIZE_T_MAX, 1)];
            py::object head = o[py::slice(0, 2, 1)].attr("upper")();
            PyObject *r = PyNumber_Add(tail.ptr(), py::str(".").ptr());
            if (r == nullptr) throw py::error_already_set();
            py::object left = py::reinterpret_steal<py::object>(r);
            r = PyNumber_Add(left.ptr(), head.ptr());
            if (r == nullptr) throw py::error_already_set();
            out.append(py::reinterpret_steal<py::object>(r));
        }
    }
    return out;
}

const nv::MethodDef symbol_to_stock_code_def = {"symbol_to_stock_code", {"self", "symbol"}, kSymbolDoc, symbol_impl};

}  // namespace market
