// Limit prices, limit events and their per-class daily counts.
//
// Built without floating-point contraction (see CMakeLists.txt): the limit
// prices are exact only when x * ratio and x + 1e-07 round separately.
#include "limits_core.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

NV_FP_CONTRACT_OFF

namespace market {
namespace limits {

int64_t days_from_civil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

// How a magnitude goes to a whole number of cents.
enum class Mode { kHalfAway, kTowardZero, kAwayFromZero };

// y rounded to the cent on its magnitude, exactly: |y| = m * 2^-s with
// m < 2^53, so |y| * 100 = m * 100 / 2^s with m * 100 < 2^60.
NV_ALWAYS_INLINE double cents(double y, Mode mode) {
    if (!(std::fabs(y) < 0x1p52)) return y;  // NaN, +-inf, or whole already
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const int biased = static_cast<int>(bits >> 52 & 0x7ff);  // < 1075 here
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const uint64_t m = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
    const int s = biased == 0 ? 1074 : 1075 - biased;  // 1 <= s <= 1074
    const uint64_t num = m * 100;
    uint64_t k = 0, rest = num, half = uint64_t{1} << 63;  // s >= 64: k = 0, rest < half
    if (s < 64) {
        k = num >> s;
        rest = num & ((uint64_t{1} << s) - 1);
        half = uint64_t{1} << (s - 1);
    }
    if (mode == Mode::kHalfAway) k += rest >= half;
    else if (mode == Mode::kAwayFromZero) k += rest != 0;
    const double r = static_cast<double>(k) / 100.0;
    return bits >> 63 ? -r : r;
}

// The three roundings, inlined into the loop below: there x * ratio and the
// guard meet in one expression, which contraction would fuse.
NV_ALWAYS_INLINE double cent_half_up(double x) { return cents(x + 1e-07, Mode::kHalfAway); }

NV_ALWAYS_INLINE double cent_floor(double x) {
    const double y = x + 1e-07;
    return cents(y, std::signbit(y) ? Mode::kAwayFromZero : Mode::kTowardZero);
}

NV_ALWAYS_INLINE double cent_ceil(double x) {
    const double y = x - 1e-07;
    return cents(y, std::signbit(y) ? Mode::kTowardZero : Mode::kAwayFromZero);
}

}  // namespace

double round_cent(double x) { return cent_half_up(x); }
double floor_cent(double x) { return cent_floor(x); }
double ceil_cent(double x) { return cent_ceil(x); }

Rules rules_basic(int64_t per_day) {
    return {days_from_civil(2020, 8, 3) * per_day, days_from_civil(2026, 7, 6) * per_day,
            static_cast<uint8_t>(kCodebj | kCodeBJ)};
}

Rules rules_plus(int64_t per_day) {
    return {days_from_civil(2020, 8, 23) * per_day, days_from_civil(2026, 7, 6) * per_day, kCodebj};
}

Ratios ratios(uint8_t name, uint8_t code, int64_t date, const Rules &rules) {
    Ratios r{1.1, 0.9, false};
    if ((name & (kNameST | kNamest)) && date < rules.st_before) r = {1.05, 0.95, false};
    if ((code & (kCodeSh68 | kCodeSz30)) && date > rules.board_after) r = {1.2, 0.8, false};
    if (code & rules.bj_bits) r = {1.3, 0.7, true};
    return r;
}

namespace {

// The rounded limit prices of one row; false when p is out of range.
NV_ALWAYS_INLINE bool row_prices(uint8_t name, uint8_t code, int64_t date, double p, const Rules &rules, bool nan_ok,
                                 double &up, double &down) {
    if (std::isnan(p) ? !nan_ok : !(std::fabs(p) <= kMaxPrevClose)) return false;
    const Ratios r = ratios(name, code, date, rules);
    // Each product is rounded to a double before the rounding helpers add
    // or subtract 1e-07 (this file is built without contraction).
    const double x_up = p * r.up, x_down = p * r.down;
    up = r.beijing ? cent_floor(x_up) : cent_half_up(x_up);
    down = r.beijing ? cent_ceil(x_down) : cent_half_up(x_down);
    return true;
}

}  // namespace

bool limit_prices(std::size_t n, const uint8_t *name, const uint8_t *code, Column<int64_t> date,
                  Column<double> prev, const Rules &rules, double *up, double *down, bool nan_ok) {
    for (std::size_t i = 0; i < n; ++i)
        if (!row_prices(name[i], code[i], date[i], prev[i], rules, nan_ok, up[i], down[i])) return false;
    return true;
}

namespace {

NV_ALWAYS_INLINE uint16_t row_flags(double up, double down, double open, double high, double low, double close) {
    unsigned f = 0;
    auto set = [&f](Flag which, bool on) { f |= static_cast<unsigned>(on) << which; };
    set(kOneUp, low >= up);
    set(kOneDown, high <= down);
    set(kOpenUp, open >= up);
    set(kOpenDown, open <= down);
    set(kCloseUp, close >= up);
    set(kCloseDown, close <= down);
    set(kBlown, high == up && close < up);
    set(kTBoard, open >= up && close >= up && low < up);
    set(kOpenBlown, open >= up && close < up);
    set(kNonOneUp, open < up && close >= up);
    set(kNonOneBlown, open < up && high == up && close < up);
    return static_cast<uint16_t>(f);
}

}  // namespace

uint16_t flags(double up, double down, double open, double high, double low, double close) {
    return row_flags(up, down, open, high, low, close);
}

bool limit_table(const LimitInput &in, double *up, double *down, int count, int64_t *const *out, uint16_t *bits) {
    // Block by block: prices and flag bits row by row, then each flag column
    // of the block in turn, so that few memory streams are open at a time.
    constexpr std::size_t kBlock = 2048;
    uint16_t local[kBlock];
    for (std::size_t start = 0; start < in.n; start += kBlock) {
        const std::size_t m = std::min(kBlock, in.n - start);
        uint16_t *f = bits ? bits + start : local;
        for (std::size_t j = 0; j < m; ++j) {
            const std::size_t i = start + j;
            double u, d;
            if (!row_prices(in.name[i], in.code[i], in.date[i], in.prev[i], in.rules, in.nan_ok, u, d)) return false;
            up[i] = u;
            down[i] = d;
            f[j] = row_flags(u, d, in.open[i], in.high[i], in.low[i], in.close[i]);
        }
        for (int k = 0; k < count; ++k) {
            int64_t *o = out[k] + start;
            for (std::size_t j = 0; j < m; ++j) o[j] = f[j] >> k & 1;
        }
    }
    return true;
}

bool limit_table_holds(const LimitInput &in, Column<double> up, Column<double> down, int count,
                       const Column<int64_t> *flag_columns, uint16_t *bits) {
    // Row by row, every column compared as the row's values are made, so
    // that all columns stream through the caches side by side; differences
    // are gathered over a block of rows, so the loop has no branch on them.
    constexpr std::size_t kBlock = 2048;
    for (std::size_t start = 0; start < in.n; start += kBlock) {
        const std::size_t end = std::min(in.n, start + kBlock);
        uint64_t diff = 0;
        for (std::size_t i = start; i < end; ++i) {
            double u, d;
            if (!row_prices(in.name[i], in.code[i], in.date[i], in.prev[i], in.rules, in.nan_ok, u, d)) return false;
            const uint16_t f = row_flags(u, d, in.open[i], in.high[i], in.low[i], in.close[i]);
            if (bits) bits[i] = f;
            uint64_t u_bits, d_bits, u_held, d_held;
            const double u_col = up[i], d_col = down[i];
            std::memcpy(&u_bits, &u, 8);
            std::memcpy(&d_bits, &d, 8);
            std::memcpy(&u_held, &u_col, 8);
            std::memcpy(&d_held, &d_col, 8);
            diff |= (u_bits ^ u_held) | (d_bits ^ d_held);
            for (int k = 0; k < count; ++k) diff |= static_cast<uint64_t>(flag_columns[k][i]) ^ (f >> k & 1u);
        }
        if (diff != 0) return false;
    }
    return true;
}

unsigned class_bits(uint8_t name, uint8_t code) {
    const bool st = (name & (kNameST | kNamest)) != 0;
    const bool board = (code & (kCodeSz30 | kCodeSh68)) != 0;
    const bool bj = (code & kCodebj) != 0;
    unsigned b = 1u;
    if (!st) b |= 1u << 1;
    if (!st && !bj && !board) b |= 1u << 2;
    if (st) b |= 1u << 3;
    if (board) b |= 1u << 4;
    return b;
}

namespace {

// What decides a row's classes: ST name, ChiNext/STAR code, Beijing code.
unsigned pattern_of(uint8_t name, uint8_t code) {
    return static_cast<unsigned>((name & (kNameST | kNamest)) != 0) |
           static_cast<unsigned>((code & (kCodeSz30 | kCodeSh68)) != 0) << 1 |
           static_cast<unsigned>((code & kCodebj) != 0) << 2;
}
constexpr unsigned kPatterns = 8;

unsigned pattern_classes(unsigned p) {
    return class_bits(p & 1 ? kNameST : 0,
                      static_cast<uint8_t>((p & 2 ? kCodeSz30 : 0) | (p & 4 ? kCodebj : 0)));
}

}  // namespace

std::array<ClassCounts, kClassCount> class_counts(const StatsInput &in) {
    std::array<ClassCounts, kClassCount> out;
    // Row count and sums (wrapping like int64 sums) per date slot and class
    // pattern, made on first use; folded into the classes at the end.
    using Acc = std::array<uint64_t, kSumCount + 1>;
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<Acc> acc;
    std::vector<uint32_t> acc_of;  // slot * kPatterns + pattern -> index into acc
    std::vector<int64_t> slot_date;
    std::unordered_map<int64_t, std::size_t> slot_of;
    int64_t last_date = kNaT;
    std::size_t last_slot = 0;

    for (std::size_t i = 0; i < in.n; ++i) {
        if (dropped(in.name[i])) continue;
        const unsigned p = pattern_of(in.name[i], in.code[i]);
        std::array<int64_t, kSumCount> row;  // each flag read once
        if (in.flag_bits) {
            const unsigned f = in.flag_bits[i];
            for (int j = 0; j < kSumCount; ++j) row[j] = f >> kSumFlag[j] & 1u;
        } else {
            for (int j = 0; j < kSumCount; ++j) row[j] = in.sums[j][i];
        }
        if (row[kSumBlown] == 1) {
            const double drop = (in.close[i] - in.up[i]) / in.prev[i];
            const unsigned cls = pattern_classes(p);
            for (int k = 0; k < kClassCount; ++k)
                if (cls >> k & 1u) out[k].drops.push_back(drop);
        }
        const int64_t d = in.date[i];
        if (d == kNaT) continue;
        if (slot_date.empty() || d != last_date) {
            auto it = slot_of.find(d);
            if (it == slot_of.end()) {
                it = slot_of.emplace(d, slot_date.size()).first;
                slot_date.push_back(d);
                acc_of.resize(acc_of.size() + kPatterns, kNone);
            }
            last_date = d;
            last_slot = it->second;
        }
        uint32_t &a = acc_of[last_slot * kPatterns + p];
        if (a == kNone) {
            a = static_cast<uint32_t>(acc.size());
            acc.push_back(Acc{});
        }
        Acc &sums = acc[a];
        sums[0] += 1;
        for (int j = 0; j < kSumCount; ++j) sums[j + 1] += static_cast<uint64_t>(row[j]);
    }

    std::vector<std::size_t> order(slot_date.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return slot_date[a] < slot_date[b]; });
    for (int k = 0; k < kClassCount; ++k) {
        for (std::size_t s : order) {
            Acc total{};
            for (unsigned p = 0; p < kPatterns; ++p) {
                const uint32_t a = acc_of[s * kPatterns + p];
                if (a == kNone || !(pattern_classes(p) >> k & 1u)) continue;
                for (int j = 0; j <= kSumCount; ++j) total[j] += acc[a][j];
            }
            if (total[0] == 0) continue;
            DayCounts day{slot_date[s], {}};
            for (int j = 0; j < kSumCount; ++j) day.sums[j] = static_cast<int64_t>(total[j + 1]);
            out[k].days.push_back(day);
        }
    }
    return out;
}

