// The daily store: the snapshot's columns, one Parquet file per trading date
// under <data dir>/daily/<year>/<YYYYMMDD>.parquet, each sorted by code and
// written whole or not at all. Plain files: DuckDB, polars, Spark or Dask read
// them as they lie.
#include "market.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace market {

namespace {

const char *const kDate = "交易日期";
const char *const kCode = "股票代码";
const char *const kName = "股票名称";

// The snapshot's columns in its order; the first eight are what the limit
// methods read, and a table to store must have them.
const char *const kColumns[] = {"交易日期", "股票代码", "股票名称", "收盘价", "最高价", "最低价",
                                "开盘价",   "前收盘价", "涨跌额",   "涨跌幅", "换手率", "成交量",
                                "成交额",   "总市值",   "流通市值", "涨速"};
constexpr size_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);
constexpr size_t kRequired = 8;

std::string text_of(const py::handle &v) { return py::str(v).cast<std::string>(); }

bool has_column(const py::object &df, const char *name) {
    const int has = PySequence_Contains(df.attr("columns").ptr(), py::str(name).ptr());
    if (has < 0) throw py::error_already_set();
    return has == 1;
}

[[noreturn]] void raise_value(const std::string &message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw py::error_already_set();
}

py::object store_dir(const nv::Call &c) {
    return c.g("os").attr("path").attr("join")(data_dir(c), "daily");
}

// ---- trading dates -------------------------------------------------------------

// True when the exchanges trade on `day` (a datetime.date): a weekday that the
// official holiday calendar does not mark as a holiday. A weekday beyond the
// calendar's years counts as a trading day, with a warning that says so.
bool is_trading_day(const py::object &calendar, const py::object &day) {
    if (day.attr("weekday")().cast<int>() >= 5) return false;
    try {
        return !nv::truthy(calendar.attr("is_holiday")(day));
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_NotImplementedError)) throw;
    }
    std::string version = "?";
    if (py::hasattr(calendar, "__version__")) version = text_of(calendar.attr("__version__"));
    const std::string text = "the holiday calendar (chinesecalendar " + version + ") does not cover " +
                             text_of(day.attr("isoformat")()) +
                             ": that weekday is taken as a trading day (a newer chinesecalendar covers newer years: "
                             "pip install -U chinesecalendar)";
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) throw py::error_already_set();
    return true;
}

// The last trading day on or before `day`: the day whose closes a snapshot
// taken on `day` shows.
py::object trading_day(const py::object &calendar, const py::object &timedelta, py::object day) {
    for (int back = 0; back < 31 && !is_trading_day(calendar, day); ++back) day = day - timedelta(1);
    return day;
}

// ---- the files' schema ------------------------------------------------------------

// table cast to the store's types: the date as date32, codes and names as
// string, every other column as float64; so days written by any pandas (str,
// object or Arrow text; int or float numbers) read back as one table.
// A table already of those types (every day the store wrote) is returned as
// it is. schemas, when given, keeps the schema made for each list of columns.
py::object store_types(const py::object &pa, const py::object &table, py::dict *schemas = nullptr) {
    py::tuple names(table.attr("column_names"));
    py::object schema;
    if (schemas && schemas->contains(names)) {
        schema = (*schemas)[names];
    } else {
        py::list fields;
        for (py::handle name : names) {
            const std::string col = text_of(name);
            py::object type = col == kDate ? pa.attr("date32")()
                              : (col == kCode || col == kName) ? pa.attr("string")()
                                                                : pa.attr("float64")();
            fields.append(pa.attr("field")(name, type));
        }
        schema = pa.attr("schema")(fields);
        if (schemas) (*schemas)[names] = schema;
    }
    if (nv::truthy(table.attr("schema").attr("equals")(schema))) return table;
    return table.attr("cast")(schema);
}

// ---- save ------------------------------------------------------------------------

