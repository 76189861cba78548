// The day's stock list in the terminal's code form, written beside the module.
#include "market.hpp"

#include <unistd.h>

#include <atomic>
#include <string>

namespace market {

namespace {

std::atomic<unsigned long> temp_counter{0};

// Writes df to path through a temporary file in the same directory that then
// replaces the old file, so a failed write leaves the earlier file whole.
void write_csv_replacing(const nv::Call &c, const py::object &df, const py::object &path) {
    py::object os = c.g("os");
    py::object tmp = path + py::str("." + std::to_string(static_cast<long>(getpid())) + "." +
                                     std::to_string(++temp_counter) + ".tmp");
    try {
        df.attr("to_csv")(tmp, py::arg("mode") = "w", py::arg("encoding") = "utf-8", py::arg("index") = false);
        // An ordinary rewrite keeps the permissions of the file it overwrites.
        if (py::bool_(os.attr("path").attr("exists")(path))) {
            py::object mode = os.attr("stat")(path).attr("st_mode");
            os.attr("chmod")(tmp, mode & py::int_(07777));
        }
        os.attr("replace")(tmp, path);
    } catch (py::error_already_set &) {
        py::error_scope keep;  // the write's error is the one to report
        PyObject *r = PyObject_CallMethod(os.ptr(), "remove", "O", tmp.ptr());
        Py_XDECREF(r);
        PyErr_Clear();
        throw;
    }
}

py::object stocklist_impl(nv::Call &c) {
    py::object self = c.a[0];
    py::object df = self.attr("get_recent_all_stock_kline_data_from_eastmoney")();
    if (py::bool_(df.attr("empty"))) return py::none();
    py::str code_col("股票代码");
    py::object codes = df[code_col];
    nv::set_item(df, code_col,
                 c.g("pd").attr("Series")(map_terminal_codes(codes.attr("tolist")()), py::arg("index") = codes.attr("index")));
    codes = py::object();
    py::list cols;
    cols.append("交易日期");
    cols.append("股票代码");
    cols.append("股票名称");
    df = df[cols];
    py::object a_all_path = py::object(self.attr("file_full_dir")) + py::str("/A股列表.csv");
    write_csv_replacing(c, df, a_all_path);
    return df;
}

}  // namespace

const nv::MethodDef qmt_all_stocklist_def = {"qmt_all_stocklist", {"self"}, nullptr, stocklist_impl};

}  // namespace market
