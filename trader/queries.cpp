// Account queries: money, positions, orders and deals of the session's account.
#include "trader.hpp"

namespace trader {

namespace {

// Heading, attribute of the SDK object.
const char *const kPositionFields[][2] = {
    {"证券代码", "stock_code"}, {"持仓数量", "volume"}, {"可用数量", "can_use_volume"},
    {"平均建仓成本", "open_price"}, {"市值", "market_value"},
};

const char *const kOrderFields[][2] = {
    {"证券代码", "stock_code"},   {"委托时间", "order_time"}, {"委托数量", "order_volume"},
    {"成交数量", "traded_volume"}, {"委托价格", "price"},     {"订单编号", "order_id"},
    {"委托状态", "order_status"}, {"委托类型", "order_type"},
};

const char *const kTradeFields[][2] = {
    {"证券代码", "stock_code"},    {"委托类型", "order_type"},       {"成交时间", "traded_time"},
    {"成交均价", "traded_price"},  {"成交数量", "traded_volume"},    {"成交金额", "traded_amount"},
    {"订单编号", "order_id"},      {"策略名称", "strategy_name"},
};

// self.xt_trader.<method>(self.account, *extra), attributes read in that order.
py::object ask_terminal(py::handle self, const char *method, py::object extra = py::object()) {
    py::object fn = py::object(self.attr("xt_trader")).attr(method);
    py::object account = self.attr("account");
    return extra ? fn(account, extra) : fn(account);
}

// One record per SDK object, keys in heading order, rows in the SDK's order.
template <size_t N>
py::list records(py::handle items, const char *const (&fields)[N][2]) {
    py::list out;
    for (py::handle item : items) {
        py::dict d;
        for (const auto &f : fields) d[py::str(f[0])] = item.attr(f[1]);
        out.append(d);
    }
    return out;
}

py::object query_asset_impl(nv::Call &c) {
    py::object asset = ask_terminal(c.a[0], "query_stock_asset");
    py::dict d;
    d[py::str("总资产")] = asset.attr("total_asset");
    d[py::str("可用资金")] = asset.attr("cash");
    d[py::str("冻结金额")] = asset.attr("frozen_cash");
    d[py::str("持仓市值")] = asset.attr("market_value");
    return d;
}

py::object quert_positions_impl(nv::Call &c) {
    py::object positions = ask_terminal(c.a[0], "query_stock_positions");
    if (py::len(positions) < 1) {
        c.print(py::str("当前无持仓信息"));
        return c.g("pd").attr("DataFrame")();
    }
    py::list rows = records(positions, kPositionFields);
    return c.g("pd").attr("DataFrame")(rows);
}

py::object query_orders_impl(nv::Call &c) {
    py::object orders = ask_terminal(c.a[0], "query_stock_orders", py::bool_(false));
    if (py::len(orders) == 0) {
        c.print(py::str("当前无委托信息"));
        return c.g("pd").attr("DataFrame")();
    }
    py::list orders_lst = records(orders, kOrderFields);
    py::object df_orders = c.g("pd").attr("DataFrame")(orders_lst);
    // Seconds since the epoch -> wall time at UTC+8, without a time zone.
    py::str col("委托时间");
    py::object when = c.g("pd").attr("to_datetime")(df_orders[col], py::arg("unit") = "s");
    py::object shift = c.g("pd").attr("Timedelta")(8, py::arg("unit") = "h");
    nv::set_item(df_orders, col, when + shift);
    return df_orders;
}

py::object query_deals_impl(nv::Call &c) {
    py::object deals = ask_terminal(c.a[0], "query_stock_trades");
    if (py::len(deals) == 0) {
        c.print(py::str("当前无成交信息"));
        return c.g("pd").attr("DataFrame")();
    }
    py::list deals_lst = records(deals, kTradeFields);
    return c.g("pd").attr("DataFrame")(deals_lst);
}

}  // namespace

const nv::MethodDef query_asset_def = {"query_asset", {"self"}, nullptr, query_asset_impl};
const nv::MethodDef quert_positions_def = {"quert_positions", {"self"}, nullptr, quert_positions_impl};
const nv::MethodDef query_orders_def = {"query_orders", {"self"}, nullptr, query_orders_impl};
const nv::MethodDef query_deals_def = {"query_deals", {"self"}, nullptr, query_deals_impl};

}  // namespace trader
