// In-place access to a pandas table's columns for the limit fast paths, and
// the checks that decide whether a table is one they handle.
#pragma once

#include "limits_core.hpp"
#include "market.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

namespace market {
namespace columns {

// A column's values: the numpy array that holds them and a view into it.
template <typename T>
struct View {
    py::object owner;
    limits::Column<T> col;
};

using nv::compare;
using nv::truthy;

// True when df is exactly a pandas DataFrame with rows, unique column labels
// and a unique index; n is then its row count.
bool plain_frame(const py::object &pd, const py::object &df, std::size_t &n);

// df[name] when the label is present and gives exactly a Series, else None.
py::object series(const py::object &pd, const py::object &df, const char *name);

// Native float64 / int64 values (numpy dtypes, not extension types).
bool float64(const py::object &s, std::size_t n, View<double> &v);
bool int64(const py::object &s, std::size_t n, View<int64_t> &v);

// tz-naive datetime64 in s, ms, us or ns; per_day is the count of units in a day.
bool dates(const py::object &s, std::size_t n, View<int64_t> &v, int64_t &per_day);

// Substring bits of a text column (object or pandas string dtype) whose every
// value is exactly a str; false on anything else (a missing value included).
bool name_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out);
bool code_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out);

// obj[key] = value for a column label (see nv::set_item).
inline void set_item(const py::object &obj, const char *key, const py::object &value) {
    nv::set_item(obj, py::str(key), value);
}

// New one-dimensional numpy arrays.
py::array_t<double> float_array(std::size_t n);
py::array_t<int64_t> int_array(std::size_t n);

}  // namespace columns
}  // namespace market
