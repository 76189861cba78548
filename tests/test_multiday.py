"""The multi-day view: cal_zdt_streak, statistics_zdt_ladder, statistics_zdt_sentiment."""
import inspect

import numpy as np
import pandas as pd
import pytest

import multiday_pandas as mp
import norvane_market as nm
import transcription as ref
from test_limits import ADDED, assert_same_frame

pytestmark = pytest.mark.filterwarnings("error")

NEW = ["cal_zdt_streak", "statistics_zdt_ladder", "statistics_zdt_sentiment"]
# The trading dates of a hand table: a week, the Dragon Boat holiday (2024-06-10), two more days.
DAYS = ["2024-06-03", "2024-06-04", "2024-06-05", "2024-06-06", "2024-06-07", "2024-06-11", "2024-06-12"]


class Offline(nm.Norvane_functions):
    """No constructor fetch, and no fetch at all: the multi-day methods never fetch a snapshot."""

    def __init__(self):
        pass

    def get_recent_all_stock_kline_data_from_eastmoney(self):
        raise AssertionError("the multi-day methods fetch nothing")


@pytest.fixture
def funcs():
    return Offline()


def path(code, names, kinds, prev=10.0, days=DAYS):
    """Daily bars of one main-board stock, day by day: U closes at the limit-up price (at it all day),
    B touches it and closes below, D closes at the limit-down price, . closes flat, - is suspended (no row),
    ? closes at the limit-up price in a row without a date. names: one name, or one per day."""
    rows = []
    for i, kind in enumerate(kinds):
        if kind == "-":
            continue
        name = names if isinstance(names, str) else names[i]
        up, down = ref.round_cent(prev * 1.1), ref.round_cent(prev * 0.9)
        o, h, lo, c = {"U": (up, up, up, up), "?": (up, up, up, up), "D": (down, prev, down, down),
                       "B": (prev, up, prev, ref.round_cent(prev * 1.05)),
                       ".": (ref.round_cent(prev * 1.01), ref.round_cent(prev * 1.02), prev, prev)}[kind]
        date = pd.NaT if kind == "?" else pd.Timestamp(days[i])
        rows.append({"交易日期": date, "股票代码": code, "股票名称": name, "收盘价": c, "最高价": h, "最低价": lo,
                     "开盘价": o, "前收盘价": prev})
        prev = c
    return rows


def table(*paths):
    return pd.DataFrame([r for p in paths for r in p])


# A stock trading every day, so that every date of DAYS is in the table.
QUIET = path("sz000099", "深物业", ".......")

STREAK_CASES = [
    # name, names, kinds, 连板数 and 昨日连板数 of its rows
    ("five boards and more, across the holiday", "平安银行", "UUUUUUU", [1, 2, 3, 4, 5, 6, 7], [0, 1, 2, 3, 4, 5, 6]),
    ("a suspension is skipped", "平安银行", "UU-UU", [1, 2, 3, 4], [0, 1, 0, 3]),
    ("a plain close ends it", "平安银行", "U.UU.", [1, 0, 1, 2, 0], [0, 1, 0, 1, 2]),
    ("a blown board is no limit-up", "平安银行", "UBUU", [1, 0, 1, 2], [0, 1, 0, 1]),
    ("a limit-down ends it", "平安银行", "UUDU", [1, 2, 0, 1], [0, 1, 2, 0]),
    ("new listing: N, then C, then its name", ["N新股", "C新股", "新股", "新股"], "UUUU", [0, 0, 1, 2], [0, 0, 0, 1]),
    ("a C inside a name is no new listing", "TCL科技", "UU", [1, 2], [0, 1]),
    ("a row without a date is nobody's previous row", "平安银行", "UU?U", [1, 2, 0, 3], [0, 1, 0, 0]),
]


@pytest.mark.parametrize("names,kinds,streak,yesterday", [c[1:] for c in STREAK_CASES],
                         ids=[c[0] for c in STREAK_CASES])
def test_streaks_by_definition(funcs, names, kinds, streak, yesterday):
    df = table(path("sz000001", names, kinds), QUIET)
    out = funcs.cal_zdt_streak(df)
    mine = out["股票代码"] == "sz000001"
    assert list(out.loc[mine, "连板数"]) == streak
    assert list(out.loc[mine, "昨日连板数"]) == yesterday
    assert (out.loc[~mine, ["连板数", "昨日连板数"]] == 0).all().all()


def test_streak_columns_on_the_very_table(funcs):
    df = table(path("sz000001", "平安银行", "UUU"), QUIET)
    df["连板数"] = "old"  # overwritten where it stands
    before = list(df.columns)
    out = funcs.cal_zdt_streak(df)
    assert out is df
    assert list(df.columns) == before + ADDED["cal_zdt_price_plus"] + ["昨日连板数"]
    assert df["连板数"].dtype == "int64" and df["昨日连板数"].dtype == "int64"


def test_first_date_streaks_start_at_one(funcs):
    # The table starts in the middle of a run: its first date counts as the first board.
    df = table(path("sz000001", "平安银行", "-UUU"), QUIET)
    out = funcs.cal_zdt_streak(df)
    assert list(out.loc[out["股票代码"] == "sz000001", "连板数"]) == [1, 2, 3]


