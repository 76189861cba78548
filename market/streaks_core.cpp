// Limit-up streaks and the per-date counts built on them.
//
// Built without floating-point contraction (see CMakeLists.txt): the means
// must add and round their terms exactly as pandas' compensated sums do.
#include "streaks_core.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

NV_FP_CONTRACT_OFF

namespace market {
namespace streaks {

void Mean::add(double v) {
    if (std::isnan(v)) return;
    ++count_;
    const double y = v - comp_;
    const double t = sum_ + y;
    comp_ = t - sum_ - y;
    if (std::isnan(comp_)) comp_ = 0;  // an infinite value: keep the sum infinite, not NaN
    sum_ = t;
}

double Mean::value() const {
    return count_ > 0 ? sum_ / static_cast<double>(count_) : std::numeric_limits<double>::quiet_NaN();
}

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// Distinct dates as dense slots, numbered in order of first appearance
// (open addressing; NaT is never a key).
class DateSlots {
  public:
    // The slot of d, added when new.
    uint32_t add(int64_t d) {
        if (2 * (dates_.size() + 1) > keys_.size()) grow();
        std::size_t i = home(d);
        for (; vals_[i] != kNone; i = (i + 1) & (keys_.size() - 1))
            if (keys_[i] == d) return vals_[i];
        keys_[i] = d;
        vals_[i] = static_cast<uint32_t>(dates_.size());
        dates_.push_back(d);
        return vals_[i];
    }
    // The slot of a date that was added.
    uint32_t find(int64_t d) const {
        std::size_t i = home(d);
        while (vals_[i] == kNone || keys_[i] != d) i = (i + 1) & (keys_.size() - 1);
        return vals_[i];
    }
    const std::vector<int64_t> &dates() const { return dates_; }

  private:
    // A 64-bit finalizer: dates at midnight share their low bits.
    std::size_t home(int64_t d) const {
        uint64_t h = static_cast<uint64_t>(d);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ULL;
        return static_cast<std::size_t>(h ^ h >> 33) & (keys_.size() - 1);
    }
    void grow() {
        const std::size_t size = keys_.empty() ? 64 : 2 * keys_.size();
        keys_.assign(size, 0);
        vals_.assign(size, kNone);
        for (uint32_t s = 0; s < dates_.size(); ++s) {
            std::size_t i = home(dates_[s]);
            while (vals_[i] != kNone) i = (i + 1) & (size - 1);
            keys_[i] = dates_[s];
            vals_[i] = s;
        }
    }

    std::vector<int64_t> keys_;
    std::vector<uint32_t> vals_;
    std::vector<int64_t> dates_;
};

// The rank (position among the distinct dates, ascending) of each row's date,
// looked up with the last date remembered: rows of one date often follow
// each other.
class Ranks {
  public:
    Ranks(const DateSlots &slots, const std::vector<uint32_t> &rank_of_slot)
        : slots_(slots), rank_of_slot_(rank_of_slot) {}
    uint32_t operator()(int64_t d) {
        if (d != last_) {
            last_ = d;
            rank_ = rank_of_slot_[slots_.find(d)];
        }
        return rank_;
    }

  private:
    const DateSlots &slots_;
    const std::vector<uint32_t> &rank_of_slot_;
    int64_t last_ = kNaT;
    uint32_t rank_ = 0;
};

// A stock's latest row so far: its date's rank, 连板数 and row.
struct Latest {
    uint32_t rank = kNone;
    int64_t streak = 0;
    std::size_t row = 0;
};

// Takes rows one at a time, each after every row of its stock with an
// earlier date.
class Walk {
  public:
    Walk(const Input &in, std::vector<Day> &days, int64_t *streak, int64_t *yesterday)
        : in_(in), days_(days), streak_(streak), yesterday_(yesterday), latest_(in.stocks) {}

    // Row i, of the date with rank r. False, with the stock's latest row in
    // `conflict`, when the stock already has a row on this date or a later one.
    bool row(std::size_t i, uint32_t r) {
        const uint32_t id = in_.stock16 ? in_.stock16[i] : in_.stock[i];
        const uint8_t bits = in_.bits[i];
        int64_t s = 0, y = 0;
        if (id != kNoStock) {
            Latest &last = latest_[id];
            if (last.rank != kNone) {
                if (last.rank >= r) {
                    conflict = last.row;
                    return false;
                }
                if (bits & kLimitUp) s = last.streak + 1;
                if (last.rank + 1 == r) y = last.streak;
            } else if (bits & kLimitUp) {
                s = 1;
            }
            last = {r, s, i};
        }
        if (streak_) {
            streak_[i] = s;
            yesterday_[i] = y;
        }
        Day &day = days_[r];
        if (s > 0) {
            const auto k = static_cast<std::size_t>(s);
            if (k >= day.height.size()) day.height.resize(k + 1);
            ++day.height[k];
        }
        day.limit_down += bits >> 1 & 1;
        day.blown += bits >> 2 & 1;
        if (y > 0 && in_.close.base) {
            const double close = in_.close[i], prev = in_.prev[i], open = in_.open[i];
            const double change = (close / prev - 1.0) * 100.0;
            ++day.yesterday_up;
            day.red += close > prev;
            day.change.add(change);
            day.premium.add((open / prev - 1.0) * 100.0);
            if (y >= 2) day.change_streak.add(change);
        }
        return true;
    }

