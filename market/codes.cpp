// Bare code -> exchange-marked code, exchange-marked code -> terminal code,
// and a code of any known form -> the form asked for.
#include "market.hpp"

#include "limits_core.hpp"

#include <cstring>
#include <string>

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

namespace {

// The exchange and six digits of a str in a known form (limits::parse_code).
limits::Exchange parse_str(PyObject *s, char digits[6]) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(s) < 0) throw py::error_already_set();
#endif
    if (!PyUnicode_IS_ASCII(s)) return limits::Exchange::kNone;
    const auto *p = PyUnicode_1BYTE_DATA(s);
    const Py_UCS1 *d = nullptr;
    const limits::Exchange e = limits::parse_code(p, static_cast<std::size_t>(PyUnicode_GET_LENGTH(s)), d);
    if (e != limits::Exchange::kNone) std::memcpy(digits, d, 6);
    return e;
}

const char *mark_text(limits::Exchange e, bool upper) {
    switch (e) {
        case limits::Exchange::kSh: return upper ? "SH" : "sh";
        case limits::Exchange::kSz: return upper ? "SZ" : "sz";
        default: return upper ? "BJ" : "bj";
    }
}

enum class Form { kTerminal, kMarked, kBare };

// One code in the form asked for; an empty object when it is in no known form.
py::object convert_one(py::handle code, Form form) {
    py::object text = PyUnicode_Check(code.ptr()) ? py::reinterpret_borrow<py::object>(code) : str_of(code);
    char digits[6];
    const limits::Exchange e = parse_str(text.ptr(), digits);
    if (e == limits::Exchange::kNone) return py::object();
    const std::string six(digits, 6);
    switch (form) {
        case Form::kTerminal: return py::str(six + "." + mark_text(e, true));
        case Form::kMarked: return py::str(mark_text(e, false) + six);
        default: return py::str(six);
    }
}

[[noreturn]] void unknown_code(py::handle code, const std::string &where) {
    PyErr_Format(PyExc_ValueError,
                 "not a stock code of a known form: %R%s (known forms: 600000.SH, 600000.sh, sh600000, SH600000 "
                 "and 600000, whose exchange is read from its first digits)",
                 code.ptr(), where.c_str());
    throw py::error_already_set();
}

py::object convert_impl(nv::Call &c) {
    py::object code = c.a[1], form_arg = c.a[2];
    Form form;
    if (nv::equals(form_arg, py::str("terminal"))) form = Form::kTerminal;
    else if (nv::equals(form_arg, py::str("marked"))) form = Form::kMarked;
    else if (nv::equals(form_arg, py::str("bare"))) form = Form::kBare;
    else {
        PyErr_Format(PyExc_ValueError, "form must be \"terminal\" (600000.SH), \"marked\" (sh600000) or \"bare\" "
                                       "(600000), not %R", form_arg.ptr());
        throw py::error_already_set();
    }
    py::object pd = c.g("pd");
    const bool series = PyObject_IsInstance(code.ptr(), pd.attr("Series").ptr()) == 1;
    if (!series && !PyList_Check(code.ptr()) && !PyTuple_Check(code.ptr())) {
        py::object out = convert_one(code, form);
        if (!out) unknown_code(code, "");
        return out;
    }
    // A column or a list of codes: each converted, the first unknown one named.
    py::list out;
    Py_ssize_t i = 0;
    for (py::handle v : series ? code.attr("tolist")() : code) {
        py::object one = convert_one(v, form);
        if (!one) {
            // the label as Python has it (an int, not numpy's int64)
            py::object label = series ? py::object(code.attr("index").attr("tolist")()[py::int_(i)]) : py::int_(i);
            unknown_code(v, std::string(" at ") + (series ? "index " : "position ") +
                                py::repr(label).cast<std::string>());
        }
        out.append(one);
        ++i;
    }
    if (series) return pd.attr("Series")(out, py::arg("index") = code.attr("index"), py::arg("name") = code.attr("name"));
    return out;
}

}  // namespace

py::object to_marked_code(py::handle code) {
    py::object out = convert_one(code, Form::kMarked);
    if (!out) unknown_code(code, "");
    return out;
}

py::object marked_codes(const py::object &pd, const py::object &codes) {
    if (PyObject_IsInstance(codes.ptr(), pd.attr("Series").ptr()) != 1) return codes;
    py::list values = codes.attr("tolist")();
    bool changed = false;
    char digits[6];
    for (Py_ssize_t i = 0, n = py::len(values); i < n; ++i) {
        PyObject *v = PyList_GET_ITEM(values.ptr(), i);
        if (!PyUnicode_Check(v)) continue;
        const limits::Exchange e = parse_str(v, digits);
        if (e == limits::Exchange::kNone) continue;
        py::str marked(mark_text(e, false) + std::string(digits, 6));
        if (PyUnicode_Compare(v, marked.ptr()) == 0) continue;
        values[static_cast<size_t>(i)] = marked;
        changed = true;
    }
    if (!changed) return codes;
    return pd.attr("Series")(values, py::arg("index") = codes.attr("index"), py::arg("dtype") = codes.attr("dtype"),
                             py::arg("name") = codes.attr("name"));
}

const nv::MethodDef convert_stock_code_def = {
    "convert_stock_code", {"self", "code", "form"},
    "Turns a stock code into the form asked for.\n\n"
    "code: a code in any of these forms: terminal \"600000.SH\" (or \"600000.sh\"), exchange-marked\n"
    "\"sh600000\" (or \"SH600000\"), or bare \"600000\" (the exchange read from its first digits: 6\n"
    "Shanghai, 0 and 3 Shenzhen, 4, 8 and 92 Beijing); or a list or a pandas Series of such codes.\n"
    "form: \"terminal\" (600000.SH, the trading terminal's form), \"marked\" (sh600000, the snapshot's\n"
    "form) or \"bare\" (600000).\n\n"
    "Returns the code as a str (a list for a list, a Series on the same index for a Series).\n"
    "Raises ValueError for a code in none of these forms, or an unknown form.",
    convert_impl};

const nv::MethodDef symbol_to_stock_code_def = {"symbol_to_stock_code", {"self", "symbol"}, kSymbolDoc, symbol_impl};

}  // namespace market
