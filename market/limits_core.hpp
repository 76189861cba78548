// Limit prices, limit events and their per-class daily counts, over plain
// arrays. Nothing here knows Python; market/limits.cpp and
// market/statistics.cpp feed it the columns of a table.
#pragma once

#include "portable.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace market {
namespace limits {

// A column read in place: element i lies at base + i * stride bytes.
template <typename T>
struct Column {
    const char *base = nullptr;
    std::ptrdiff_t stride = sizeof(T);

    T operator[](std::size_t i) const {
        T v;
        std::memcpy(&v, base + static_cast<std::ptrdiff_t>(i) * stride, sizeof(T));
        return v;
    }
};

// Date values are integers in the column's unit; NaT is the smallest int64,
// so an undated row falls under the rules before every rule date.
constexpr int64_t kNaT = std::numeric_limits<int64_t>::min();

// Days from 1970-01-01 to the given civil date.
int64_t days_from_civil(int y, unsigned m, unsigned d);

// Largest |previous close| the fast paths take: its limit prices keep at
// most 15 digits, so a decimal context of 16 digits rounds them like we do.
constexpr double kMaxPrevClose = 1e12;

// Rounding to the cent, exact on the double y it rounds; each equals
// float(Decimal(y).quantize(Decimal("1.00"), rounding=...)) wherever that
// has no more digits than the context allows:
//   round_cent(x) = x + 1e-07 with halves away from zero (ROUND_HALF_UP),
//   floor_cent(x) = x + 1e-07 rounded down (ROUND_FLOOR),
//   ceil_cent(x)  = x - 1e-07 rounded up (ROUND_CEILING).
// Defined for every double: NaN and +-inf come back as they are, a value of
// 2^52 or more is already whole, and a result of zero keeps the sign of y.
double round_cent(double x);
double floor_cent(double x);
double ceil_cent(double x);

// ---- substring tests -------------------------------------------------------

// kNameLead: the name starts with "N" or "C" (the new-listing markers).
enum NameBit : uint8_t { kNameST = 1, kNamest = 2, kNameN = 4, kNameC = 8, kNameLead = 16 };
enum CodeBit : uint8_t { kCodeSh68 = 1, kCodeSz30 = 2, kCodebj = 4, kCodeBJ = 8 };

namespace detail {

// Word-at-a-time tests over code units of 1 or 2 bytes (little-endian).
template <typename Ch>
struct Lanes;
template <>
struct Lanes<uint8_t> {
    static constexpr uint64_t ones = 0x0101010101010101ULL, low = 0x7f7f7f7f7f7f7f7fULL,
                              high = 0x8080808080808080ULL;
};
template <>
struct Lanes<uint16_t> {
    static constexpr uint64_t ones = 0x0001000100010001ULL, low = 0x7fff7fff7fff7fffULL,
                              high = 0x8000800080008000ULL;
};

// The top bit of every lane of x that equals c.
template <typename Ch>
uint64_t lanes_equal(uint64_t x, uint32_t c) {
    using L = Lanes<Ch>;
    const uint64_t t = x ^ (L::ones * c);
    return ~(((t & L::low) + L::low) | t) & L::high;
}

// Up to 8 bytes of s as one word, zero-padded (little-endian), with loads of
// fixed size: two overlapping 4-byte loads cover 4 to 8 bytes.
template <typename Ch>
uint64_t word(const Ch *s, std::size_t n) {
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    const std::size_t bytes = n * sizeof(Ch);
    uint64_t x = 0;
    if (bytes == 8) {
        std::memcpy(&x, p, 8);
    } else if (bytes >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + bytes - 4, 4);
        x = lo | static_cast<uint64_t>(hi) << (8 * (bytes - 4));
    } else {
        for (std::size_t k = 0; k < bytes; ++k) x |= static_cast<uint64_t>(p[k]) << (8 * k);
    }
    return x;
}

constexpr bool kLittleEndian = NV_LITTLE_ENDIAN;

// False when no unit of s is one of a, b, c, d (a quick test for names
// without ASCII letters of interest).
template <typename Ch>
bool may_hold(const Ch *s, std::size_t n, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if constexpr (kLittleEndian && sizeof(Ch) <= 2) {
        constexpr std::size_t per_word = 8 / sizeof(Ch);
        for (std::size_t i = 0; i < n; i += per_word) {
            const uint64_t x = word(s + i, n - i < per_word ? n - i : per_word);
            if (lanes_equal<Ch>(x, a) | lanes_equal<Ch>(x, b) | lanes_equal<Ch>(x, c) | lanes_equal<Ch>(x, d))
                return true;
        }
        return false;
    }
    return true;
}

// False when every unit of s is past ASCII (a name of Chinese characters
// only): a quick test before may_hold. A byte of UTF-8 or Latin-1 text is
// an ASCII character exactly when it is below 0x80.
template <typename Ch>
bool has_ascii(const Ch *s, std::size_t n) {
    if constexpr (kLittleEndian && sizeof(Ch) <= 2) {
        using L = Lanes<Ch>;
        constexpr std::size_t per_word = 8 / sizeof(Ch);
        constexpr uint64_t non_ascii = L::ones * (sizeof(Ch) == 1 ? 0x80u : 0xFF80u);
        for (std::size_t i = 0; i < n; i += per_word) {
            const std::size_t k = n - i < per_word ? n - i : per_word;
            uint64_t x = word(s + i, k) & non_ascii;
            if (k < per_word) x |= ~uint64_t{0} << (8 * sizeof(Ch) * k);  // units past the end count as non-ASCII
            if (lanes_equal<Ch>(x, 0)) return true;
        }
        return false;
    }
    return true;
}

}  // namespace detail

