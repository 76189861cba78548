// Limit-up streaks over many trading dates and the per-date counts built on
// them, over plain arrays. Nothing here knows Python; market/multiday.cpp
// feeds it the columns of a table.
#pragma once

#include "limits_core.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace market {
namespace streaks {

using limits::Column;
using limits::kNaT;

// The stock id of a row without a code: it keeps a streak of 0 and is
// nobody's previous row.
constexpr uint32_t kNoStock = UINT32_MAX;

// What the counts read of a row besides its stock and date.
enum RowBit : uint8_t {
    kLimitUp = 1,    // 收盘涨停 is 1 and the name does not start with "N" or "C"
    kCloseDown = 2,  // 收盘跌停 is 1, not a new listing
    kBlown = 4,      // 涨停炸板 is 1, not a new listing
};

struct Input {
    std::size_t n = 0;
    const uint32_t *stock = nullptr;  // per row: an id below `stocks`, or kNoStock
    const uint16_t *stock16 = nullptr;  // in place of stock where every row has an id below 2^16
    std::size_t stocks = 0;
    Column<int64_t> date;           // kNaT: no date
    const uint8_t *bits = nullptr;  // RowBit per row
    // Prices of the means over yesterday's limit-ups; not read when close.base is null.
    Column<double> close, prev, open;
};

// A mean as pandas' groupby mean takes it: the non-NaN values summed in row
// order with Kahan compensation, over their count; NaN without values.
class Mean {
  public:
    void add(double v);
    double value() const;

  private:
    double sum_ = 0, comp_ = 0;
    int64_t count_ = 0;
};

// The counts of one trading date.
struct Day {
    int64_t date = 0;
    std::size_t first_row = 0;          // its first row in the table
    std::vector<int64_t> height;        // height[k]: rows with 连板数 k >= 1 (height[0] unused)
    int64_t limit_down = 0, blown = 0;  // rows with kCloseDown, kBlown
    // Rows with 昨日连板数 >= 1: how many, how many closed above the previous
    // close, and the mean change and opening premium in percent; the mean
    // change of those with 昨日连板数 >= 2.
    int64_t yesterday_up = 0, red = 0;
    Mean change, premium, change_streak;

    int64_t at(std::size_t k) const { return k < height.size() ? height[k] : 0; }
};

struct Result {
    std::vector<Day> days;  // one per distinct date, ascending
    // Set when a stock has two rows on one date: the first such pair in
    // (date, row) order, as rows; days and per-row values are then unusable.
    bool duplicate = false;
    std::size_t first = 0, second = 0;
};

// 连板数 and 昨日连板数 of every row, into streak and yesterday when they are
// given, and the counts of every date. A stock's rows are taken in date
// order, rows of one date in table order (so each date's means add their
// values in table order, as pandas does). A table in which every stock's rows
// come with rising dates is read in one pass in place; any other order is
// first sorted by date (4 or 8 bytes a dated row).
Result run(const Input &in, int64_t *streak, int64_t *yesterday);

}  // namespace streaks
}  // namespace market
