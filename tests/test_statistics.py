"""Daily limit statistics: statistics_zdt_today."""
import numpy as np
import pandas as pd
import pytest

import norvane_market as nm
import transcription as ref
from test_limits import ADDED, ODD_CODES, ODD_NAMES, PUBLISHED_BJ, assert_same_frame, bars

pytestmark = pytest.mark.filterwarnings("error")

COUNTS = ["触板", "涨停", "炸板", "跌停", "开盘涨停", "一字涨停", "T字板", "一字跌停", "非一触板", "非一炸板"]
RATES = ["炸板率", "一字炸板率", "非一炸板率", "炸板均跌幅"]
ALL, NO_ST, MAIN, ST_ONLY, GROWTH = "全部", "过滤ST", "过滤ST、创、科、北", "仅ST", "仅创业板、科创板"


class Offline(nm.Norvane_functions):
    """No constructor fetch; the snapshot fetch answers with `snapshot` and is counted."""

    def __init__(self, snapshot=None):
        self.snapshot = snapshot
        self.fetches = 0

    def get_recent_all_stock_kline_data_from_eastmoney(self):
        self.fetches += 1
        return self.snapshot


@pytest.fixture
def funcs():
    return Offline()


def by_class(result, column):
    return dict(zip(result["股票分类"], result[column]))


# Previous close 10.00: limit-up 11.00, limit-down 9.00.
TOUCH_UP = ("sz000001", "平安银行", 10.0, 10.2, 11.0, 10.1, 11.0)   # closed at the limit
BLOWN = ("sz000002", "万科", 10.0, 10.3, 11.0, 10.2, 10.45)        # touched, closed below
ONE_PRICE = ("sz000003", "国农", 10.0, 11.0, 11.0, 11.0, 11.0)     # at the limit all day
OPEN_BLOWN = ("sz000004", "深振业", 10.0, 11.0, 11.0, 10.5, 10.5)  # opened at it, closed below
QUIET = ("sz000005", "世纪星源", 10.0, 10.1, 10.2, 9.9, 10.0)


def test_result_columns_and_types(funcs):
    result = funcs.statistics_zdt_today(bars([TOUCH_UP, QUIET]))
    assert list(result.columns) == ["交易日期", "股票分类"] + COUNTS + RATES
    assert isinstance(result.index, pd.RangeIndex) and list(result.index) == [0, 1, 2]
    assert list(result["股票分类"]) == [ALL, NO_ST, MAIN]
    assert (result.dtypes[COUNTS] == "i8").all() and (result.dtypes[RATES] == "f8").all()


def test_three_touched_one_blown(funcs):
    second = ("sz000006", "深科技", 10.0, 10.5, 11.0, 10.4, 11.0)
    row = funcs.statistics_zdt_today(bars([TOUCH_UP, second, BLOWN])).iloc[0]
    assert (row["触板"], row["涨停"], row["炸板"], row["炸板率"]) == (3, 2, 1, 33.33)
    assert (row["非一触板"], row["非一炸板"], row["非一炸板率"]) == (3, 1, 33.33)


def test_two_opened_at_the_limit(funcs):
    row = funcs.statistics_zdt_today(bars([ONE_PRICE, OPEN_BLOWN])).iloc[0]
    assert (row["开盘涨停"], row["一字涨停"], row["T字板"], row["一字炸板率"]) == (2, 1, 0, 50.0)
    assert (row["触板"], row["炸板"], row["炸板率"]) == (2, 1, 50.0)


def test_mean_drop_of_blown_boards(funcs):
    result = funcs.statistics_zdt_today(bars([BLOWN, TOUCH_UP]))
    assert by_class(result, "炸板均跌幅") == {ALL: -5.5, NO_ST: -5.5, MAIN: -5.5}


def test_rates_are_float_zero_without_events(funcs):
    result = funcs.statistics_zdt_today(bars([QUIET, QUIET]))
    assert (result[RATES[:3]] == 0.0).all().all() and (result.dtypes[RATES] == "f8").all()
    assert result["炸板均跌幅"].isna().all()