py::object save_daily_impl(nv::Call &c) {
    py::object df = c.a[1];
    py::object pd = c.g("pd");
    if (PyObject_IsInstance(df.ptr(), pd.attr("DataFrame").ptr()) != 1) {
        PyErr_Format(PyExc_TypeError, "save_daily takes a pandas DataFrame, not %.200s", Py_TYPE(df.ptr())->tp_name);
        throw py::error_already_set();
    }
    std::string missing;
    for (size_t i = 0; i < kRequired; ++i)
        if (!has_column(df, kColumns[i])) missing += std::string(missing.empty() ? "" : ", ") + kColumns[i];
    if (!missing.empty())
        raise_value("save_daily needs the columns of the market snapshot that the limit methods read "
                    "(交易日期, 股票代码, 股票名称, 收盘价, 最高价, 最低价, 开盘价, 前收盘价); missing: " +
                    missing);
    if (py::len(df) == 0) return py::int_(0);

    py::list kept;
    for (const char *col : kColumns)
        if (has_column(df, col)) kept.append(col);
    py::object t = df[kept].attr("copy")();
    py::object dates = pd.attr("to_datetime")(t[py::str(kDate)]);
    py::object undated = dates.attr("isna")();
    if (nv::truthy(undated.attr("any")()))
        raise_value("save_daily: rows without 交易日期: " + text_of(undated.attr("sum")()) + " (the first at index " +
                    py::repr(undated.attr("idxmax")()).cast<std::string>() + "); nothing was saved");
    if (nv::truthy(t[py::str(kCode)].attr("isna")().attr("any")()))
        raise_value("save_daily: some rows have no 股票代码; nothing was saved");
    nv::set_item(t, py::str(kDate), dates.attr("dt").attr("normalize")());
    for (size_t i = 3; i < kColumnCount; ++i)
        if (has_column(t, kColumns[i]))
            nv::set_item(t, py::str(kColumns[i]), t[py::str(kColumns[i])].attr("astype")("float64"));
    nv::set_item(t, py::str(kCode), t[py::str(kCode)].attr("astype")(py::module_::import("builtins").attr("str")));
    py::list by;
    by.append(kDate);
    by.append(kCode);
    t = t.attr("sort_values")(by, py::arg("kind") = "mergesort").attr("reset_index")(py::arg("drop") = true);
    dates = t[py::str(kDate)];
    py::object fetch_days = dates.attr("drop_duplicates")();
    py::object starts = dates.attr("searchsorted")(fetch_days);

    // Each fetch date to the trading date it shows; when two fetches show the
    // same trading date, the later one wins. A stock twice on one date is refused.
    py::object calendar = py::module_::import("chinese_calendar");
    py::object timedelta = py::module_::import("datetime").attr("timedelta");
    struct Day {
        py::object day;           // the trading date
        Py_ssize_t begin, end;  // its rows in t
    };
    std::map<std::string, Day> days;  // by "YYYYMMDD"
    const Py_ssize_t n = py::len(t);
    py::object codes = t[py::str(kCode)];
    for (Py_ssize_t k = 0, count = py::len(fetch_days); k < count; ++k) {
        py::object fetched = fetch_days.attr("iloc")[py::int_(k)];
        const Py_ssize_t begin = py::int_(starts[py::int_(k)]);
        const Py_ssize_t end = k + 1 < count ? Py_ssize_t(py::int_(starts[py::int_(k + 1)])) : n;
        py::object dup = codes.attr("iloc")[py::slice(begin, end, 1)].attr("duplicated")();
        if (nv::truthy(dup.attr("any")()))
            raise_value("save_daily: the stock " +
                        py::repr(codes.attr("iloc")[py::slice(begin, end, 1)][dup].attr("iloc")[py::int_(0)])
                            .cast<std::string>() +
                        " has two rows on " + text_of(fetched.attr("strftime")("%Y-%m-%d")) + "; nothing was saved");
        py::object day = trading_day(calendar, timedelta, fetched.attr("date")());
        days[text_of(day.attr("strftime")("%Y%m%d"))] = Day{day, begin, end};
    }

    // The whole table goes to Arrow before any file is written, so a value
    // Parquet cannot hold leaves the store as it was.
    py::object pa = py::module_::import("pyarrow");
    py::object date32 = pa.attr("date32")();
    py::object table = pa.attr("Table").attr("from_pandas")(t, py::arg("preserve_index") = false);
    table = store_types(pa, table.attr("replace_schema_metadata")(py::none()));
    t = py::object();
    Py_ssize_t rows = 0;
    std::vector<std::pair<std::string, py::object>> tables;
    for (auto &entry : days) {
        const Day &d = entry.second;
        py::object part = table.attr("slice")(d.begin, d.end - d.begin);
        py::list one;
        one.append(d.day);
        py::object day_value = pa.attr("array")(one, py::arg("type") = date32)[py::int_(0)];
        part = part.attr("set_column")(0, kDate, pa.attr("repeat")(day_value, d.end - d.begin));
        rows += d.end - d.begin;
        tables.emplace_back(entry.first, part);
    }

    py::object os = c.g("os");
    py::object parquet = py::module_::import("pyarrow.parquet");
    py::object root = store_dir(c);
    for (auto &entry : tables) {
        py::object folder = os.attr("path").attr("join")(root, entry.first.substr(0, 4));
        py::object path = os.attr("path").attr("join")(folder, entry.first + ".parquet");
        try {
            os.attr("makedirs")(folder, py::arg("exist_ok") = true);
            write_atomically(c, path, false,
                             [&](const py::object &file) {
                                 // LZ4 decodes faster than the default Snappy at the same size; a
                                 // dictionary saves nothing on a day's distinct codes and prices.
                                 parquet.attr("write_table")(entry.second, file, py::arg("compression") = "lz4",
                                                             py::arg("use_dictionary") = false);
                             });
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_OSError)) throw;
            py::object err = e.value();
            py::object reason = err.attr("strerror");
            py::str msg = py::str("{}; the daily store cannot be written to {!r} (set NORVANE_DATA_DIR to a writable "
                                  "directory)")
                              .format(reason.is_none() ? py::str(err) : reason, root);
            py::object exc = py::reinterpret_borrow<py::object>(PyExc_OSError)(err.attr("errno"), msg, path);
            PyException_SetCause(exc.ptr(), err.inc_ref().ptr());
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exc.ptr())), exc.ptr());
            throw py::error_already_set();
        }
    }
    return py::int_(rows);
}