namespace {

int64_t add(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t sub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

// num / den * 100 where den > 0, else 0.0 (int64 counts divide as doubles).
double rate(int64_t num, int64_t den) {
    return den > 0 ? static_cast<double>(num) / static_cast<double>(den) * 100.0 : 0.0;
}

}  // namespace

StatsTable stats_table(const std::array<ClassCounts, kClassCount> &counts,
                       const std::array<double, kClassCount> &mean_drop) {
    StatsTable t;
    for (int k = 0; k < kClassCount; ++k) {
        const double drop_pct = mean_drop[k] * 100.0;
        for (const DayCounts &day : counts[k].days) {
            const auto &s = day.sums;
            const int64_t touched = add(s[kSumBlown], s[kSumCloseUp]);
            const int64_t t_board = sub(sub(s[kSumOpenUp], s[kSumOneUp]), s[kSumOpenBlown]);
            const int64_t non_one_touched = add(s[kSumNonOneUp], s[kSumNonOneBlown]);
            const int64_t row[10] = {touched,        s[kSumCloseUp], s[kSumBlown],  s[kSumCloseDown],
                                     s[kSumOpenUp],  s[kSumOneUp],   t_board,       s[kSumOneDown],
                                     non_one_touched, s[kSumNonOneBlown]};
            t.date.push_back(day.date);
            t.klass.push_back(k);
            for (int c = 0; c < 10; ++c) t.counts[c].push_back(row[c]);
            t.rates[0].push_back(rate(s[kSumBlown], touched));
            t.rates[1].push_back(rate(s[kSumOpenBlown], s[kSumOpenUp]));
            t.rates[2].push_back(rate(s[kSumNonOneBlown], non_one_touched));
            t.rates[3].push_back(drop_pct);
        }
    }
    return t;
}

}  // namespace limits
}  // namespace market