def test_dates_ascending_and_one_mean_drop_per_class(funcs):
    later = [r + ("2024-06-04",) for r in (BLOWN, TOUCH_UP)]
    st_blown = ("sz000010", "ST深物", 10.0, 10.2, 10.5, 10.1, 10.3, "2024-06-03")
    result = funcs.statistics_zdt_today(bars(later + [QUIET + ("2024-06-03",), st_blown]))
    assert list(result["股票分类"]) == [ALL, ALL, NO_ST, NO_ST, MAIN, MAIN, ST_ONLY]
    assert list(result["交易日期"][:2]) == [pd.Timestamp("2024-06-03"), pd.Timestamp("2024-06-04")]
    # all: (-5.5 % + -2 %) / 2 over both dates
    assert list(result["炸板均跌幅"]) == [-3.75] * 2 + [-5.5] * 4 + [-2.0]


def test_class_membership(funcs):
    rows = [
        ("sh600000", "浦发银行", "main"),
        ("sh600001", "ST海润", "st"),
        ("sh600002", "海润st", "st"),
        ("sz300001", "*ST神雾", "growth st"),
        ("sh688001", "华兴源创", "growth"),
        ("bj430047", "诺思兰德", "bj"),
        ("sz000001", "N平安", "new"),
        ("sz000002", "万C科", "new"),
        ("sz300002", "特锐N德", "new"),
    ]
    # Every stock closes at its limit-up price (ratio 1.1, 1.05, 1.2 or 1.3 of 10.00).
    up = {"main": 11.0, "st": 10.5, "growth st": 12.0, "growth": 12.0, "bj": 13.0, "new": 11.0}
    table = bars([(c, n, 10.0, 10.1, up[k], 10.0, up[k]) for c, n, k in rows])
    result = funcs.statistics_zdt_today(table)
    assert by_class(result, "涨停") == {ALL: 6, NO_ST: 3, MAIN: 1, ST_ONLY: 3, GROWTH: 2}


def test_beijing_closes_at_published_limits_count(funcs):
    # Closes at the published limit-up, touches of it, and closes at the published limit-down.
    rows = [(code, "北证样本", prev, prev, up, prev, up) for code, prev, up, _ in PUBLISHED_BJ]
    rows += [(code, "北证样本", prev, prev, up, prev, prev) for code, prev, up, _ in PUBLISHED_BJ[:2]]
    rows += [(code, "北证样本", prev, prev, prev, down, down) for code, prev, _, down in PUBLISHED_BJ[:1]]
    result = funcs.statistics_zdt_today(bars(rows))
    assert list(result["股票分类"]) == [ALL, NO_ST]
    assert list(result.loc[0, ["触板", "涨停", "炸板", "跌停"]]) == [5, 3, 2, 1]


def test_no_st_stocks_no_st_row(funcs):
    result = funcs.statistics_zdt_today(bars([TOUCH_UP, ("sz300750", "宁德时代", 100.0, 101, 102, 99, 101)]))
    assert list(result["股票分类"]) == [ALL, NO_ST, MAIN, GROWTH]


# ---- the table, the fetch and the methods called through self ---------------------------------

def test_given_table_gets_the_limit_columns_only(funcs):
    table = bars([TOUCH_UP, BLOWN, QUIET])
    before = table.copy()
    funcs.statistics_zdt_today(table)
    assert funcs.fetches == 0
    assert list(table.columns) == list(before.columns) + ADDED["cal_zdt_price_plus"]
    assert_same_frame(table, ref.cal_zdt_price_plus(before))


def test_without_table_fetches_once():
    funcs = Offline(bars([TOUCH_UP, BLOWN]))
    result = funcs.statistics_zdt_today()
    assert funcs.fetches == 1
    assert_same_frame(result, ref.statistics_zdt_today(bars([TOUCH_UP, BLOWN])))
    default = nm.Norvane_functions.statistics_zdt_today.__defaults__[0]
    assert default.empty and list(default.columns) == []