// ---- load ------------------------------------------------------------------------

// "YYYYMMDD" (also as an int), "YYYY-MM-DD", a date, a datetime or a Timestamp,
// as a date; None stays None.
py::object day_arg(const nv::Call &c, const py::object &value, const char *name) {
    if (value.is_none()) return value;
    py::object pd = c.g("pd");
    py::object ts;
    const bool whole = PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr());
    if (!PyBool_Check(value.ptr()) && !PyFloat_Check(value.ptr())) {  // a number of nanoseconds is no date
        try {
            ts = pd.attr("Timestamp")(whole ? py::str(value) : value);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
        }
    }
    if (!ts || nv::truthy(pd.attr("isna")(ts))) {
        PyErr_Format(PyExc_ValueError, "load_daily: %s=%R is not a date: give \"YYYYMMDD\", \"YYYY-MM-DD\", a date "
                                       "or a Timestamp", name, value.ptr());
        throw py::error_already_set();
    }
    return ts.attr("date")();
}

bool all_digits(const std::string &s) { return s.find_first_not_of("0123456789") == std::string::npos; }

// The dtypes the snapshot's columns have on this pandas: its date column is a
// Timestamp set on a table, its text columns what pandas makes of text.
py::object snapshot_like(const py::object &pd, py::object df) {
    py::dict probe_data;
    py::list one_text;
    one_text.append("x");
    probe_data["t"] = one_text;
    py::object probe = pd.attr("DataFrame")(probe_data);
    nv::set_item(probe, py::str("d"), pd.attr("to_datetime")("20260105"));
    for (const char *col : kColumns) {
        if (!has_column(df, col)) continue;
        py::object dtype = std::strcmp(col, kDate) == 0                                  ? probe["d"].attr("dtype")
                           : std::strcmp(col, kCode) == 0 || std::strcmp(col, kName) == 0 ? probe["t"].attr("dtype")
                                                                                           : py::object(py::str("float64"));
        py::object values = df[py::str(col)];
        if (!nv::equals(values.attr("dtype"), dtype)) nv::set_item(df, py::str(col), values.attr("astype")(dtype));
    }
    return df;
}

// Files read at once by load_daily.
constexpr int kReadThreads = 4;