# Five stocks over three days: A boards three times, B twice, C once, D on day 2; E closes at the limit-down,
# then blows; the new listing's limit-down and blown board do not count, its limit-up under its own name does.
SMALL = [
    path("sz000001", "平安银行", "UUU"),
    path("sz000002", "万科A", "UU."),
    path("sz000004", "国华网安", "U.."),
    path("sz000005", "世纪星源", ".U."),
    path("sz000006", "深振业A", "DB."),
    path("sz000007", ["N全新", "C全新", "全新"], "DBU"),
]
NAN = float("nan")


def test_ladder_by_definition(funcs):
    out = funcs.statistics_zdt_ladder(table(*SMALL))
    expected = pd.DataFrame({
        "交易日期": pd.to_datetime([DAYS[0], DAYS[1], DAYS[1], DAYS[2], DAYS[2], DAYS[2]]),
        "连板数": [1, 1, 2, 1, 2, 3],
        "家数": [3, 1, 2, 1, 0, 1],  # day 3: no second board after day 2's one first board
        "晋级率": [NAN, NAN, 66.67, NAN, 0.0, 50.0],
    })
    assert_same_frame(out, expected)


def test_sentiment_by_definition(funcs):
    out = funcs.statistics_zdt_sentiment(table(*SMALL))
    expected = pd.DataFrame({
        "交易日期": pd.to_datetime(DAYS[:3]),
        "涨停": [3, 3, 2], "首板": [3, 1, 1], "连板": [0, 2, 1], "最高板": [1, 2, 3], "跌停": [1, 0, 0],
        "炸板": [0, 1, 0],
        "炸板率": [0.0, 25.0, 0.0],
        "首板晋级率": [NAN, 66.67, 0.0],
        "连板晋级率": [NAN, NAN, 50.0],
        # day 2: A and B +10 %, C flat (opened +1 %); day 3: A +10 %, B and D flat (opened +1 %)
        "昨日涨停今日涨幅": [NAN, 6.67, 3.33],
        "昨日涨停今日红盘率": [NAN, 66.67, 33.33],
        "昨日涨停今日开盘溢价": [NAN, 7.0, 4.0],
        "昨日连板今日涨幅": [NAN, NAN, 5.0],
    })
    assert_same_frame(out, expected)


# ---- against the plain pandas version ------------------------------------------------------------------

def run_pandas(method, df):
    return getattr(mp, method)(df)


@pytest.mark.parametrize("shuffle", [False, True], ids=["dated order", "shuffled"])
@pytest.mark.parametrize("seed", range(4))
def test_generated_tables_match_pandas(funcs, seed, shuffle):
    df = mp.multiday_table(seed, shuffle=shuffle)
    streak = funcs.cal_zdt_streak(df.copy())
    assert (streak["连板数"] >= 5).sum() > 0 and streak["交易日期"].isna().any()
    assert streak["股票名称"].str.match("[NC]").any()
    for method in NEW:
        assert_same_frame(getattr(funcs, method)(df.copy()), run_pandas(method, df.copy()))


@pytest.mark.parametrize("method", NEW)
def test_given_table_gets_the_limit_columns(funcs, method):
    df = mp.multiday_table(7, stocks=20, days=10)
    before = df.copy()
    getattr(funcs, method)(df)
    added = ADDED["cal_zdt_price_plus"] + (["连板数", "昨日连板数"] if method == "cal_zdt_streak" else [])
    assert list(df.columns) == list(before.columns) + added
    assert_same_frame(df[before.columns.tolist() + ADDED["cal_zdt_price_plus"]], ref.cal_zdt_price_plus(before))


def test_two_rows_of_a_stock_on_one_date(funcs):
    df = table(path("sz000001", "平安银行", "UUU"), path("sz000002", "万科A", "U.U"))
    # 万科A again on day 2, then 平安银行 again on day 2: the first repeat on the earliest date is named.
    df = pd.concat([df, df.iloc[[4, 1]]]).reset_index(drop=True)
    message = ("stock 'sz000002' has two rows dated 2024-06-04 (index labels 4 and 6): keep one row per stock "
               'and date, for example df.drop_duplicates(subset=["股票代码", "交易日期"])')
    for method in NEW:
        with pytest.raises(ValueError) as err:
            getattr(funcs, method)(df.copy())
        assert str(err.value) == message
    with pytest.raises(ValueError) as err:
        mp.cal_zdt_streak(df.copy())
    assert str(err.value) == message


def test_rows_without_a_date_are_no_duplicates(funcs):
    df = table(path("sz000001", "平安银行", "U?U?U"))
    assert list(funcs.cal_zdt_streak(df)["连板数"]) == [1, 0, 2, 0, 3]


@pytest.mark.parametrize("method", NEW)
@pytest.mark.parametrize("args", [(), (None,), (pd.DataFrame(),)], ids=["missing", "None", "empty"])
def test_no_table_gives_none(funcs, method, args):
    assert getattr(funcs, method)(*args) is None


