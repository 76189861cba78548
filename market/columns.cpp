// In-place access to a pandas table's columns for the limit fast paths.
#include "columns.hpp"

#include <cstring>

namespace market {
namespace columns {

namespace {

bool is_instance(const py::object &o, const py::object &cls) {
    const int r = PyObject_IsInstance(o.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// The numpy dtype of s when it is a native one of the given kind and width.
bool native_dtype(const py::object &s, char kind, py::dtype &out) {
    py::object dt = s.attr("dtype");
    if (!py::isinstance<py::dtype>(dt)) return false;
    py::dtype d = py::reinterpret_borrow<py::dtype>(dt);
    if (d.kind() != kind || d.itemsize() != 8 || !truthy(d.attr("isnative"))) return false;
    out = d;
    return true;
}

// s.to_numpy() when it is a one-dimensional array of n elements of dtype d.
bool values(const py::object &s, std::size_t n, const py::dtype &d, py::array &out) {
    py::object arr = s.attr("to_numpy")();
    if (!py::isinstance<py::array>(arr)) return false;
    py::array a = py::reinterpret_borrow<py::array>(arr);
    if (a.ndim() != 1 || static_cast<std::size_t>(a.shape(0)) != n || !a.dtype().equal(d)) return false;
    out = a;
    return true;
}

template <typename T>
bool numeric(const py::object &s, char kind, std::size_t n, View<T> &v, py::dtype *dtype = nullptr) {
    py::dtype d;
    py::array a;
    if (!native_dtype(s, kind, d) || !values(s, n, d, a)) return false;
    v.col.base = static_cast<const char *>(a.data());
    v.col.stride = a.strides(0);
    v.owner = a;
    if (dtype) *dtype = d;
    return true;
}

template <typename Bits>
bool text_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out, Bits bits) {
    py::object dt = s.attr("dtype");
    const bool text = py::isinstance<py::dtype>(dt) ? py::reinterpret_borrow<py::dtype>(dt).kind() == 'O'
                                                    : is_instance(dt, pd.attr("StringDtype"));
    if (!text) return false;
    py::array a;
    if (!values(s, n, py::dtype("O"), a)) return false;
    const char *base = static_cast<const char *>(a.data());
    const py::ssize_t stride = a.strides(0);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject *o;
        std::memcpy(&o, base + static_cast<py::ssize_t>(i) * stride, sizeof o);
        if (o == nullptr || !PyUnicode_CheckExact(o)) return false;
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(o) < 0) throw py::error_already_set();
#endif
        const std::size_t len = static_cast<std::size_t>(PyUnicode_GET_LENGTH(o));
        switch (PyUnicode_KIND(o)) {
            case PyUnicode_1BYTE_KIND: out[i] = bits(PyUnicode_1BYTE_DATA(o), len); break;
            case PyUnicode_2BYTE_KIND: out[i] = bits(PyUnicode_2BYTE_DATA(o), len); break;
            default: out[i] = bits(PyUnicode_4BYTE_DATA(o), len); break;
        }
    }
    return true;
}

}  // namespace

bool plain_frame(const py::object &pd, const py::object &df, std::size_t &n) {
    if (reinterpret_cast<PyObject *>(Py_TYPE(df.ptr())) != pd.attr("DataFrame").ptr()) return false;
    py::object index = df.attr("index");
    if (!truthy(df.attr("columns").attr("is_unique")) || !truthy(index.attr("is_unique"))) return false;
    n = py::len(index);
    return n > 0;
}

py::object series(const py::object &pd, const py::object &df, const char *name) {
    py::str key(name);
    const int has = PySequence_Contains(df.attr("columns").ptr(), key.ptr());
    if (has < 0) throw py::error_already_set();
    if (has == 0) return py::none();
    py::object s = df[key];
    if (reinterpret_cast<PyObject *>(Py_TYPE(s.ptr())) != pd.attr("Series").ptr()) return py::none();
    return s;
}

bool float64(const py::object &s, std::size_t n, View<double> &v) { return !s.is_none() && numeric(s, 'f', n, v); }

bool int64(const py::object &s, std::size_t n, View<int64_t> &v) { return !s.is_none() && numeric(s, 'i', n, v); }

bool dates(const py::object &s, std::size_t n, View<int64_t> &v, int64_t &per_day) {
    py::dtype d;
    if (s.is_none() || !numeric(s, 'M', n, v, &d)) return false;
    const std::string unit = py::str(d);
    if (unit == "datetime64[s]") per_day = 86400LL;
    else if (unit == "datetime64[ms]") per_day = 86400LL * 1000;
    else if (unit == "datetime64[us]") per_day = 86400LL * 1000000;
    else if (unit == "datetime64[ns]") per_day = 86400LL * 1000000000;
    else return false;
    return true;
}

bool name_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out) {
    return !s.is_none() &&
           text_bits(pd, s, n, out, [](const auto *p, std::size_t len) { return limits::name_bits(p, len); });
}

bool code_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out) {
    return !s.is_none() &&
           text_bits(pd, s, n, out, [](const auto *p, std::size_t len) { return limits::code_bits(p, len); });
}

py::array_t<double> float_array(std::size_t n) { return py::array_t<double>(static_cast<py::ssize_t>(n)); }

py::array_t<int64_t> int_array(std::size_t n) { return py::array_t<int64_t>(static_cast<py::ssize_t>(n)); }

}  // namespace columns
}  // namespace market