// Which of "ST", "st", "N", "C" occur in a name (code units of any width),
// and whether it starts with "N" or "C".
template <typename Ch>
uint8_t name_bits(const Ch *s, std::size_t n) {
    if (!detail::has_ascii(s, n) || !detail::may_hold(s, n, 'S', 's', 'N', 'C')) return 0;
    uint8_t b = n > 0 && (s[0] == 'N' || s[0] == 'C') ? kNameLead : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t c = s[i];
        if (c == 'N') b |= kNameN;
        else if (c == 'C') b |= kNameC;
        else if (i + 1 < n && c == 'S' && s[i + 1] == 'T') b |= kNameST;
        else if (i + 1 < n && c == 's' && s[i + 1] == 't') b |= kNamest;
    }
    return b;
}

// ---- stock codes ------------------------------------------------------------

enum class Exchange : uint8_t { kNone, kSh, kSz, kBj };

namespace detail {

template <typename Ch>
bool six_digits(const Ch *s) {
    for (int i = 0; i < 6; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The exchange a two-letter mark names, in either case ("sz", "SZ", "Sz").
template <typename Ch>
Exchange mark(const Ch *s) {
    const uint32_t a = s[0] | 0x20u, b = s[1] | 0x20u;  // ASCII letters to lower case
    if (s[0] > 0x7f || s[1] > 0x7f) return Exchange::kNone;
    if (a == 's' && b == 'h') return Exchange::kSh;
    if (a == 's' && b == 'z') return Exchange::kSz;
    if (a == 'b' && b == 'j') return Exchange::kBj;
    return Exchange::kNone;
}

}  // namespace detail

// The exchange of a bare code by its leading digits, as symbol_to_stock_code
// marks it: 6 Shanghai, 0 and 3 Shenzhen, 4, 8 and 92 Beijing.
template <typename Ch>
Exchange bare_exchange(const Ch *digits) {
    switch (digits[0]) {
        case '6': return Exchange::kSh;
        case '0':
        case '3': return Exchange::kSz;
        case '4':
        case '8': return Exchange::kBj;
        case '9': return digits[1] == '2' ? Exchange::kBj : Exchange::kNone;
        default: return Exchange::kNone;
    }
}

// The exchange and six digits of a code in one of the forms users hold:
// marked "sz300750" or "SZ300750", terminal "300750.SZ" or "300750.sz", or
// bare "300750" (exchange by bare_exchange). kNone, digits untouched, for any
// other text.
template <typename Ch>
Exchange parse_code(const Ch *s, std::size_t n, const Ch *&digits) {
    Exchange e = Exchange::kNone;
    const Ch *d = s;
    if (n == 6 && detail::six_digits(s)) e = bare_exchange(s);
    else if (n == 8 && detail::six_digits(s + 2)) e = detail::mark(s), d = s + 2;
    else if (n == 9 && s[6] == '.' && detail::six_digits(s)) e = detail::mark(s + 7);
    if (e != Exchange::kNone) digits = d;
    return e;
}

// Which of "sh68", "sz30", "bj", "BJ" occur in a code. A code in a known form
// (parse_code) is read by its exchange and digits, as its lower-case marked
// form would be: a STAR code "sh68...", a ChiNext "sz30...", a Beijing "bj...".
template <typename Ch>
uint8_t code_bits(const Ch *s, std::size_t n) {
    uint8_t b = 0;
    const Ch *digits = nullptr;
    switch (parse_code(s, n, digits)) {
        case Exchange::kSh: return digits[0] == '6' && digits[1] == '8' ? kCodeSh68 : 0;
        case Exchange::kSz: return digits[0] == '3' && digits[1] == '0' ? kCodeSz30 : 0;
        case Exchange::kBj: return kCodebj;
        case Exchange::kNone: break;
    }
    if constexpr (detail::kLittleEndian && sizeof(Ch) == 1) {
        if (n <= 8) {  // the usual form, "sh600000": one word
            using detail::lanes_equal;
            const uint64_t x = detail::word(s, n);
            const uint64_t lower_s = lanes_equal<Ch>(x, 's');
            if (lanes_equal<Ch>(x, 'b') & lanes_equal<Ch>(x, 'j') >> 8) b |= kCodebj;
            if (lanes_equal<Ch>(x, 'B') & lanes_equal<Ch>(x, 'J') >> 8) b |= kCodeBJ;
            if (lower_s & lanes_equal<Ch>(x, 'h') >> 8 & lanes_equal<Ch>(x, '6') >> 16 & lanes_equal<Ch>(x, '8') >> 24)
                b |= kCodeSh68;
            if (lower_s & lanes_equal<Ch>(x, 'z') >> 8 & lanes_equal<Ch>(x, '3') >> 16 & lanes_equal<Ch>(x, '0') >> 24)
                b |= kCodeSz30;
            return b;
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const uint32_t c = s[i], d = s[i + 1];
        if (c == 'b' && d == 'j') b |= kCodebj;
        else if (c == 'B' && d == 'J') b |= kCodeBJ;
        else if (c == 's' && i + 3 < n) {
            if (d == 'h' && s[i + 2] == '6' && s[i + 3] == '8') b |= kCodeSh68;
            else if (d == 'z' && s[i + 2] == '3' && s[i + 3] == '0') b |= kCodeSz30;
        }
    }
    return b;
}

// ---- limit prices -----------------------------------------------------------

// Rule calendar of one limit-price method, in the date column's unit.
struct Rules {
    int64_t board_after;  // STAR/ChiNext 20 % for dates strictly after this
    int64_t st_before;    // ST 5 % unless dated on or after this (NaT keeps it)
    uint8_t bj_bits;      // code bits that mark a Beijing stock
};

// Rules of cal_zdt_price (board rule after 2020-08-03, "bj" or "BJ") and of
// cal_zdt_price_plus (after 2020-08-23, "bj" only), for a unit of
// `per_day` values a day.
Rules rules_basic(int64_t per_day);
Rules rules_plus(int64_t per_day);

// Limit-up and limit-down ratios of one row: ordinary 1.1/0.9, overwritten
// in turn by ST 1.05/0.95, STAR/ChiNext 1.2/0.8 and Beijing 1.3/0.7.
// Beijing limits round toward the previous close (floor_cent, ceil_cent),
// all others half up (round_cent).
struct Ratios {
    double up, down;
    bool beijing;
};
Ratios ratios(uint8_t name, uint8_t code, int64_t date, const Rules &rules);

// Rounded limit prices of n rows. Each previous close is read once, for the
// range check and the prices alike. False at the first one that is neither
// NaN (when nan_ok) nor within kMaxPrevClose (the rows before it are written).
bool limit_prices(std::size_t n, const uint8_t *name, const uint8_t *code, Column<int64_t> date,
                  Column<double> prev, const Rules &rules, double *up, double *down, bool nan_ok = true);

// ---- limit events -----------------------------------------------------------

// Event flags in the order the methods add them: the first six are
// cal_zdt_price's, all eleven cal_zdt_price_plus's.
enum Flag {
    kOneUp,        // 一字涨停: low >= up
    kOneDown,      // 一字跌停: high <= down
    kOpenUp,       // 开盘涨停: open >= up
    kOpenDown,     // 开盘跌停: open <= down
    kCloseUp,      // 收盘涨停: close >= up
    kCloseDown,    // 收盘跌停: close <= down
    kBlown,        // 涨停炸板: high == up, close < up
    kTBoard,       // T字板: open >= up, close >= up, low < up
    kOpenBlown,    // 一字炸板: open >= up, close < up
    kNonOneUp,     // 非一涨停: open < up, close >= up
    kNonOneBlown,  // 非一炸板: open < up, high == up, close < up
    kFlagCount
};
constexpr int kBasicFlags = 6;

// The flags of one row as bits (1 << Flag). A comparison with NaN is false.
uint16_t flags(double up, double down, double open, double high, double low, double close);

// The columns a limit-price method reads, and its rules.
struct LimitInput {
    std::size_t n;
    const uint8_t *name;
    const uint8_t *code;
    Column<int64_t> date;
    Column<double> prev, open, high, low, close;
    Rules rules;
    bool nan_ok;  // a NaN previous close gives NaN prices (else: false, as out of range)
};

// Limit prices and the first `count` flags of n rows in one pass: prices as
// limit_prices gives them into up and down, flag f as 0/1 into out[f] and,
// when bits is given, every row's flags as bits into bits[i]. False where
// limit_prices is.
bool limit_table(const LimitInput &in, double *up, double *down, int count, int64_t *const *out,
                 uint16_t *bits = nullptr);

// True when up, down and the first `count` flag columns already hold what
// limit_table would write (prices bit for bit), read in place; bits, when
// given, then holds every row's flags as limit_table gives them. False at
// the first difference, or where limit_table is false.
bool limit_table_holds(const LimitInput &in, Column<double> up, Column<double> down, int count,
                       const Column<int64_t> *flag_columns, uint16_t *bits = nullptr);

// ---- daily statistics -------------------------------------------------------

// Flag columns the statistics sum, in this order.
enum Sum { kSumCloseUp, kSumCloseDown, kSumBlown, kSumOpenUp, kSumOneUp, kSumOpenBlown, kSumOneDown,
           kSumNonOneUp, kSumNonOneBlown, kSumCount };

// The flag each sum counts.
constexpr Flag kSumFlag[kSumCount] = {kCloseUp, kCloseDown, kBlown,    kOpenUp,     kOneUp,
                                      kOpenBlown, kOneDown, kNonOneUp, kNonOneBlown};

// Stock classes, in output order: all, no ST, no ST and main boards only
// (no bj, sz30, sh68), ST only, ChiNext and STAR.
constexpr int kClassCount = 5;

// Class membership of a row that survived the name filter, as bits.
unsigned class_bits(uint8_t name, uint8_t code);

// Names holding "N" or "C" are left out of every class.
inline bool dropped(uint8_t name) { return (name & (kNameN | kNameC)) != 0; }

struct DayCounts {
    int64_t date;
    std::array<int64_t, kSumCount> sums;
};

struct ClassCounts {
    std::vector<DayCounts> days;  // one per distinct non-NaT date of the class, ascending
    std::vector<double> drops;    // (close - up) / prev of the rows whose 涨停炸板 is 1, in row order
};

// The summed flags come from the flag columns (sums) or, when flag_bits is
// set, from each row's flags as limit_table gives them as bits.
struct StatsInput {
    std::size_t n;
    const uint8_t *name;
    const uint8_t *code;
    Column<int64_t> date;
    Column<double> close, prev, up;
    std::array<Column<int64_t>, kSumCount> sums;
    const uint16_t *flag_bits = nullptr;
};

std::array<ClassCounts, kClassCount> class_counts(const StatsInput &in);

// The result table's columns, class by class, date by date.
struct StatsTable {
    std::vector<int64_t> date;
    std::vector<int> klass;
    // 触板, 涨停, 炸板, 跌停, 开盘涨停, 一字涨停, T字板, 一字跌停, 非一触板, 非一炸板
    std::array<std::vector<int64_t>, 10> counts;
    // 炸板率, 一字炸板率, 非一炸板率 (unrounded), 炸板均跌幅 (the class's mean drop in percent)
    std::array<std::vector<double>, 4> rates;
};

// Derived columns and rates from the counts; mean_drop[k] is the mean of
// counts[k].drops as pandas gives it.
StatsTable stats_table(const std::array<ClassCounts, kClassCount> &counts,
                       const std::array<double, kClassCount> &mean_drop);

}  // namespace limits
}  // namespace market
