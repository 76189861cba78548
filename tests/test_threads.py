"""The limit methods and the statistics next to other Python threads."""
import decimal
import sys
import threading

import numpy as np
import pandas as pd
import pytest

import norvane_market as nm
import transcription as ref
from test_limits import assert_same_frame
from test_statistics import Offline

METHODS = ("cal_zdt_price", "cal_zdt_price_plus", "statistics_zdt_today")


@pytest.fixture
def often_switching():
    """Threads take turns every microsecond."""
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(old)


def flip_table(prev):
    """A Beijing and a main-board row whose previous closes are the array prev itself."""
    df = pd.DataFrame({"前收盘价": prev}, copy=False)
    df.insert(0, "交易日期", pd.Timestamp("2024-06-03"))
    df.insert(1, "股票代码", ["bj430047", "sz000001"])
    df.insert(2, "股票名称", ["北证样本", "平安银行"])
    for col, values in (("收盘价", [13.0, 11.0]), ("最高价", [13.0, 11.0]), ("最低价", [7.0, 9.0]),
                        ("开盘价", [10.0, 10.0])):
        df[col] = values
    return df


@pytest.mark.parametrize("method", ["cal_zdt_price", "cal_zdt_price_plus"])
def test_previous_close_flipped_by_another_thread(often_switching, method):
    # Another thread flips the first previous close between 10.0 and inf throughout. Every call
    # gives the limits of 10.0 or the pandas steps' error on inf, never anything else.
    prev = np.array([10.0, 10.0])
    df = flip_table(prev)
    assert np.shares_memory(prev, df["前收盘价"].to_numpy())
    funcs = nm.Norvane_functions.__new__(nm.Norvane_functions)
    stop = threading.Event()

    def flip():
        while not stop.is_set():
            # one value per pass: the other thread may take over at either
            for value in (np.inf, 10.0):
                prev[0] = value

    flipper = threading.Thread(target=flip)
    flipper.start()
    outcomes = set()
    try:
        for _ in range(400):
            try:
                getattr(funcs, method)(df)
            except decimal.InvalidOperation:
                outcomes.add("error")
                continue
            limits = tuple(map(tuple, df[["涨停价", "跌停价", "收盘涨停", "收盘跌停"]].to_numpy().tolist()))
            assert limits == ((13.0, 7.0, 1, 0), (11.0, 9.0, 1, 0))
            outcomes.add("limits")
    finally:
        stop.set()
        flipper.join()
    assert "limits" in outcomes


def test_separate_tables_in_four_threads(often_switching):
    # Each thread runs every method on tables of its own: exactly the single-threaded results.
    # (Compared in the main thread: pandas' assertions switch warning filters, which is not
    # thread-safe.)
    funcs = Offline()
    tables = [ref.random_table(seed, stocks=800) for seed in range(4)]
    expected = [{m: getattr(funcs, m)(t.copy()) for m in METHODS} for t in tables]
    results = [[] for _ in tables]

    def work(k):
        for _ in range(5):
            for m in METHODS:
                results[k].append((m, getattr(funcs, m)(tables[k].copy())))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, got in enumerate(results):
        assert len(got) == 5 * len(METHODS)
        for m, result in got:
            assert_same_frame(result, expected[k][m])