@pytest.mark.parametrize("given", [None, pd.DataFrame()])
def test_no_data_gives_none(given):
    funcs = Offline(pd.DataFrame())
    args = () if given is None else (given,)
    assert funcs.statistics_zdt_today(*args) is None and funcs.fetches == 1


class Doubled(Offline):
    """Its limit flags count every stock twice."""

    def cal_zdt_price_plus(self, df):
        out = nm.Norvane_functions.cal_zdt_price_plus(self, df=df).copy()
        for col in ADDED["cal_zdt_price_plus"][2:]:
            out[col] = out[col] * 2
        return out


def test_override_of_limit_method_is_used():
    table = bars([TOUCH_UP, ("sz000006", "深科技", 10.0, 10.5, 11.0, 10.4, 11.0)])
    result = Doubled().statistics_zdt_today(df_now=table)
    assert result.at[0, "涨停"] == 4 and result.at[0, "触板"] == 4


class PassThrough(Offline):
    """Overrides the limit method with one that calls the class's own and counts the calls."""

    calls = 0

    def cal_zdt_price_plus(self, df):
        self.calls += 1
        return nm.Norvane_functions.cal_zdt_price_plus(self, df=df)


def _instance_override():
    funcs = Offline()
    funcs.calls = 0

    def limits(df):
        funcs.calls += 1
        return nm.Norvane_functions.cal_zdt_price_plus(funcs, df=df)

    funcs.cal_zdt_price_plus = limits
    return funcs


def _arrow(df, columns, dtype):
    pa = pytest.importorskip("pyarrow")
    return df.astype({c: dtype(pa) for c in columns})


def _arrow_text_dtype(pa):
    try:
        return pd.StringDtype("pyarrow", na_value=np.nan)
    except TypeError:
        return pd.StringDtype("pyarrow")


# Tables the fast path takes (text and prices in several forms) and some it does not.
THROUGH_SELF = {
    "object text": lambda: ref.random_table(5, stocks=1500).astype({"股票名称": object, "股票代码": object}),
    "panel, ms dates": lambda: ref.random_table(6, stocks=300, panel=True).astype({"交易日期": "datetime64[ms]"}),
    "arrow text": lambda: _arrow(ref.random_table(7, stocks=800), ["股票名称", "股票代码"], _arrow_text_dtype),
    "arrow prices": lambda: _arrow(ref.random_table(8, stocks=800, nan_share=0), ["收盘价", "前收盘价"],
                                   lambda pa: pd.ArrowDtype(pa.float64())),
    "missing name": lambda: _missing_name(ref.random_table(9, stocks=300)),
    "all new listings": lambda: _names_all_new(ref.random_table(10, stocks=300)),
    "no previous close": lambda: ref.random_table(11, stocks=300).drop(columns="前收盘价"),
}


@pytest.mark.parametrize("override", [PassThrough, _instance_override], ids=["subclass", "instance"])
@pytest.mark.parametrize("case", list(THROUGH_SELF))
def test_own_limit_method_and_an_override_give_the_same(case, override):
    """The own limit method may run inside the statistics; an override of it is called through self."""
    df = THROUGH_SELF[case]()
    outcomes = []
    for funcs in (Offline(), override()):
        table = df.copy()
        try:
            outcomes.append((funcs.statistics_zdt_today(table), table))
        except Exception as e:  # the error and the table as it was left
            outcomes.append(((type(e), str(e)), table))
    (ours, ours_table), (theirs, theirs_table) = outcomes
    if isinstance(ours, tuple):
        assert ours == theirs
    else:
        assert_same_frame(ours, theirs)
    assert_same_frame(ours_table, theirs_table)
    assert funcs.calls == 1


# ---- the fast path against the pandas steps ------------------------------------------------------

def _refuse(*args, **kwargs):
    raise AssertionError("pandas per-row or grouping work on the fast path")


