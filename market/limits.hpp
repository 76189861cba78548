// cal_zdt_price_plus for the statistics, which run it internally when the
// method is the class's own.
#pragma once

#include "market.hpp"

#include <cstdint>
#include <vector>

namespace market {

// What a fast-path run of cal_zdt_price_plus read and computed, for reuse
// over the same table: the substring bits of its names and codes, every
// row's limit flags as bits (1 << limits::Flag) and, when the caller asks
// with `with_stocks`, the stock ids of its codes as columns::code_bits_ids
// gives them (read with the code bits; none past 65,536 stocks). Empty after
// the pandas steps.
struct LimitRun {
    bool with_stocks = false;
    std::vector<uint8_t> name, code;
    std::vector<uint16_t> flags;
    std::vector<uint16_t> stock;
    std::size_t stocks = 0;

    bool empty() const { return flags.empty(); }
};

// Runs cal_zdt_price_plus(df) as the method does (same columns, result and
// errors) and fills run (all but with_stocks) when the fast path took the table.
py::object cal_zdt_price_plus(const nv::Call &c, py::object df, LimitRun &run);

}  // namespace market
