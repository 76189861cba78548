// The multi-day view: limit-up streaks (连板数), the ladder (连板梯队), the
// day's sentiment (promotion rates, yesterday's limit-ups today) and its chart.
//
// Each method runs self.cal_zdt_price_plus on the table (the class's own
// directly, reusing the name tests and flags it computed; an override through
// self), reads the codes, dates, flags and prices in place and leaves the rest
// to streaks_core: one pass, no Python object per row. Columns in other forms
// (codes with missing values or categories, text or zoned dates, other
// numbers) are first converted by pandas. Only the small result tables are
// built with pandas.
#include "columns.hpp"
#include "limits.hpp"
#include "streaks_core.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

namespace market {

namespace {

using columns::truthy;

const char *const kName = "股票名称";
const char *const kCode = "股票代码";
const char *const kDate = "交易日期";
const char *const kClose = "收盘价";
const char *const kPrev = "前收盘价";
const char *const kOpen = "开盘价";
const char *const kCloseUp = "收盘涨停";
const char *const kCloseDown = "收盘跌停";
const char *const kBlown = "涨停炸板";
const char *const kStreak = "连板数";
const char *const kYesterday = "昨日连板数";

// The stored history of daily bars, for a call without a table: every day of
// the daily store, through self.load_daily().
py::object stored_history(const nv::Call &c) { return c.a[0].attr("load_daily")(); }

// The table to work on: df, or the stored history when df is None or empty;
// None when there is neither.
py::object bars_or_history(const nv::Call &c, const char *method, const py::object &df) {
    if (!df.is_none()) {
        if (!py::isinstance(df, c.g("pd").attr("DataFrame")))
            throw py::type_error(std::string(method) + "(): df must be a pandas DataFrame of daily bars, not " +
                                 std::string(py::str(py::type::handle_of(df).attr("__name__"))));
        if (!truthy(df.attr("empty"))) return df;
    }
    py::object history = stored_history(c);
    if (history.is_none() || truthy(history.attr("empty"))) return py::none();
    return history;
}

// df[name], which must be one column.
py::object column(const py::object &df, const char *name) {
    py::object s = df[py::str(name)];
    if (py::isinstance(s, py::type::of(df)))
        throw py::value_error(std::string("the table has more than one column named \"") + name + "\"");
    return s;
}

// The table's rows as streaks_core reads them, and what keeps them alive.
struct Bars {
    std::size_t n = 0;
    py::object code, date;  // the columns as given
    std::vector<uint32_t> stock;
    std::vector<uint16_t> stock16;  // in place of stock, from the limit run
    std::size_t stocks = 0;
    columns::View<int64_t> dates;
    std::vector<uint8_t> bits;
    columns::View<double> close, prev, open;