def compare(df, funcs, fast=False, steps=ref.statistics_zdt_today):
    """statistics_zdt_today and the pandas steps on copies of df: results and tables after."""
    a_in, b_in = df.copy(), df.copy()
    try:
        expected = steps(b_in)
    except Exception as e:
        with pytest.raises(type(e)) as info:
            funcs.statistics_zdt_today(a_in)
        assert str(info.value) == str(e)
    else:
        with pytest.MonkeyPatch.context() as mp:
            if fast:
                mp.setattr(pd.Series, "apply", _refuse)
                mp.setattr(pd.DataFrame, "groupby", _refuse)
            result = funcs.statistics_zdt_today(a_in)
        assert_same_frame(result, expected)
    assert_same_frame(a_in, b_in)


@pytest.mark.parametrize("seed", range(6))
def test_random_tables_match_pandas_steps(funcs, seed):
    df = ref.random_table(seed, stocks=2000)
    if seed % 2:
        df["交易日期"] = df["交易日期"].astype("datetime64[%s]" % ("s", "ms", "ns")[seed // 2])
        df.index = df.index[::-1] + 10
    compare(df, funcs, fast=True)


def test_daily_panel_matches_pandas_steps(funcs):
    dates = [str(d.date()) for d in pd.bdate_range("2026-06-29", periods=12)]
    df = ref.random_table(21, stocks=400, panel=True, dates=dates[::-1])
    compare(df, funcs, fast=True)


def test_unusual_texts_match_pandas_steps(funcs):
    df = ref.random_table(9, stocks=len(ODD_CODES) * len(ODD_NAMES), nan_share=0)
    df["股票代码"] = np.tile(np.array(ODD_CODES, dtype=object), len(ODD_NAMES))
    df["股票名称"] = np.repeat(np.array(ODD_NAMES, dtype=object), len(ODD_CODES))
    compare(df, funcs, fast=True)


def _names_all_new(df):
    return df.assign(股票名称="N" + df["股票名称"])


def _missing_name(df):
    df = df.astype({"股票名称": object})
    df.loc[[1, 4], "股票名称"] = np.nan
    return df


FALLBACKS = {
    "missing name": _missing_name,
    "text dates": lambda df: df.assign(交易日期=df["交易日期"].dt.strftime("%Y-%m-%d")),
    "all new listings": _names_all_new,
    "all dates missing": lambda df: df.assign(交易日期=pd.NaT),
    "object prices": lambda df: df.astype({"收盘价": object}),
    "no name": lambda df: df.drop(columns="股票名称"),
}


@pytest.mark.parametrize("case", sorted(FALLBACKS))
def test_other_inputs_follow_pandas_steps(funcs, case):
    compare(FALLBACKS[case](ref.random_table(3, stocks=300)), funcs)


class FloatFlags(Offline):
    def cal_zdt_price_plus(self, df):
        out = nm.Norvane_functions.cal_zdt_price_plus(self, df)
        return out.astype({"一字涨停": "f8", "涨停炸板": "f8"})


class NoBlownColumn(Offline):
    def cal_zdt_price_plus(self, df):
        return nm.Norvane_functions.cal_zdt_price_plus(self, df).drop(columns="涨停炸板")


@pytest.mark.parametrize("cls", [FloatFlags, NoBlownColumn])
def test_unusual_limit_tables_follow_pandas_steps(cls):
    funcs = cls()
    compare(ref.random_table(4, stocks=300), funcs,
            steps=lambda df: ref.statistics_from(cls.cal_zdt_price_plus(Offline(), df)))


def test_stand_in_market_matches_pandas_steps(market_env, bare):
    result = bare.statistics_zdt_today()
    snapshot = bare.get_recent_all_stock_kline_data_from_eastmoney()
    assert_same_frame(result, ref.statistics_zdt_today(snapshot))
    assert list(result["股票分类"]) == [ALL, NO_ST, MAIN, ST_ONLY, GROWTH]
    assert (result[["触板", "炸板", "一字涨停", "T字板", "跌停"]] > 0).all().all()
