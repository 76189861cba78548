// Limit prices and limit events of the day.
#include "market.hpp"

namespace market {

namespace {

const char *const kLimitDoc =
    "\n"
    "        计算股票当天的涨跌停价格。在计算涨跌停价格的时候，按照严格的四舍五入。\n"
    "        包含st股，但是不包含新股\n"
    "        涨跌停制度规则:\n"
    "            ---2020年8月3日\n"
    "            非ST股票 10%\n"
    "            ST股票 5%\n"
    "\n"
    "            ---2020年8月4日至今\n"
    "            普通非ST股票 10%\n"
    "            普通ST股票 5%\n"
    "\n"
    "            科创板（sh68） 20%\n"
    "            创业板（sz30） 20%\n"
    "            科创板和创业板即使ST，涨跌幅限制也是20%\n"
    "\n"
    "            北交所（bj） 30%\n"
    "\n"
    "        :param df: 必须得是日线数据。必须包含的字段：前收盘价，开盘价，最高价，最低价\n"
    "        :return:\n"
    "        ";

py::object not_yet(nv::Call &) {
    PyErr_SetString(PyExc_NotImplementedError, "not implemented yet");
    throw py::error_already_set();
}

}  // namespace

const nv::MethodDef cal_zdt_price_def = {"cal_zdt_price", {"self", "df"}, kLimitDoc, not_yet};
const nv::MethodDef cal_zdt_price_plus_def = {"cal_zdt_price_plus", {"self", "df"}, kLimitDoc, not_yet};

}  // namespace market
