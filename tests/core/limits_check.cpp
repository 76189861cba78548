// C entry point over the limit-price core, for core_check.py (ctypes).
#include "limits_core.hpp"

using namespace market::limits;

// Limit prices of n rows dated 2024-06-03 under the rules of cal_zdt_price
// (plus = 0) or cal_zdt_price_plus (plus = 1); name and code hold the rows'
// substring bits. 1 when every previous close was in range, else 0.
extern "C" NV_EXPORT int nv_limit_prices(std::size_t n, const uint8_t *name, const uint8_t *code,
                                         const double *prev, int plus, double *up, double *down) {
    const int64_t day = days_from_civil(2024, 6, 3);
    const Rules rules = plus ? rules_plus(1) : rules_basic(1);
    const Column<int64_t> date{reinterpret_cast<const char *>(&day), 0};
    const Column<double> prev_col{reinterpret_cast<const char *>(prev), sizeof(double)};
    return limit_prices(n, name, code, date, prev_col, rules, up, down) ? 1 : 0;
}
