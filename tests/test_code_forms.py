"""Stock codes in any form: the board read from the terminal's, upper-case and bare forms as from the
marked one, and convert_stock_code."""

import pandas as pd
import pytest

import norvane_market as nm
import transcription as ref
from test_limits import assert_same_frame, assert_same_outcome

FORMS = {
    "marked": lambda ex, d: ex + d,
    "upper": lambda ex, d: ex.upper() + d,
    "terminal": lambda ex, d: d + "." + ex.upper(),
    "terminal lower": lambda ex, d: d + "." + ex,
    "bare": lambda ex, d: d,
}


def recode(codes, form):
    """Marked codes (sz300750) in another form."""
    return codes.map(lambda c: FORMS[form](c[:2].lower(), c[2:]))


@pytest.fixture(scope="module")
def funcs():
    return nm.Norvane_functions.__new__(nm.Norvane_functions)


def bars(codes, date="2024-06-03"):
    n = len(codes)
    return pd.DataFrame({"交易日期": pd.Timestamp(date), "股票代码": codes, "股票名称": ["平安", "ST平安"] * (n // 2),
                         "收盘价": 11.0, "最高价": 12.0, "最低价": 9.0, "开盘价": 10.0, "前收盘价": 10.0})


# Every board, each with and without ST in its name: main Shanghai and Shenzhen (10 %, ST 5 % before
# 2026-07-06), STAR and ChiNext (20 %, ST too), Beijing and its 920 codes (30 %).
CODES = ["sh600000", "sz000001", "sh688981", "sz300750", "bj430047", "bj920118"] * 2
NAMES = ["平安"] * 6 + ["ST平安"] * 6
LIMIT_UP = [11.0, 11.0, 12.0, 12.0, 13.0, 13.0] + [10.5, 10.5, 12.0, 12.0, 13.0, 13.0]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("method", ["cal_zdt_price", "cal_zdt_price_plus"])
@pytest.mark.parametrize("path", ["fast", "pandas steps"])
def test_every_form_gets_the_band_of_its_board(funcs, method, form, path):
    df = pd.DataFrame({"交易日期": pd.Timestamp("2024-06-03"), "股票代码": recode(pd.Series(CODES), form),
                       "股票名称": NAMES, "收盘价": 11.0, "最高价": 12.0, "最低价": 9.0, "开盘价": 10.0,
                       "前收盘价": 10.0})
    if path == "pandas steps":  # a price column that is not float64 takes the pandas steps
        df["前收盘价"] = df["前收盘价"].astype(object)
    assert getattr(funcs, method)(df)["涨停价"].tolist() == LIMIT_UP


@pytest.mark.parametrize("form", ["upper", "terminal", "terminal lower", "bare"])
@pytest.mark.parametrize("method", ["cal_zdt_price", "cal_zdt_price_plus", "statistics_zdt_today"])
def test_other_forms_match_the_pandas_steps_and_the_marked_form(funcs, method, form):
    df = ref.random_table(21, stocks=3000)
    marked = df["股票代码"].str.match(r"^[a-z]{2}[0-9]{6}$")
    df = df[marked].reset_index(drop=True)
    other = df.copy()
    other["股票代码"] = recode(df["股票代码"], form)
    assert_same_outcome(method, other, funcs, fast=True)
    got_marked = getattr(funcs, method)(df.copy())
    got_other = getattr(funcs, method)(other.copy())
    if method == "statistics_zdt_today":
        assert_same_frame(got_other, got_marked)
    else:
        assert_same_frame(got_other.drop(columns="股票代码"), got_marked.drop(columns="股票代码"))


def test_statistics_of_a_market_in_the_terminal_form_equal_the_marked_form(funcs):
    from norvane_standins.market_sim import make_market

    recs = [{"交易日期": pd.Timestamp("2026-07-08"), "股票代码": s.exch + s.code, "股票名称": s.name,
             "收盘价": s.last, "最高价": s.high, "最低价": s.low, "开盘价": s.open, "前收盘价": s.prev_close}
            for s in make_market(n=5500, date=pd.Timestamp("2026-07-08").date()) if not s.suspended]
    df = pd.DataFrame(recs)
    want = funcs.statistics_zdt_today(df.copy())
    for form in ("terminal", "upper", "bare"):
        got = funcs.statistics_zdt_today(df.assign(股票代码=recode(df["股票代码"], form)))
        assert_same_frame(got, want)
    assert "仅创业板、科创板" in set(want["股票分类"])


CONVERSIONS = [
    ("600000", "sh600000", "600000.SH"),
    ("sh600000", "sh600000", "600000.SH"),
    ("SH600000", "sh600000", "600000.SH"),
    ("600000.SH", "sh600000", "600000.SH"),
    ("600000.sh", "sh600000", "600000.SH"),
    ("000001", "sz000001", "000001.SZ"),
    ("300750.SZ", "sz300750", "300750.SZ"),
    ("bj430047", "bj430047", "430047.BJ"),
    ("830799", "bj830799", "830799.BJ"),
    ("920118", "bj920118", "920118.BJ"),
    ("sz600000", "sz600000", "600000.SZ"),  # a mark is taken as given
]


@pytest.mark.parametrize("code,marked,terminal", CONVERSIONS)
def test_convert_stock_code(funcs, code, marked, terminal):
    assert funcs.convert_stock_code(code) == terminal
    assert funcs.convert_stock_code(code, "marked") == marked
    assert funcs.convert_stock_code(code, form="bare") == marked[2:]


def test_convert_stock_code_over_a_column_and_a_list(funcs):
    s = pd.Series(["600000", "sz300750", "430047.BJ"], index=[7, 8, 9], name="股票代码")
    out = funcs.convert_stock_code(s)
    assert out.tolist() == ["600000.SH", "300750.SZ", "430047.BJ"]
    assert out.index.tolist() == [7, 8, 9] and out.name == "股票代码"
    assert funcs.convert_stock_code(["600000", "sz300750"], "marked") == ["sh600000", "sz300750"]


@pytest.mark.parametrize("code", ["900901", "1", "sh60000", "600000.SS", "xx600000", "６００００0", "", None])
def test_convert_stock_code_names_an_unknown_code(funcs, code):
    with pytest.raises(ValueError, match="not a stock code of a known form: %s" % repr(code).replace("(", r"\(")):
        funcs.convert_stock_code(code)


def test_convert_stock_code_errors_name_the_form_and_the_position(funcs):
    with pytest.raises(ValueError, match="form must be"):
        funcs.convert_stock_code("600000", "qmt")
    with pytest.raises(ValueError, match="'abc' at index 'b'"):
        funcs.convert_stock_code(pd.Series(["600000", "abc"], index=["a", "b"]))
    with pytest.raises(ValueError, match=r"'abc' at index 7 \(known"):  # the label as Python shows it, not np.int64(7)
        funcs.convert_stock_code(pd.Series(["600000", "abc"], index=[5, 7]))
    with pytest.raises(ValueError, match="'abc' at position 1"):
        funcs.convert_stock_code(["600000", "abc"])