@pytest.mark.parametrize("method", NEW)
def test_no_table_works_on_the_stored_history(funcs, method, tmp_path, monkeypatch):
    monkeypatch.setenv("NORVANE_DATA_DIR", str(tmp_path))
    df = table(path("sz000001", "平安银行", "UUU.U"), path("sh600000", "浦发银行", "U.UUU"))
    funcs.save_daily(df)
    want = getattr(funcs, method)(funcs.load_daily())
    got = getattr(funcs, method)()
    pd.testing.assert_frame_equal(got, want)
    assert len(got) > 0


@pytest.mark.parametrize("method", NEW)
def test_not_a_table(funcs, method):
    with pytest.raises(TypeError, match=method + r"\(\): df must be a pandas DataFrame of daily bars, not list"):
        getattr(funcs, method)([1, 2])


class EveryCloseUp(Offline):
    """An override of the limit method: every row closed at the limit-up price."""

    def cal_zdt_price_plus(self, df):
        df = super().cal_zdt_price_plus(df)
        df["收盘涨停"] = 1
        return df


def test_limit_method_called_through_self():
    df = table(path("sz000001", "平安银行", ".B.U"))
    assert list(EveryCloseUp().cal_zdt_streak(df)["连板数"]) == [1, 2, 3, 4]
    assert list(EveryCloseUp().statistics_zdt_sentiment(df)["最高板"]) == [1, 2, 3, 4]


# ---- column forms -------------------------------------------------------------------------------------

def same_results(funcs, a, b, dates_as_given=False):
    """The three methods give the same on tables a and b (b's dates may be in another form)."""
    for method in NEW:
        ra, rb = getattr(funcs, method)(a.copy()), getattr(funcs, method)(b.copy())
        if method == "cal_zdt_streak":
            ra, rb = ra[["连板数", "昨日连板数"]], rb[["连板数", "昨日连板数"]]
        elif dates_as_given:
            ra = ra.assign(交易日期=ra["交易日期"].dt.strftime("%Y-%m-%d").astype(rb["交易日期"].dtype))
        assert_same_frame(ra, rb)


def arrow_forms():
    pa = pytest.importorskip("pyarrow")
    forms = {
        "string[pyarrow]": lambda s: s.astype("string[pyarrow]"),
        "arrow large_string": lambda s: s.astype(pd.ArrowDtype(pa.large_string())),
        "chunked arrow string": lambda s: pd.Series(pd.arrays.ArrowExtensionArray(pa.chunked_array(
            [pa.array(list(s[:7]), pa.string()), pa.array(list(s[7:]), pa.string())])), index=s.index),
    }
    try:
        pd.StringDtype("pyarrow", na_value=np.nan)
        forms["str pyarrow"] = lambda s: s.astype(pd.StringDtype("pyarrow", na_value=np.nan))
    except TypeError:  # pandas before 2.3
        pass
    return forms


@pytest.mark.parametrize("form", ["string[pyarrow]", "arrow large_string", "chunked arrow string", "str pyarrow"])
def test_arrow_text_equals_object_text(funcs, form):
    forms = arrow_forms()
    if form not in forms:
        pytest.skip("no str dtype in this pandas")
    df = mp.multiday_table(3, stocks=30, days=15).astype({"股票名称": object, "股票代码": object})
    arrow = df.assign(**{c: forms[form](df[c]) for c in ("股票名称", "股票代码")})
    same_results(funcs, df, arrow)


def test_more_stocks_than_the_limit_run_numbers(funcs):
    # 66,000 stock codes: the limit run numbers up to 65,536 of them, so the codes are numbered anew.
    small = mp.multiday_table(9, stocks=60, days=4, shuffle=False)
    copies = (1 << 16) // small["股票代码"].nunique() + 10
    df = pd.concat([small.assign(股票代码=small["股票代码"] + "-%04d" % k) for k in range(copies)], ignore_index=True)
    assert df["股票代码"].nunique() > 1 << 16
    got = funcs.cal_zdt_streak(df)
    expected = funcs.cal_zdt_streak(small.copy())
    for column in ("连板数", "昨日连板数"):
        np.testing.assert_array_equal(got[column].to_numpy(), np.tile(expected[column].to_numpy(), copies))


def test_other_forms_are_converted(funcs):
    df = mp.multiday_table(5, stocks=30, days=15)
    same_results(funcs, df, df.assign(股票代码=df["股票代码"].astype("category")))
    same_results(funcs, df, df.assign(交易日期=df["交易日期"].dt.strftime("%Y-%m-%d").astype(object)),
                 dates_as_given=True)


# ---- the methods themselves ------------------------------------------------------------------------------

@pytest.mark.parametrize("name,params", [(m, ["df"]) for m in NEW] + [("plot_zdt_sentiment", ["df_sentiment", "path"])])
def test_method_objects(name, params):
    func = vars(nm.Norvane_functions)[name]
    assert func.__qualname__ == "Norvane_functions." + name and func.__module__ == "norvane_market"
    sig = inspect.signature(func)
    assert list(sig.parameters) == ["self"] + params
    assert func.__defaults__ == (None,)
    assert func.__doc__.startswith("\n        ") and ":return:" in func.__doc__
