// Limit prices and limit events of the day.
//
// Both methods round with the x + 1e-07 / "1.00" half-up rule, except that
// Beijing limits round toward the previous close (limit-up down, limit-down
// up, guarded by 1e-07), and give ST stocks the 5 % band unless dated on or
// after 2026-07-06. A table of plain columns runs through limits_core over
// the columns' buffers; any other input (missing names or codes, text dates,
// non-float prices, an empty table, prices the exact rounding does not cover,
// a decimal context the steps would raise under) runs the pandas steps, so
// its errors are pandas' and decimal's own.
#include "limits.hpp"

#include "columns.hpp"
#include "limits_core.hpp"

#include <cstring>

namespace market {

namespace {

using columns::compare;
using columns::truthy;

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

const char *const kName = "股票名称";
const char *const kCode = "股票代码";
const char *const kDate = "交易日期";
const char *const kPrev = "前收盘价";
const char *const kLow = "最低价";
const char *const kHigh = "最高价";
const char *const kOpen = "开盘价";
const char *const kClose = "收盘价";
const char *const kUp = "涨停价";
const char *const kDown = "跌停价";

// Flag columns in the order of limits::Flag.
const char *const kFlagNames[limits::kFlagCount] = {"一字涨停", "一字跌停", "开盘涨停", "开盘跌停",
                                                    "收盘涨停", "收盘跌停", "涨停炸板", "T字板",
                                                    "一字炸板", "非一涨停", "非一炸板"};

// Signals the rounding steps raise when trapped: Decimal(float) signals
// FloatOperation, quantize Inexact and Rounded; the others cannot arise for
// prices within kMaxPrevClose under the context checked below.
const char *const kStepSignals[] = {"FloatOperation", "Inexact", "Rounded", "Subnormal", "Underflow", "Clamped"};

// True when the exact rounding gives what Decimal's quantize would: the
// module's Decimal and rounding modes are decimal's own, and the current
// context traps none of the step signals and holds 16 digits or more.
bool decimal_as_expected(const nv::Call &c) {
    py::module_ decimal = py::module_::import("decimal");
    if (!c.g("Decimal").is(decimal.attr("Decimal"))) return false;
    for (const char *mode : {"ROUND_HALF_UP", "ROUND_FLOOR", "ROUND_CEILING"}) {
        py::object rounding = c.g(mode);
        if (!PyUnicode_CheckExact(rounding.ptr()) || !rounding.equal(decimal.attr(mode))) return false;
    }
    py::object ctx = decimal.attr("getcontext")();
    if (ctx.attr("prec").cast<long long>() < 16 || ctx.attr("Emax").cast<long long>() < 15 ||
        ctx.attr("Emin").cast<long long>() > -2)
        return false;
    py::object traps = ctx.attr("traps");
    for (const char *signal : kStepSignals)
        if (truthy(traps[decimal.attr(signal)])) return false;
    return true;
}

// ---- fast path --------------------------------------------------------------

// True when df already holds every column the method writes, as numpy
// float64 prices and int64 flags equal to what it would write (a second call
// on the same table): assigning them again would change no value, dtype or
// position, only cost fresh memory, so they are kept. bits as limit_table's.
bool holds_columns(const py::object &pd, const py::object &df, const limits::LimitInput &in, int count,
                   uint16_t *bits) {
    columns::View<double> up, down;
    if (!columns::float64(pd, columns::series(pd, df, kUp), in.n, up) || up.arrow ||
        !columns::float64(pd, columns::series(pd, df, kDown), in.n, down) || down.arrow)
        return false;
    std::vector<columns::View<int64_t>> flags(static_cast<std::size_t>(count));
    std::vector<limits::Column<int64_t>> cols;
    for (int f = 0; f < count; ++f) {
        if (!columns::int64(columns::series(pd, df, kFlagNames[f]), in.n, flags[f])) return false;
        cols.push_back(flags[f].col);
    }
    return limits::limit_table_holds(in, up.col, down.col, count, cols.data(), bits);
}

// Computes and assigns the columns when df is a table of plain columns;
// false, with df untouched, when it is not. run, when given, keeps the text
// bits and the flags as bits.
bool fast_limits(const nv::Call &c, py::object &df, bool plus, LimitRun *run = nullptr) {
    py::object pd = c.g("pd");
    std::size_t n = 0;
    if (!columns::plain_frame(pd, df, n) || !decimal_as_expected(c)) return false;

    std::vector<uint8_t> name, code;
    columns::View<int64_t> date;
    columns::View<double> prev, low, high, open, close;
    int64_t per_day = 0;
    if (!columns::dates(columns::series(pd, df, kDate), n, date, per_day) ||
        !columns::float64(pd, columns::series(pd, df, kPrev), n, prev) ||
        !columns::float64(pd, columns::series(pd, df, kLow), n, low) ||
        !columns::float64(pd, columns::series(pd, df, kHigh), n, high) ||
        !columns::float64(pd, columns::series(pd, df, kOpen), n, open) ||
        !columns::float64(pd, columns::series(pd, df, kClose), n, close))
        return false;
    py::object price_dtype = columns::derived_price_dtype(pd, columns::series(pd, df, kPrev));
    if (!price_dtype) return false;
    std::vector<uint16_t> stock;
    std::size_t stocks = 0;
    const py::object codes = columns::series(pd, df, kCode);
    if (!columns::name_bits(pd, columns::series(pd, df, kName), n, name) ||
        !(run && run->with_stocks ? columns::code_bits_ids(pd, codes, n, code, stock, stocks)
                                  : columns::code_bits(pd, codes, n, code)))
        return false;
    auto keep = [&](std::vector<uint16_t> &&flag_bits) {
        run->name = std::move(name);
        run->code = std::move(code);
        run->flags = std::move(flag_bits);
        run->stock = std::move(stock);
        run->stocks = stocks;
    };

    const limits::Rules rules = plus ? limits::rules_plus(per_day) : limits::rules_basic(per_day);
    const int count = plus ? limits::kFlagCount : limits::kBasicFlags;
    // A NaN previous close in an Arrow column takes the pandas steps.
    const limits::LimitInput in{n, name.data(), code.data(), date.col, prev.col, open.col, high.col, low.col,
                                close.col, rules, !prev.arrow};
    std::vector<uint16_t> flag_bits(run ? n : 0);
    if (price_dtype.is_none() && holds_columns(pd, df, in, count, run ? flag_bits.data() : nullptr)) {
        if (run) keep(std::move(flag_bits));
        return true;
    }
    py::array_t<double> up = columns::float_array(n), down = columns::float_array(n);
    std::vector<py::array_t<int64_t>> flags;
    std::vector<int64_t *> flag_data;
    for (int f = 0; f < count; ++f) {
        flags.push_back(columns::int_array(n));
        flag_data.push_back(flags.back().mutable_data());
    }
    // No Python runs from here to the assignments, so no other thread changes
    // the buffers between a row's range check and its prices.
    if (!limits::limit_table(in, up.mutable_data(), down.mutable_data(), count, flag_data.data(),
                             run ? flag_bits.data() : nullptr))
        return false;

    // Assigned in the steps' order, each as a Series on the table's index that
    // pandas may adopt without a copy; our reference goes once the table has it.
    py::object index = df.attr("index");
    py::object series_type = pd.attr("Series");
    auto put = [&](const char *column, py::object values, const py::object &dtype = py::none()) {
        columns::set_item(df, column, series_type(std::move(values), py::arg("index") = index,
                                                  py::arg("dtype") = dtype, py::arg("copy") = false));
    };
    put(kUp, std::move(up), price_dtype);
    put(kDown, std::move(down), price_dtype);
    for (int f = 0; f < count; ++f) put(kFlagNames[f], std::move(flags[f]));
    if (run) keep(std::move(flag_bits));
    return true;
}

// ---- pandas steps -----------------------------------------------------------

py::object contains(const py::object &s, const char *pattern) { return s.attr("str").attr("contains")(pattern); }

// A rounding function applied per element: float(Decimal(x <op> 1e-07)
// .quantize(Decimal("1.00"), rounding=<mode>)) through the module's Decimal
// and rounding mode; op is + for ROUND_HALF_UP and ROUND_FLOOR, - for
// ROUND_CEILING.
py::cpp_function cent_rounding(const nv::Call &c, const char *mode) {
    py::object decimal = c.g("Decimal");
    py::object rounding = c.g(mode);
    const bool minus = std::strcmp(mode, "ROUND_CEILING") == 0;
    return py::cpp_function([decimal, rounding, minus](py::object x) -> py::object {
        py::float_ guard(1e-07);
        PyObject *y = minus ? PyNumber_Subtract(x.ptr(), guard.ptr()) : PyNumber_Add(x.ptr(), guard.ptr());
        if (y == nullptr) throw py::error_already_set();
        py::object d = decimal(py::reinterpret_steal<py::object>(y));
        py::object quantum = decimal("1.00");
        py::object q = d.attr("quantize")(quantum, py::arg("rounding") = rounding);
        PyObject *f = PyNumber_Float(q.ptr());
        if (f == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(f);
    });
}

// One term of a flag's mask: df[column] <op> df[limit].
struct Term {
    const char *column;
    int op;
    const char *limit;
};

// Flag masks in the order of limits::Flag: the terms joined by & from the left.
const std::vector<Term> kFlagTerms[limits::kFlagCount] = {
    {{kLow, Py_GE, kUp}},
    {{kHigh, Py_LE, kDown}},
    {{kOpen, Py_GE, kUp}},
    {{kOpen, Py_LE, kDown}},
    {{kClose, Py_GE, kUp}},
    {{kClose, Py_LE, kDown}},
    {{kHigh, Py_EQ, kUp}, {kClose, Py_LT, kUp}},
    {{kOpen, Py_GE, kUp}, {kClose, Py_GE, kUp}, {kLow, Py_LT, kUp}},
    {{kOpen, Py_GE, kUp}, {kClose, Py_LT, kUp}},
    {{kOpen, Py_LT, kUp}, {kClose, Py_GE, kUp}},
    {{kOpen, Py_LT, kUp}, {kHigh, Py_EQ, kUp}, {kClose, Py_LT, kUp}},
};

py::object limit_steps(const nv::Call &c, py::object df, bool plus) {
    py::object pd = c.g("pd");
    auto col = [&df](const char *name) { return py::object(df[py::str(name)]); };
    auto set_col = [&df](const char *name, const py::object &value) { columns::set_item(df, name, value); };
    auto set_rows = [&df](const py::object &mask, const char *name, const py::object &value) {
        df.attr("loc")[py::make_tuple(mask, py::str(name))] = value;
    };
    auto times = [&col](double ratio) { return col(kPrev) * py::float_(ratio); };
    auto dates = [&]() { return plus ? pd.attr("to_datetime")(col(kDate)) : col(kDate); };

    py::object cond_st = contains(col(kName), "ST");
    cond_st = cond_st | contains(col(kName), "st");
    set_col(kUp, times(1.1));
    set_col(kDown, times(0.9));
    py::object st_dates = dates();
    py::object st_rule = cond_st & ~compare(st_dates, pd.attr("to_datetime")("2026-07-06"), Py_GE);
    set_rows(st_rule, kUp, times(1.05));
    set_rows(st_rule, kDown, times(0.95));
    py::object board_from = pd.attr("to_datetime")(plus ? "2020-08-23" : "2020-08-03");
    py::object new_rule_kcb = compare(dates(), board_from, Py_GT);
    const py::object codes = marked_codes(pd, col(kCode));  // the board of any code form
    new_rule_kcb = new_rule_kcb & contains(codes, "sh68");
    py::object new_rule_cyb = compare(dates(), board_from, Py_GT);
    new_rule_cyb = new_rule_cyb & contains(codes, "sz30");
    py::object cond_bj = contains(codes, "bj");
    if (!plus) cond_bj = cond_bj | contains(codes, "BJ");
    py::object value = times(1.2);
    set_rows(new_rule_kcb | new_rule_cyb, kUp, value);
    value = times(0.8);
    set_rows(new_rule_kcb | new_rule_cyb, kDown, value);
    set_rows(cond_bj, kUp, times(1.3));
    set_rows(cond_bj, kDown, times(0.7));
    // Beijing limits round toward the previous close, from the unrounded
    // products (a boolean selection is a copy).
    py::object bj_up = df.attr("loc")[py::make_tuple(cond_bj, py::str(kUp))];
    py::object bj_down = df.attr("loc")[py::make_tuple(cond_bj, py::str(kDown))];
    set_col(kUp, col(kUp).attr("apply")(cent_rounding(c, "ROUND_HALF_UP")));
    set_col(kDown, col(kDown).attr("apply")(cent_rounding(c, "ROUND_HALF_UP")));
    set_rows(cond_bj, kUp, bj_up.attr("apply")(cent_rounding(c, "ROUND_FLOOR")));
    set_rows(cond_bj, kDown, bj_down.attr("apply")(cent_rounding(c, "ROUND_CEILING")));

    const int count = plus ? limits::kFlagCount : limits::kBasicFlags;
    for (int f = 0; f < count; ++f) {
        set_col(kFlagNames[f], py::int_(0));
        py::object mask;
        for (const Term &t : kFlagTerms[f]) {
            py::object lhs = col(t.column);
            py::object term = compare(lhs, col(t.limit), t.op);
            mask = mask ? (mask & term) : term;
        }
        set_rows(mask, kFlagNames[f], py::int_(1));
    }
    return df;
}

py::object cal_zdt_price_impl(nv::Call &c) {
    py::object df = c.a[1];
    if (fast_limits(c, df, false)) return df;
    return limit_steps(c, df, false);
}

py::object cal_zdt_price_plus_impl(nv::Call &c) {
    py::object df = c.a[1];
    if (fast_limits(c, df, true)) return df;
    return limit_steps(c, df, true);
}

}  // namespace

py::object cal_zdt_price_plus(const nv::Call &c, py::object df, LimitRun &run) {
    const bool with_stocks = run.with_stocks;
    run = LimitRun{};
    run.with_stocks = with_stocks;
    if (fast_limits(c, df, true, &run)) return df;
    return limit_steps(c, df, true);
}

const nv::MethodDef cal_zdt_price_def = {"cal_zdt_price", {"self", "df"}, kLimitDoc, cal_zdt_price_impl};
const nv::MethodDef cal_zdt_price_plus_def = {"cal_zdt_price_plus", {"self", "df"}, kLimitDoc,
                                              cal_zdt_price_plus_impl};

}  // namespace market
