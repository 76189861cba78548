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

// A column's values: the object that keeps them alive (a numpy array, or the
// Arrow chunks they lie in) and a view into them.
template <typename T>
struct View {
    py::object owner;
    limits::Column<T> col;
    bool arrow = false;  // read from Arrow storage (pandas ArrowDtype)
};

using nv::compare;
using nv::truthy;

// True when df is exactly a pandas DataFrame with rows, unique column labels
// and a unique index; n is then its row count.
bool plain_frame(const py::object &pd, const py::object &df, std::size_t &n);

// df[name] when the label is present and gives exactly a Series, else None.
py::object series(const py::object &pd, const py::object &df, const char *name);

// Native float64 / int64 values (numpy dtypes, not extension types); float64
// also from an Arrow double column (double[pyarrow]) without nulls, in place
// when it is one chunk.
bool float64(const py::object &pd, const py::object &s, std::size_t n, View<double> &v);
bool int64(const py::object &s, std::size_t n, View<int64_t> &v);

// tz-naive datetime64 in s, ms, us or ns; per_day is the count of units in a day.
bool dates(const py::object &s, std::size_t n, View<int64_t> &v, int64_t &per_day);

// Substring bits of a text column whose every value is a string; false on
// anything else (a missing value, bytes that are not UTF-8, other types).
// Object and python-storage string columns are read from their str objects;
// Arrow-backed ones (pandas' str/string dtype with pyarrow storage, ArrowDtype
// string and large_string) from the UTF-8 bytes and offsets of each chunk,
// through the Arrow C stream interface, with no Python object per row.
bool name_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out);
bool code_bits(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &out);

// Per-row ids of the values of such a text column: equal texts share an id,
// ids run from 0 to count - 1 in order of first appearance.
bool text_ids(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint32_t> &out,
              std::size_t &count);

// code_bits and text_ids of one column in a single read of its texts, the
// ids in 16 bits: ids is left empty (count 0) when there are more than 65,536
// distinct texts.
bool code_bits_ids(const py::object &pd, const py::object &s, std::size_t n, std::vector<uint8_t> &bits,
                   std::vector<uint16_t> &ids, std::size_t &count);

// The dtype of the limit prices pandas derives from the previous close `prev`
// (a product with a float, then an element-wise function returning floats):
// None for a numpy float64 column (float64 again); for an Arrow one, the dtype
// this pandas gives, or a null object when it is not one we can build.
py::object derived_price_dtype(const py::object &pd, const py::object &prev);

// The dtype of (close - up) / prev in pandas, for three float columns.
py::object quotient_dtype(const py::object &pd, const py::object &close, const py::object &up,
                          const py::object &prev);

// obj[key] = value for a column label (see nv::set_item).
inline void set_item(const py::object &obj, const char *key, const py::object &value) {
    nv::set_item(obj, py::str(key), value);
}

// New one-dimensional numpy arrays.
py::array_t<double> float_array(std::size_t n);
py::array_t<int64_t> int_array(std::size_t n);

}  // namespace columns
}  // namespace market
