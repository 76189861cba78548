// norvane_market: method definitions and the helpers its method bodies share.
#pragma once

#include "nv.hpp"

namespace market {

extern const nv::MethodDef init_def;
extern const nv::MethodDef symbol_to_stock_code_def;
extern const nv::MethodDef get_quote_def;
extern const nv::MethodDef snapshot_def;
extern const nv::MethodDef cal_zdt_price_def;
extern const nv::MethodDef cal_zdt_price_plus_def;
extern const nv::MethodDef statistics_zdt_today_def;
extern const nv::MethodDef qmt_all_stocklist_def;

// Exchange-marked code of one bare code (raises UnboundLocalError for an
// unknown first character).
py::object symbol_to_stock_code(py::handle symbol);

// symbol_to_stock_code over a sequence of values: a new list.
py::list map_stock_codes(py::handle values);

// Terminal code form over a sequence of exchange-marked codes: a new list.
py::list map_terminal_codes(py::handle values);

// The one request form of the quote service: requests.get(url=, headers=),
// with timeout= only when NORVANE_HTTP_TIMEOUT is set.
py::object http_get(const nv::Call &c, const py::object &url, const py::dict &headers);

// Base URL of a quote-service host from its environment variable.
py::str host_url(const nv::Call &c, const char *env_name, const char *default_url);

extern const char *const kUserAgent;

// df[fields] renamed by a field -> heading table: the fields in table order.
template <size_t N>
py::object select_and_rename(const py::object &df, const char *const (&table)[N][2]) {
    py::list fields;
    py::dict rename_dict;
    for (const auto &f : table) {
        fields.append(f[0]);
        rename_dict[f[0]] = f[1];
    }
    py::object selected = df[fields];
    return selected.attr("rename")(py::arg("columns") = rename_dict);
}

}  // namespace market
