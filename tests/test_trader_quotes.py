"""Terminal market data: the quote table and history downloads."""

import types

import pandas as pd
import pytest

import norvane_trader
from norvane_trader import Zavezav_stock

COLUMNS = ["股票代码", "时间", "收盘价", "开盘价", "最高价", "最低价", "前收盘价", "成交额", "成交量",
           "五档卖价", "五档买价", "五档卖量", "五档买量", "买一金额"]
# heading -> tick field
SOURCES = dict(zip(COLUMNS[1:13], ["timetag", "lastPrice", "open", "high", "low", "lastClose", "amount", "volume",
                                   "askPrice", "bidPrice", "askVol", "bidVol"]))


def test_quote_table_rows_in_the_terminal_order(term, trader, capsys):
    codes = [term.pick(skip=3), term.pick(skip=0)]
    ticks = {c: term.tick(c) for c in codes}
    df = trader.get_quote(codes)

    assert list(df.columns) == COLUMNS and list(df.index) == [0, 1]
    assert list(df["股票代码"]) == codes
    for heading, field in SOURCES.items():
        assert list(df[heading]) == [ticks[c][field] for c in codes], heading
    assert list(df["买一金额"]) == [ticks[c]["bidPrice"][0] * ticks[c]["bidVol"][0] * 100 for c in codes]
    assert pd.api.types.is_string_dtype(df["股票代码"])
    assert all(df[h].dtype == object for h in COLUMNS[1:13])
    assert df["买一金额"].dtype == "float64"
    call, = term.calls
    assert (call.name, call.args, call.kwargs) == ("get_full_tick", (), {"code_list": codes})
    assert call.kwargs["code_list"] is not None and capsys.readouterr().out == ""


def test_best_bid_money(term, trader):
    code = term.pick()
    term.tick_overrides[code] = {"bidPrice": [10.5, 10.4, 0, 0, 0], "bidVol": [12, 3, 0, 0, 0]}
    assert trader.get_quote([code]).loc[0, "买一金额"] == 12600.0


def test_fields_outside_the_table_are_dropped(term, trader):
    code = term.pick()
    term.tick_overrides[code] = {"stockStatus": 1, "transactionNum": 9}
    assert set(term.tick(code)) >= {"pvolume", "settlementPrice", "lastSettlementPrice", "stockStatus"}
    assert list(trader.get_quote([code]).columns) == COLUMNS


def test_default_code_list_is_the_shared_empty_list(term, trader, capsys):
    default = Zavezav_stock.get_quote.__defaults__[0]
    df = trader.get_quote()
    trader.get_quote()
    assert type(df) is pd.DataFrame and df.shape == (0, 0)
    assert [c.kwargs["code_list"] for c in term.calls] == [[], []]
    assert all(c.kwargs["code_list"] is default for c in term.calls)
    assert default == [] and capsys.readouterr().out == ""


@pytest.mark.parametrize("answer", [{}, None])
def test_nothing_known_gives_the_empty_table_silently(term, trader, capsys, answer):
    term.answers["get_full_tick"] = answer
    df = trader.get_quote(["999999.SH"])
    assert df.shape == (0, 0) and capsys.readouterr().out == ""


def test_unknown_codes_are_left_out(term, trader):
    code = term.pick()
    df = trader.get_quote(["999999.SH", code])
    assert list(df["股票代码"]) == [code]


@pytest.mark.parametrize("override, error", [
    ({"bidVol": []}, IndexError),
    ({"bidPrice": []}, IndexError),
])
def test_empty_best_bid_raises_index_error(term, trader, override, error):
    code = term.pick()
    term.tick_overrides[code] = override
    with pytest.raises(error):
        trader.get_quote([code])


def test_missing_field_raises_key_error(term, trader):
    code = term.pick()
    tick = term.tick(code)
    del tick["lastClose"]
    term.answers["get_full_tick"] = {code: tick}
    with pytest.raises(KeyError, match="前收盘价"):
        trader.get_quote([code])


@pytest.mark.parametrize("args, kwargs, expected", [
    (("600000.SH",), {}, ("600000.SH", "1d", "", "")),      # None times go as "", the SDK's default
    (("600000.SH", "1m", "20250101", "20251231"), {}, ("600000.SH", "1m", "20250101", "20251231")),
    ((), {"end_time": "20251231", "period": "tick", "stock_code": "000001.SZ"}, ("000001.SZ", "tick", "", "20251231")),
    (("600000.SH", "1d", None, "20251231"), {}, ("600000.SH", "1d", "", "20251231")),
])
def test_download_history_data_passes_all_four_keywords(term, trader, capsys, args, kwargs, expected):
    assert trader.download_history_data(*args, **kwargs) is None
    call, = term.calls
    assert call.name == "download_history_data" and call.args == ()
    assert call.kwargs == dict(zip(["stock_code", "period", "start_time", "end_time"], expected))
    assert capsys.readouterr().out == ""


def test_data_module_is_read_at_each_call(trader, monkeypatch):
    seen = []
    fake = types.SimpleNamespace(get_full_tick=lambda **kw: seen.append(kw) or {},
                                 download_history_data=lambda **kw: seen.append(kw) or "ignored")
    monkeypatch.setattr(norvane_trader, "xtdata", fake)
    trader.get_quote(["600000.SH"])
    assert trader.download_history_data("600000.SH") is None
    assert seen == [{"code_list": ["600000.SH"]},
                    {"stock_code": "600000.SH", "period": "1d", "start_time": "", "end_time": ""}]


def test_sdk_exceptions_reach_the_caller_unchanged(term, trader):
    boom = TimeoutError("no data service")
    term.answers["get_full_tick"] = boom
    with pytest.raises(TimeoutError) as info:
        trader.get_quote(["600000.SH"])
    assert info.value is boom