py::object load_daily_impl(nv::Call &c) {
    py::object pd = c.g("pd"), os = c.g("os");
    py::object start = day_arg(c, c.a[1], "start"), end = day_arg(c, c.a[2], "end");
    py::object codes = c.a[3];
    py::list wanted;
    if (!codes.is_none()) {
        if (PyUnicode_Check(codes.ptr())) wanted.append(to_marked_code(codes));
        else
            for (py::handle code : codes) wanted.append(to_marked_code(code));
    }
    const std::string from = start.is_none() ? "00000000" : text_of(start.attr("strftime")("%Y%m%d"));
    const std::string to = end.is_none() ? "99999999" : text_of(end.attr("strftime")("%Y%m%d"));

    // The stored days in the range, in date order; anything else in the
    // folders (a temporary file a crash left behind) is not a stored day.
    py::object root = store_dir(c), join = os.attr("path").attr("join"), isdir = os.attr("path").attr("isdir");
    std::vector<std::pair<std::string, py::object>> files;
    if (nv::truthy(isdir(root))) {
        for (py::handle year : os.attr("listdir")(root)) {
            const std::string y = text_of(year);
            if (y.size() != 4 || !all_digits(y) || y < from.substr(0, 4) || y > to.substr(0, 4)) continue;
            py::object folder = join(root, year);
            if (!nv::truthy(isdir(folder))) continue;
            for (py::handle name : os.attr("listdir")(folder)) {
                const std::string f = text_of(name);
                if (f.size() != 16 || f.compare(8, 8, ".parquet") != 0 || !all_digits(f.substr(0, 8)) ||
                    f.compare(0, 4, y) != 0)
                    continue;
                const std::string day = f.substr(0, 8);
                if (day >= from && day <= to) files.emplace_back(day, join(folder, name));
            }
        }
    }
    if (files.empty()) return pd.attr("DataFrame")();
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    py::object pa = py::module_::import("pyarrow");
    py::object parquet = py::module_::import("pyarrow.parquet");
    py::object is_in = py::module_::import("pyarrow.compute").attr("is_in");
    py::object value_set = wanted.empty() ? py::none() : pa.attr("array")(wanted, py::arg("type") = pa.attr("string")());
    // The files are read by a pool of threads (pyarrow reads without the
    // GIL), in date order of their results; the first that fails is named.
    // Each file by itself, without read_table's dataset layer, its column chunks
    // read at once, closed at once so that another process can replace the day.
    // The threads run this with the GIL, which guards the schemas too.
    auto schemas = std::make_shared<py::dict>();
    py::cpp_function read_one([pa, parquet, is_in, value_set, schemas](const py::object &path) {
        py::object file = parquet.attr("ParquetFile")(path, py::arg("pre_buffer") = true);
        py::object table;
        try {
            table = file.attr("read")(py::arg("use_threads") = false);
        } catch (py::error_already_set &) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
        table = store_types(pa, table, schemas.get());
        if (!value_set.is_none())
            table = table.attr("filter")(is_in(table.attr("column")(kCode), py::arg("value_set") = value_set));
        return table;
    });
    py::object pool = py::module_::import("concurrent.futures")
                          .attr("ThreadPoolExecutor")(py::arg("max_workers") = kReadThreads);
    std::vector<py::object> pending;
    py::list tables;
    try {
        for (auto &file : files) pending.push_back(pool.attr("submit")(read_one, file.second));
        for (std::size_t i = 0; i < files.size(); ++i) {
            try {
                tables.append(pending[i].attr("result")());
            } catch (py::error_already_set &e) {
                if (!e.matches(PyExc_Exception)) throw;
                py::str msg = py::str("the stored day {!r} cannot be read: {}: {} (save that day again, or move the "
                                      "file away)")
                                  .format(files[i].second, py::type::handle_of(e.value()).attr("__name__"), e.value());
                py::object exc = py::reinterpret_borrow<py::object>(PyExc_OSError)(msg);
                PyException_SetCause(exc.ptr(), e.value().inc_ref().ptr());
                PyErr_SetObject(PyExc_OSError, exc.ptr());
                throw py::error_already_set();
            }
        }
    } catch (py::error_already_set &) {
        for (auto &f : pending) f.attr("cancel")();
        pool.attr("shutdown")(py::arg("wait") = true);
        throw;
    }
    pool.attr("shutdown")(py::arg("wait") = true);
    pending.clear();
    py::object all = pa.attr("concat_tables")(tables, py::arg("promote_options") = "default");
    tables = py::list();
    py::object df = all.attr("to_pandas")(py::arg("date_as_object") = false);
    all = py::object();
    py::list order;
    for (const char *col : kColumns)
        if (has_column(df, col)) order.append(col);
    return snapshot_like(pd, df[order]);
}

}  // namespace

const nv::MethodDef save_daily_def = {
    "save_daily", {"self", "df"},
    "Saves a table of daily bars in the daily store and returns the number of rows written.\n\n"
    "df: a table in the snapshot's form (at least 交易日期, 股票代码, 股票名称, 收盘价, 最高价, 最低价, 开盘价,\n"
    "前收盘价; the snapshot's other columns are kept where present, any other column is not stored).\n"
    "Each trading date goes to its own file, <data dir>/daily/<year>/<YYYYMMDD>.parquet, written whole\n"
    "or not at all; saving a date again replaces it. A snapshot fetched on a day without trading\n"
    "(a weekend, an exchange holiday) is stored under the trading day whose closes it shows.\n"
    "The data directory is NORVANE_DATA_DIR when set, else the user's data directory.\n\n"
    "Raises ValueError for missing columns, rows without a date or code, or a stock twice on one date\n"
    "(nothing is written then), and OSError naming the directory when it cannot be written.",
    save_daily_impl};

const nv::MethodDef load_daily_def = {
    "load_daily", {"self", "start", "end", "codes"},
    "The stored daily bars as one table, ordered by date then code, in the snapshot's dtypes.\n\n"
    "start, end: the first and last date to load (\"YYYYMMDD\", \"YYYY-MM-DD\", a date or a Timestamp);\n"
    "None: from the first or to the last stored day.\n"
    "codes: one code or a list of codes in any form (600000.SH, sh600000, 600000); None: every stock.\n\n"
    "Returns an empty table when nothing is stored in the range. Raises OSError naming the file when a\n"
    "stored day cannot be read (it is never skipped), ValueError for a date or code it cannot read.",
    load_daily_impl};

}  // namespace market
