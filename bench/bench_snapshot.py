"""Snapshot fetch-and-build against the quote-service stand-in: time per call and where it goes.

    python bench/bench_snapshot.py [--repeat N]

Everything is measured in the same run on the same machine; the figures are
printed, not asserted. The baseline is the same steps done per row in Python
(the code mapping through a Python-level call per row).
"""
import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "standins"), os.path.join(ROOT, "tests")]

import pandas as pd  # noqa: E402
import requests  # noqa: E402

import norvane_market  # noqa: E402
from quote_service import QuoteService  # noqa: E402
from test_snapshot import table_steps  # noqa: E402


def best_time(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)  # best of N: the least disturbed run


class PerRowMapping(norvane_market.Norvane_functions):
    """The code mapping through a Python-level call per row (pandas apply)."""

    def symbol_to_stock_code(self, symbol):
        return norvane_market.Norvane_functions.symbol_to_stock_code(self, symbol)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()

    with QuoteService() as svc:
        os.environ.update(svc.env)
        fast = norvane_market.Norvane_functions.__new__(norvane_market.Norvane_functions)
        slow = PerRowMapping.__new__(PerRowMapping)
        print("python %s, pandas %s, %d stocks served" % (sys.version.split()[0], pd.__version__, len(svc.market.stocks)))

        for cap in (None, 100):
            svc.page_cap = cap
            svc.reset()
            rows = len(fast.get_recent_all_stock_kline_data_from_eastmoney())
            requests_per_call = len(svc.log)
            t_fast = best_time(fast.get_recent_all_stock_kline_data_from_eastmoney, args.repeat)
            t_slow = best_time(slow.get_recent_all_stock_kline_data_from_eastmoney, args.repeat)
            label = "one page" if cap is None else "pages of %d" % cap
            print("\n%s: %d requests per call, %d rows" % (label, requests_per_call, rows))
            print("  method call                      %8.1f ms" % (t_fast * 1e3))
            print("  same, per-row Python code mapping %7.1f ms  (x%.2f)" % (t_slow * 1e3, t_slow / t_fast))

        # where one call goes (one page, so the parts add up to a call)
        svc.page_cap = None
        svc.reset()
        fast.get_recent_all_stock_kline_data_from_eastmoney()
        url = svc.list_url + svc.log[0]["path"]
        t_request = best_time(lambda: requests.get(url).content, args.repeat)
        response = requests.get(url)
        t_json = best_time(response.json, args.repeat)
        records = response.json()["data"]["diff"]
        codes = pd.Series([r["f12"] for r in records])
        t_map_row = best_time(lambda: codes.apply(fast.symbol_to_stock_code), args.repeat)
        t_steps = best_time(lambda: table_steps(records, fast), args.repeat)
        t_call = best_time(fast.get_recent_all_stock_kline_data_from_eastmoney, args.repeat)
        print("\nwhere a one-page call goes:")
        print("  request (HTTP round trip, body)   %7.1f ms" % (t_request * 1e3))
        print("  JSON decoding                      %7.1f ms" % (t_json * 1e3))
        rest = t_call - t_request - t_json
        print("  table build and code mapping      %7.1f ms  (call minus the two above)" % (rest * 1e3))
        print("  code mapping per row in Python     %7.1f ms  (pandas apply, the baseline's share)" % (t_map_row * 1e3))
        print("  table steps in plain pandas        %7.1f ms  (baseline: build with per-row mapping)" % (t_steps * 1e3))
        print("  table build speed-up over baseline x%.2f" % (t_steps / rest if rest > 0 else float("nan")))


if __name__ == "__main__":
    main()
