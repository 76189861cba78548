"""Limit prices and limit statistics: the module against the plain pandas steps.

Two tables: a 5,500-row market snapshot (the simulated market of standins/)
and a year of daily bars (5,000 stocks x 250 dates). For each method it prints
the best time of the module and of the pandas steps (tests/transcription.py)
measured in the same run, their ratio, and the peak extra memory of one call,
each measured in a fresh process: the rise of the resident set (VmHWM after the
call over VmRSS before it) and tracemalloc's peak (Python objects and numpy
buffers). Nothing is asserted.

    python bench/bench_limits.py [--only snapshot|year]
"""
import argparse
import ctypes
import datetime
import gc
import json
import os
import platform
import re
import subprocess
import sys
import time
import tracemalloc

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
for path in (os.path.join(ROOT, "tests"), os.path.join(ROOT, "standins")):
    sys.path.insert(0, path)

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import norvane_market as nm  # noqa: E402
import transcription as ref  # noqa: E402

METHODS = ("cal_zdt_price", "cal_zdt_price_plus", "statistics_zdt_today")


def snapshot_table(n=5500, date=datetime.date(2026, 7, 8)):
    """The simulated market as the snapshot table holds it (suspended stocks without prices)."""
    from market_sim import make_market

    rows = []
    for s in make_market(seed=20261212, n=n, date=date):
        px = [np.nan] * 4 if s.suspended else [s.last, s.high, s.low, s.open]
        rows.append([s.exch + s.code, s.name] + px + [s.prev_close, s.change, s.pct, s.turnover, s.volume * 100.0,
                                                      s.amount, float(s.total_mv), float(s.float_mv), s.speed])
    df = pd.DataFrame(rows, columns=ref.SNAPSHOT_COLUMNS[1:])
    df.insert(0, "交易日期", pd.Timestamp(date))
    return df


def year_table():
    dates = [str(d.date()) for d in pd.bdate_range("2025-07-01", periods=250)]
    return ref.random_table(2025, stocks=5000, dates=dates, panel=True)


TABLES = {"snapshot": snapshot_table, "year": year_table}


def impl(which, method):
    if which == "module":
        return getattr(nm.Norvane_functions.__new__(nm.Norvane_functions), method)
    return getattr(ref, method)


def best_time(f, table, runs):
    best = float("inf")
    for _ in range(runs):
        t = table.copy()
        gc.collect()
        start = time.perf_counter()
        f(t)
        best = min(best, time.perf_counter() - start)
    return best


def _status(field):
    with open("/proc/self/status") as fh:
        return int(re.search(field + r":\s+(\d+)", fh.read()).group(1)) * 1024


def peak_memory(table_name, which, method):
    """One call in this process: (rise of the resident set, tracemalloc peak) in bytes."""
    table = TABLES[table_name]()
    f = impl(which, method)
    f(table.copy().iloc[:50])  # imports and first-call set-up out of the measurement
    gc.collect()
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as fh:
        fh.write("5")
    before = _status("VmRSS")
    f(table)
    rss = _status("VmHWM") - before
    del table
    table = TABLES[table_name]()
    gc.collect()
    tracemalloc.start()
    f(table)
    traced = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return rss, traced


def in_child(table_name, which, method):
    out = subprocess.run([sys.executable, __file__, "--child", table_name, which, method],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def mb(x):
    return "%7.1f MB" % (x / 1e6)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", choices=sorted(TABLES))
    ap.add_argument("--child", nargs=3)
    args = ap.parse_args()
    if args.child:
        print(json.dumps(peak_memory(*args.child)))
        return
    print("CPython %s, pandas %s, numpy %s" % (platform.python_version(), pd.__version__, np.__version__))
    for name in [args.only] if args.only else list(TABLES):
        table = TABLES[name]()
        size = table.memory_usage(deep=True).sum()
        big = len(table) > 100000
        print("\n%s table: %d rows, %s (memory_usage deep)" % (name, len(table), mb(size).strip()))
        print("%-22s %10s %10s %8s   %-28s %-28s" % ("method", "module", "pandas", "ratio", "module peak extra (rss/traced)",
                                                    "pandas peak extra (rss/traced)"))
        for method in METHODS:
            mine = best_time(impl("module", method), table, 5)
            theirs = best_time(impl("pandas", method), table, 1 if big else 5)
            mem = {w: in_child(name, w, method) for w in ("module", "pandas")}
            print("%-22s %9.4fs %9.3fs %7.1fx   %s / %s (%.2f x table)   %s / %s" % (
                method, mine, theirs, theirs / mine, mb(mem["module"][0]), mb(mem["module"][1]),
                max(mem["module"]) / size, mb(mem["pandas"][0]), mb(mem["pandas"][1])))


if __name__ == "__main__":
    main()