    streaks::Input input() const {
        streaks::Input in;
        in.n = n;
        in.stock = stock.data();
        in.stock16 = stock16.empty() ? nullptr : stock16.data();
        in.stocks = stocks;
        in.date = dates.col;
        in.bits = bits.data();
        in.close = close.col;
        in.prev = prev.col;
        in.open = open.col;
        return in;
    }
};

// Stock ids from the code column: from the text in place, else pandas'
// factorize (a missing code gets no stock).
void read_stocks(const py::object &pd, Bars &b) {
    if (columns::text_ids(pd, b.code, b.n, b.stock, b.stocks)) return;
    py::tuple f = pd.attr("factorize")(b.code);
    auto codes = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(f[0]);
    if (!codes) throw py::error_already_set();
    b.stocks = py::len(f[1]);
    b.stock.resize(b.n);
    const int64_t *src = codes.data();
    for (std::size_t i = 0; i < b.n; ++i) b.stock[i] = src[i] < 0 ? streaks::kNoStock : static_cast<uint32_t>(src[i]);
}

// Dates as datetime64 values in place, else through pd.to_datetime (zoned
// dates in UTC).
void read_dates(const py::object &pd, Bars &b) {
    int64_t per_day = 0;
    if (columns::dates(b.date, b.n, b.dates, per_day)) return;
    py::object d = pd.attr("to_datetime")(b.date);
    if (!py::getattr(d.attr("dt"), "tz", py::none()).is_none()) d = d.attr("dt").attr("tz_convert")(py::none());
    d = d.attr("astype")("datetime64[ns]");
    if (!columns::dates(d, b.n, b.dates, per_day))
        throw py::value_error("the column \"交易日期\" does not convert to dates");
}

// A price column as float64 in place, else converted (missing values NaN).
columns::View<double> read_prices(const py::object &pd, const py::object &df, const char *name, std::size_t n) {
    py::object s = column(df, name);
    columns::View<double> v;
    if (columns::float64(pd, s, n, v)) return v;
    py::module_ np = py::module_::import("numpy");
    py::object values = s.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = np.attr("nan"));
    if (!columns::float64(pd, pd.attr("Series")(values, py::arg("copy") = false), n, v))
        throw py::value_error(std::string("the column \"") + name + "\" does not convert to float64");
    return v;
}

// Per-row 0/1 of `column == 1` (a flag), in place for int64 columns.
std::vector<uint8_t> read_flag(const py::object &df, const char *name, std::size_t n) {
    py::object s = column(df, name);
    std::vector<uint8_t> out(n);
    columns::View<int64_t> v;
    if (columns::int64(s, n, v)) {
        for (std::size_t i = 0; i < n; ++i) out[i] = v.col[i] == 1;
        return out;
    }
    py::object is_one = nv::compare(s, py::int_(1), Py_EQ);
    py::array_t<bool> mask = is_one.attr("to_numpy")(py::arg("dtype") = "bool", py::arg("na_value") = false);
    std::copy(mask.data(), mask.data() + n, out.begin());
    return out;
}

// Per-row 1 where the name starts with "N" or "C" (a missing name does not).
std::vector<uint8_t> read_new_listings(const py::object &pd, const py::object &df, std::size_t n) {
    py::object s = column(df, kName);
    std::vector<uint8_t> out;
    if (columns::name_bits(pd, s, n, out)) {
        for (uint8_t &b : out) b = (b & limits::kNameLead) != 0;
        return out;
    }
    py::object text = s.attr("astype")("object").attr("str");
    py::object lead = text.attr("startswith")("N", py::arg("na") = false) |
                      text.attr("startswith")("C", py::arg("na") = false);
    py::array_t<bool> mask = lead.attr("to_numpy")(py::arg("dtype") = "bool", py::arg("na_value") = false);
    out.assign(mask.data(), mask.data() + n);
    return out;
}

// Runs self.cal_zdt_price_plus(df=df) and reads what the multi-day pass
// needs from its result (prices only when `prices`); the class's own method
// gives the flags and the stock ids it read with the codes. The result table
// is returned in `table`.
Bars read_bars(const nv::Call &c, py::object df, bool prices, py::object &table) {
    py::object self = c.a[0];
    py::object pd = c.g("pd");
    LimitRun run;
    run.with_stocks = true;
    if (nv::is_own_method(self, "cal_zdt_price_plus", cal_zdt_price_plus_def)) table = cal_zdt_price_plus(c, df, run);
    else table = self.attr("cal_zdt_price_plus")(py::arg("df") = df);

    Bars b;
    b.n = py::len(table);
    b.code = column(table, kCode);
    b.date = column(table, kDate);
    if (!run.empty() && run.flags.size() == b.n) {
        // The row bits replace the name bits in their own buffer (no fresh memory).
        b.bits = std::move(run.name);
        for (std::size_t i = 0; i < b.n; ++i) {
            const unsigned f = run.flags[i];
            b.bits[i] = b.bits[i] & limits::kNameLead
                            ? 0
                            : static_cast<uint8_t>((f >> limits::kCloseUp & 1) * streaks::kLimitUp |
                                                   (f >> limits::kCloseDown & 1) * streaks::kCloseDown |
                                                   (f >> limits::kBlown & 1) * streaks::kBlown);
        }
        if (run.stock.size() == b.n) {
            b.stock16 = std::move(run.stock);
            b.stocks = run.stocks;
        }
        run = LimitRun{};
    } else {
        run = LimitRun{};
        b.bits.resize(b.n);
        const std::vector<uint8_t> lead = read_new_listings(pd, table, b.n);
        const std::vector<uint8_t> up = read_flag(table, kCloseUp, b.n), down = read_flag(table, kCloseDown, b.n),
                                   blown = read_flag(table, kBlown, b.n);
        for (std::size_t i = 0; i < b.n; ++i)
            if (!lead[i])
                b.bits[i] = static_cast<uint8_t>(up[i] * streaks::kLimitUp | down[i] * streaks::kCloseDown |
                                                 blown[i] * streaks::kBlown);
    }
    if (b.stock16.empty()) read_stocks(pd, b);
    read_dates(pd, b);
    if (prices) {
        b.close = read_prices(pd, table, kClose, b.n);
        b.prev = read_prices(pd, table, kPrev, b.n);
        b.open = read_prices(pd, table, kOpen, b.n);
    }
    return b;
}

// The pass, raising ValueError for a stock with two rows on one date.
streaks::Result run_streaks(const py::object &table, const Bars &b, int64_t *streak, int64_t *yesterday) {
    streaks::Result res = streaks::run(b.input(), streak, yesterday);
    if (!res.duplicate) return res;
    py::object code = b.code.attr("iloc")[py::int_(res.second)];
    std::string date = py::str(b.date.attr("iloc")[py::int_(res.second)]);
    const std::string midnight = " 00:00:00";
    if (date.size() > midnight.size() && date.compare(date.size() - midnight.size(), midnight.size(), midnight) == 0)
        date.resize(date.size() - midnight.size());
    py::object index = table.attr("index");
    py::str message = py::str(
        "stock {!r} has two rows dated {} (index labels {!r} and {!r}): keep one row per stock and date, for "
        "example df.drop_duplicates(subset=[\"股票代码\", \"交易日期\"])");
    throw py::value_error(py::str(message.attr("format")(code, date, index[py::int_(res.first)],
                                                         index[py::int_(res.second)])));
}

// The date column's values at the given rows, as a Series on 0..n-1.
py::object dates_at(const py::object &date, const std::vector<int64_t> &rows) {
    py::array_t<int64_t> pos(static_cast<py::ssize_t>(rows.size()));
    std::copy(rows.begin(), rows.end(), pos.mutable_data());
    return date.attr("take")(pos).attr("reset_index")(py::arg("drop") = true);
}

template <typename T>
py::array_t<T> array_of(const std::vector<T> &v) {
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

// A result table: the dates, then the columns in order; the float columns
// rounded to 2 places by pandas.
using Columns = std::vector<std::pair<const char *, py::object>>;

py::object result_table(const nv::Call &c, const py::object &dates, const Columns &int_columns,
                        const Columns &float_columns) {
    py::dict data, decimals;
    data[py::str(kDate)] = dates;
    for (const auto &col : int_columns) data[py::str(col.first)] = col.second;
    for (const auto &col : float_columns) {
        data[py::str(col.first)] = col.second;
        decimals[py::str(col.first)] = 2;
    }
    return c.g("pd").attr("DataFrame")(data).attr("round")(decimals);
}

// num / den * 100, NaN where den is 0 (a rate with no base).
double rate_or_nan(int64_t num, int64_t den) {
    return den > 0 ? static_cast<double>(num) / static_cast<double>(den) * 100.0
                   : std::numeric_limits<double>::quiet_NaN();
}

// ---- methods ------------------------------------------------------------------------

py::object cal_zdt_streak_impl(nv::Call &c) {
    py::object df = bars_or_history(c, "cal_zdt_streak", c.a[1]);
    if (df.is_none()) return df;
    py::object table;
    Bars b = read_bars(c, df, false, table);
    py::array_t<int64_t> streak = columns::int_array(b.n), yesterday = columns::int_array(b.n);
    run_streaks(table, b, streak.mutable_data(), yesterday.mutable_data());
    // As the limit columns: a Series on the table's index that pandas may adopt without a copy.
    py::object index = table.attr("index");
    py::object series_type = c.g("pd").attr("Series");
    auto put = [&](const char *name, py::array_t<int64_t> values) {
        columns::set_item(table, name, series_type(std::move(values), py::arg("index") = index, py::arg("copy") = false));
    };
    put(kStreak, std::move(streak));
    put(kYesterday, std::move(yesterday));
    return table;
}

py::object statistics_zdt_ladder_impl(nv::Call &c) {
    py::object df = bars_or_history(c, "statistics_zdt_ladder", c.a[1]);
    if (df.is_none()) return df;
    py::object table;
    Bars b = read_bars(c, df, false, table);
    const streaks::Result res = run_streaks(table, b, nullptr, nullptr);

    std::vector<int64_t> rows, height, count;
    std::vector<double> promotion;
    for (std::size_t r = 0; r < res.days.size(); ++r) {
        const streaks::Day &day = res.days[r];
        const streaks::Day *before = r > 0 ? &res.days[r - 1] : nullptr;
        const std::size_t top = std::max(day.height.size(), before ? before->height.size() + 1 : 0);
        for (std::size_t k = 1; k < top; ++k) {
            const int64_t here = day.at(k), base = before && k >= 2 ? before->at(k - 1) : 0;
            if (here == 0 && base == 0) continue;
            rows.push_back(static_cast<int64_t>(day.first_row));
            height.push_back(static_cast<int64_t>(k));
            count.push_back(here);
            promotion.push_back(k >= 2 ? rate_or_nan(here, base) : std::numeric_limits<double>::quiet_NaN());
        }
    }
    return result_table(c, dates_at(b.date, rows), {{kStreak, array_of(height)}, {"家数", array_of(count)}},
                        {{"晋级率", array_of(promotion)}});
}

py::object statistics_zdt_sentiment_impl(nv::Call &c) {
    py::object df = bars_or_history(c, "statistics_zdt_sentiment", c.a[1]);
    if (df.is_none()) return df;
    py::object table;
    Bars b = read_bars(c, df, true, table);
    const streaks::Result res = run_streaks(table, b, nullptr, nullptr);

    const std::size_t days = res.days.size();
    std::vector<int64_t> rows(days);
    std::array<std::vector<int64_t>, 6> counts;  // 涨停, 首板, 连板, 最高板, 跌停, 炸板
    std::array<std::vector<double>, 7> rates;     // in the result's order
    for (auto &v : counts) v.resize(days);
    for (auto &v : rates) v.resize(days);
    int64_t prev_first = 0, prev_tall = 0;  // the day before: 连板数 = 1, >= 2
    for (std::size_t r = 0; r < days; ++r) {
        const streaks::Day &day = res.days[r];
        int64_t up = 0, top = 0;
        for (std::size_t k = 1; k < day.height.size(); ++k) {
            up += day.height[k];
            if (day.height[k] > 0) top = static_cast<int64_t>(k);
        }
        const int64_t first = day.at(1), second = day.at(2), taller = up - first - second;
        rows[r] = static_cast<int64_t>(day.first_row);
        counts[0][r] = up;
        counts[1][r] = first;
        counts[2][r] = up - first;
        counts[3][r] = top;
        counts[4][r] = day.limit_down;
        counts[5][r] = day.blown;
        const int64_t touched = day.blown + up;
        rates[0][r] = touched > 0 ? static_cast<double>(day.blown) / static_cast<double>(touched) * 100.0 : 0.0;
        rates[1][r] = r > 0 ? rate_or_nan(second, prev_first) : std::numeric_limits<double>::quiet_NaN();
        rates[2][r] = r > 0 ? rate_or_nan(taller, prev_tall) : std::numeric_limits<double>::quiet_NaN();
        rates[3][r] = day.change.value();
        rates[4][r] = rate_or_nan(day.red, day.yesterday_up);
        rates[5][r] = day.premium.value();
        rates[6][r] = day.change_streak.value();
        prev_first = first;
        prev_tall = up - first;
    }
    const char *const count_names[6] = {"涨停", "首板", "连板", "最高板", "跌停", "炸板"};
    const char *const rate_names[7] = {"炸板率",           "首板晋级率",         "连板晋级率",          "昨日涨停今日涨幅",
                                       "昨日涨停今日红盘率", "昨日涨停今日开盘溢价", "昨日连板今日涨幅"};
    Columns ints, floats;
    for (int j = 0; j < 6; ++j) ints.emplace_back(count_names[j], array_of(counts[j]));
    for (int j = 0; j < 7; ++j) floats.emplace_back(rate_names[j], array_of(rates[j]));
    return result_table(c, dates_at(b.date, rows), ints, floats);
}

py::object plot_zdt_sentiment_impl(nv::Call &c) {
    py::object plot = py::module_::import("norvane.plot");
    return plot.attr("plot_sentiment")(c.a[1], py::arg("path") = c.a[2]);
}

const char *const kStreakDoc =
    "\n"
    "        连板数：每只股票连续涨停收盘的天数，及其前一交易日的连板数。\n"
    "        涨停：收盘涨停为1、日期不缺失、名称不以N或C开头；停牌日跳过，连板不中断。\n"
    "        :param df: 多日日线数据（任意日期、股票和行序），字段同cal_zdt_price_plus；\n"
    "                   不给或为空时用已存的历史数据，没有则返回None\n"
    "        :return: df本身，末尾加上int64列\"连板数\"和\"昨日连板数\"\n"
    "        ";

const char *const kLadderDoc =
    "\n"
    "        连板梯队：每个交易日每个连板高度的家数，及由前一交易日低一板的晋级率（%）。\n"
    "        :param df: 多日日线数据，同cal_zdt_streak\n"
    "        :return: 新表：交易日期、连板数、家数、晋级率\n"
    "        ";

const char *const kSentimentDoc =
    "\n"
    "        每日情绪：涨停、首板、连板、最高板、跌停、炸板、炸板率、首板晋级率、连板晋级率，\n"
    "        以及昨日涨停股今日的涨幅、红盘率、开盘溢价和昨日连板股今日的涨幅（%）。\n"
    "        :param df: 多日日线数据，同cal_zdt_streak\n"
    "        :return: 新表，每个交易日一行\n"
    "        ";

const char *const kPlotDoc =
    "\n"
    "        画出statistics_zdt_sentiment的情绪表：家数、比率、最高板与昨日涨停今日涨幅三栏。\n"
    "        需要matplotlib（pip install norvane[plot]）；没有中文字体时用英文标签。\n"
    "        :param df_sentiment: statistics_zdt_sentiment的结果\n"
    "        :param path: 给出时另存为PNG文件\n"
    "        :return: matplotlib.figure.Figure\n"
    "        ";

}  // namespace

const nv::MethodDef cal_zdt_streak_def = {"cal_zdt_streak", {"self", "df"}, kStreakDoc, cal_zdt_streak_impl};
const nv::MethodDef statistics_zdt_ladder_def = {"statistics_zdt_ladder", {"self", "df"}, kLadderDoc,
                                                 statistics_zdt_ladder_impl};
const nv::MethodDef statistics_zdt_sentiment_def = {"statistics_zdt_sentiment", {"self", "df"}, kSentimentDoc,
                                                    statistics_zdt_sentiment_impl};
const nv::MethodDef plot_zdt_sentiment_def = {"plot_zdt_sentiment", {"self", "df_sentiment", "path"}, kPlotDoc,
                                              plot_zdt_sentiment_impl};

}  // namespace market