    void undated(std::size_t i) {
        if (streak_) streak_[i] = yesterday_[i] = 0;
    }

    std::size_t conflict = 0;

  private:
    const Input &in_;
    std::vector<Day> &days_;
    int64_t *streak_, *yesterday_;
    std::vector<Latest> latest_;
};

std::vector<Day> empty_days(const std::vector<Day> &days) {
    std::vector<Day> out(days.size());
    for (std::size_t r = 0; r < days.size(); ++r) {
        out[r].date = days[r].date;
        out[r].first_row = days[r].first_row;
    }
    return out;
}

// Rows in the order of their dates' ranks (table order within a date), then
// walked in that order; Index holds a row number.
template <typename Index>
void by_date(const Input &in, const DateSlots &slots, const std::vector<uint32_t> &rank_of_slot,
             const std::vector<std::size_t> &rows_of_slot, Result &res, int64_t *streak, int64_t *yesterday) {
    const std::size_t ranks = rank_of_slot.size();
    std::vector<std::size_t> start(ranks + 1, 0);
    for (std::size_t s = 0; s < ranks; ++s) start[rank_of_slot[s] + 1] = rows_of_slot[s];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<Index> order(start[ranks]);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    Ranks rank(slots, rank_of_slot);
    res.days = empty_days(res.days);
    Walk walk(in, res.days, streak, yesterday);
    for (std::size_t i = 0; i < in.n; ++i) {
        const int64_t d = in.date[i];
        if (d == kNaT) walk.undated(i);
        else order[next[rank(d)]++] = static_cast<Index>(i);
    }
    for (std::size_t r = 0; r < ranks; ++r) {
        for (std::size_t k = start[r]; k < start[r + 1]; ++k) {
            const std::size_t i = order[k];
            if (!walk.row(i, static_cast<uint32_t>(r))) {
                res.duplicate = true;
                res.first = walk.conflict;
                res.second = i;
                return;
            }
        }
    }
}

}  // namespace

Result run(const Input &in, int64_t *streak, int64_t *yesterday) {
    Result res;
    // The distinct dates, each with its first row and its row count.
    DateSlots slots;
    std::vector<std::size_t> first_row, rows_of_slot;
    int64_t last = kNaT;
    uint32_t slot = 0;
    for (std::size_t i = 0; i < in.n; ++i) {
        const int64_t d = in.date[i];
        if (d == kNaT) continue;
        if (d != last) {
            slot = slots.add(d);
            if (slot == first_row.size()) {
                first_row.push_back(i);
                rows_of_slot.push_back(0);
            }
            last = d;
        }
        ++rows_of_slot[slot];
    }
    const std::vector<int64_t> &dates = slots.dates();
    std::vector<uint32_t> by_rank(dates.size());
    std::iota(by_rank.begin(), by_rank.end(), 0u);
    std::sort(by_rank.begin(), by_rank.end(), [&](uint32_t a, uint32_t b) { return dates[a] < dates[b]; });
    std::vector<uint32_t> rank_of_slot(dates.size());
    res.days.resize(dates.size());
    for (uint32_t r = 0; r < by_rank.size(); ++r) {
        rank_of_slot[by_rank[r]] = r;
        res.days[r].date = dates[by_rank[r]];
        res.days[r].first_row = first_row[by_rank[r]];
    }

    // In table order while every stock's dates rise; else by date.
    {
        Walk walk(in, res.days, streak, yesterday);
        Ranks rank(slots, rank_of_slot);
        std::size_t i = 0;
        for (; i < in.n; ++i) {
            const int64_t d = in.date[i];
            if (d == kNaT) walk.undated(i);
            else if (!walk.row(i, rank(d))) break;
        }
        if (i == in.n) return res;
    }
    if (in.n <= UINT32_MAX) by_date<uint32_t>(in, slots, rank_of_slot, rows_of_slot, res, streak, yesterday);
    else by_date<std::size_t>(in, slots, rank_of_slot, rows_of_slot, res, streak, yesterday);
    return res;
}

}  // namespace streaks
}  // namespace market
