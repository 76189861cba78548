// Whole-market snapshot: list endpoint (primary host, fallback host), paging
// past the service's page cap, and the sixteen-column snapshot table.
#include "market.hpp"

#include <string>

namespace market {

namespace {

const char *const kListToken = "7e2d4f6a8c0b1e3d5f7a9c2e4b6d8f0a";
const char *const kListFields =
    "f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f12,f13,f14,f15,f16,f17,f18,f20,f21,f23,f24,f25,f22,f11,f62,f128,f136,f115,"
    "f152";
const char *const kPrimaryFs = "m:0+t:6,m:0+t:80,m:1+t:2,m:1+t:23,m:0+t:81+s:2048";
const char *const kFallbackFs = "m:1+t:2,m:1+t:23";

// Field -> heading, in selection order.
const char *const kRename[][2] = {
    {"f12", "股票代码"}, {"f14", "股票名称"}, {"f2", "收盘价"},   {"f15", "最高价"},    {"f16", "最低价"},
    {"f17", "开盘价"},   {"f18", "前收盘价"}, {"f3", "涨跌幅"},   {"f4", "涨跌额"},     {"f5", "成交量"},
    {"f6", "成交额"},    {"f7", "振幅"},      {"f8", "换手率"},   {"f10", "量比"},      {"f20", "总市值"},
    {"f21", "流通市值"}, {"f9", "动态市盈率"}, {"f23", "市净率"}, {"f11", "涨速"},
};

const char *const kColumns[] = {"交易日期", "股票代码", "股票名称", "收盘价", "最高价", "最低价",
                                "开盘价",   "前收盘价", "涨跌额",   "涨跌幅", "换手率", "成交量",
                                "成交额",   "总市值",   "流通市值", "涨速"};

// Query of a list request. The first request of a call: pn=1, pz=20000,
// po=1, fid=f3; the pages: code order.
std::string list_query(bool fallback, const std::string &pn, const std::string &pz, const char *po,
                       const char *fid, const std::string &ts) {
    std::string q = "/api/qt/clist/get?";
    if (fallback) q += "&";
    q += "pn=" + pn + "&pz=" + pz + "&po=" + po + "&np=1&ut=" + kListToken + "&fltt=2&invt=2";
    if (fallback) q += "&wbp2u=|0|0|0|web";
    q += std::string("&fid=") + fid + "&fs=" + (fallback ? kFallbackFs : kPrimaryFs) + "&fields=" + kListFields +
         "&_=" + ts;
    return q;
}

bool status_is_200(const py::object &response) {
    return PyObject_RichCompareBool(response.attr("status_code").ptr(), py::int_(200).ptr(), Py_EQ) == 1;
}

// All records of the market, page by page in code order from the host that
// answered; a code seen twice is kept once (first occurrence).
py::list fetch_pages(const nv::Call &c, const py::str &host, bool fallback, Py_ssize_t page_size,
                     const py::object &total, const std::string &ts, const py::dict &headers) {
    py::list records;
    py::set seen;
    const std::string pz = std::to_string(page_size);
    for (long pn = 1;; ++pn) {
        py::object url = host + py::str(list_query(fallback, std::to_string(pn), pz, "0", "f12", ts));
        py::object response = http_get(c, url, headers);
        response.attr("raise_for_status")();
        py::object data = response.attr("json")()[py::str("data")];
        if (data.is_none()) break;
        py::object diff = data.attr("get")("diff");
        if (diff.is_none() || py::len(diff) == 0) break;
        if (py::isinstance<py::dict>(diff)) diff = diff.attr("values")();
        Py_ssize_t added = 0;
        for (py::handle rec : diff) {
            py::object code = rec.attr("get")("f12");
            if (seen.contains(code)) continue;
            seen.add(code);
            records.append(rec);
            ++added;
        }
        if (added == 0) break;  // nothing new: the service is repeating itself
        if (PyObject_RichCompareBool(py::int_(py::len(records)).ptr(), total.ptr(), Py_GE) == 1) break;
    }
    return records;
}

py::object snapshot_impl(nv::Call &c) {
    py::object self = c.a[0];
    py::dict headers;
    headers["User-Agent"] = kUserAgent;
    py::object now = c.g("time").attr("time")();
    py::object timestamp13 = py::reinterpret_steal<py::object>(PyNumber_Long((now * py::int_(1000)).ptr()));
    if (!timestamp13) throw py::error_already_set();
    const std::string ts = py::str(timestamp13);

    py::str host = host_url(c, "NORVANE_LIST_HOST", "http://82.push2.eastmoney.com");
    bool fallback = false;
    py::object url = host + py::str(list_query(false, "1", "20000", "1", "f3", ts));
    py::object response = http_get(c, url, headers);
    if (!status_is_200(response)) {
        fallback = true;
        host = host_url(c, "NORVANE_LIST_FALLBACK_HOST", "http://7.push2.eastmoney.com");
        py::object url_2 = host + py::str(list_query(true, "1", "20000", "1", "f3", ts));
        response = http_get(c, url_2, headers);
    }
    py::object resp_json = response.attr("json")();
    py::object data = resp_json[py::str("data")];
    py::object diff = data[py::str("diff")];

    // The service caps a page at about 100 records: when the answer says the
    // market holds more, fetch it whole in code order.
    if (py::isinstance<py::dict>(data) && data.contains("total")) {
        py::object total = data[py::str("total")];
        const Py_ssize_t got = py::len(diff);
        if (got > 0 && PyNumber_Check(total.ptr()) &&
            PyObject_RichCompareBool(total.ptr(), py::int_(got).ptr(), Py_GT) == 1)
            diff = fetch_pages(c, host, fallback, got, total, ts, headers);
    }
    data = py::object();
    resp_json = py::object();

    py::object pd = c.g("pd");
    py::object df = pd.attr("DataFrame")(diff);
    diff = py::object();
    df = select_and_rename(df, kRename);
    nv::set_item(df, py::str("交易日期"), pd.attr("to_datetime")(c.g("time").attr("strftime")("%Y%m%d")));
    py::list columns;
    for (const char *col : kColumns) columns.append(col);
    df = df[columns];

    // Code mapping: in C++ unless a subclass or instance replaced the method.
    py::str code_col("股票代码");
    py::object codes = df[code_col];
    if (nv::is_own_method(self, "symbol_to_stock_code", symbol_to_stock_code_def)) {
        py::list mapped = map_stock_codes(codes.attr("tolist")());
        nv::set_item(df, code_col, pd.attr("Series")(mapped, py::arg("index") = codes.attr("index")));
    } else {
        nv::set_item(df, code_col, codes.attr("apply")(self.attr("symbol_to_stock_code")));
    }
    codes = py::object();

    py::object two = df[code_col].attr("str")[py::slice(0, 2, 1)];
    df = df[two.attr("__ne__")("bj")];
    two = py::object();
    df = df[df[py::str("最低价")].attr("__ne__")("-")];
    py::list numeric;
    for (size_t i = 3; i < sizeof(kColumns) / sizeof(kColumns[0]); ++i) numeric.append(kColumns[i]);
    py::object as_float = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyFloat_Type));
    nv::set_item(df, numeric, df[numeric].attr("astype")(as_float));
    py::str volume("成交量");
    nv::set_item(df, volume, py::object(df[volume]) * py::int_(100));
    df = df.attr("reset_index")(py::arg("drop") = true);
    return df;
}

}  // namespace

const nv::MethodDef snapshot_def = {
    "get_recent_all_stock_kline_data_from_eastmoney", {"self"}, nullptr, snapshot_impl};

}  // namespace market
