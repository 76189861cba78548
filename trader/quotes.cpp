// Terminal market data: the quote table of full ticks, and history downloads.
#include "trader.hpp"

namespace trader {

namespace {

// Tick field -> heading, in rename order.
const char *const kRename[][2] = {
    {"index", "股票代码"},
    {"timetag", "时间"},
    {"lastPrice", "收盘价"},
    {"open", "开盘价"},
    {"high", "最高价"},
    {"low", "最低价"},
    {"lastClose", "前收盘价"},
    {"amount", "成交额"},
    {"volume", "成交量"},
    {"pvolume", "原始成交总量"},
    {"settlementPrice", "今结算"},
    {"lastSettlementPrice", "前结算"},
    {"askPrice", "五档卖价"},
    {"bidPrice", "五档买价"},
    {"askVol", "五档卖量"},
    {"bidVol", "五档买量"},
};

const char *const kColumns[] = {"股票代码", "时间",   "收盘价",   "开盘价",   "最高价",   "最低价",  "前收盘价",
                                "成交额",   "成交量", "五档卖价", "五档买价", "五档卖量", "五档买量"};

py::object get_quote_impl(nv::Call &c) {
    py::object get_full_tick = c.g("xtdata").attr("get_full_tick");
    py::object quote_dict = get_full_tick(py::arg("code_list") = c.a[1]);
    if (!truthy(quote_dict)) return c.g("pd").attr("DataFrame")();

    py::object df = c.g("pd").attr("DataFrame")(quote_dict);
    df = df.attr("T");
    // Not in place: newer pandas deprecates inplace=, and df is ours alone.
    df = df.attr("reset_index")();
    py::dict rename_dict;
    for (const auto &r : kRename) rename_dict[py::str(r[0])] = py::str(r[1]);
    df = df.attr("rename")(py::arg("columns") = rename_dict);
    py::list cols;
    for (const char *col : kColumns) cols.append(py::str(col));
    df = df[cols];

    // Best bid price x best bid volume x 100; element 0 taken as x[0] would take it.
    py::object first = py::module_::import("operator").attr("itemgetter")(0);
    py::object bid_price = df[py::str("五档买价")].attr("apply")(first);
    py::object bid_vol = df[py::str("五档买量")].attr("apply")(first);
    nv::set_item(df, py::str("买一金额"), bid_price * bid_vol * py::int_(100));
    return df;
}

// A time of None is passed as "", the SDK's own default: the SDK refuses None.
py::object sdk_time(py::handle t) { return t.is_none() ? py::str("") : py::reinterpret_borrow<py::object>(t); }

py::object download_history_data_impl(nv::Call &c) {
    py::object download = c.g("xtdata").attr("download_history_data");
    download(py::arg("stock_code") = c.a[1], py::arg("period") = c.a[2], py::arg("start_time") = sdk_time(c.a[3]),
             py::arg("end_time") = sdk_time(c.a[4]));
    return py::none();
}

}  // namespace

const nv::MethodDef get_quote_def = {"get_quote", {"self", "stock_lst"}, nullptr, get_quote_impl};
const nv::MethodDef download_history_data_def = {
    "download_history_data", {"self", "stock_code", "period", "start_time", "end_time"}, nullptr,
    download_history_data_impl};

}  // namespace trader
