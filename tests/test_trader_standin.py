"""The xtquant stand-in: the simulated terminal the trading bridge is tested against."""

import pytest

from market_sim import Market
from xtquant import xtconstant, xtdata
from xtquant.xttrader import XtQuantTrader
from xtquant.xttype import StockAccount

ACCOUNT = "10000001"


@pytest.fixture
def session(term):
    s = XtQuantTrader("p", 1)
    s.start()
    s.connect()
    s.subscribe(StockAccount(ACCOUNT))
    return s


def order(session, code, side, volume, price, price_type=xtconstant.FIX_PRICE):
    return session.order_stock(StockAccount(ACCOUNT), code, side, volume, price_type, price, "s", "r")


def test_ticks_are_the_quote_services_market(term):
    market = Market()
    stock = next(s for s in market if s.code.startswith("688") and not s.suspended)
    code = stock.code + ".SH"
    tick = xtdata.get_full_tick(code_list=[code, "000000.SZ"])
    assert list(tick) == [code]
    t = tick[code]
    assert (t["lastPrice"], t["open"], t["high"], t["low"], t["lastClose"]) == (
        stock.last, stock.open, stock.high, stock.low, stock.prev_close)
    assert (t["askPrice"], t["askVol"], t["bidPrice"], t["bidVol"]) == (
        stock.ask_prices, stock.ask_vols, stock.bid_prices, stock.bid_vols)
    assert (t["volume"], t["pvolume"], t["amount"]) == (stock.volume, stock.volume * 100, stock.amount)


def test_order_lifecycle_changes_the_account(term, session):
    code = term.pick()
    s = term.stocks[code]
    acc = StockAccount(ACCOUNT)
    resting = order(session, code, xtconstant.STOCK_BUY, 1000, s.bid_prices[0])  # below the ask: waits
    filled = order(session, code, xtconstant.STOCK_BUY, 500, s.ask_prices[0])
    assert (resting, filled) == (1001, 1002)
    asset = session.query_stock_asset(acc)
    assert asset.frozen_cash == round(1000 * s.bid_prices[0], 2)
    assert asset.cash == round(1_000_000 - 1000 * s.bid_prices[0] - 500 * s.ask_prices[0], 2)
    pos, = session.query_stock_positions(acc)
    assert (pos.stock_code, pos.volume, pos.can_use_volume) == (code, 500, 0)  # bought today: sellable tomorrow
    assert [o.order_id for o in session.query_stock_orders(acc, True)] == [1001]
    assert [o.order_status for o in session.query_stock_orders(acc, False)] == [xtconstant.ORDER_OPEN,
                                                                                xtconstant.ORDER_FILLED]
    trade, = session.query_stock_trades(acc)
    assert (trade.order_id, trade.traded_volume, trade.traded_price) == (1002, 500, s.ask_prices[0])

    term.set_position(ACCOUNT, code, 800, can_use=300)
    assert order(session, code, xtconstant.STOCK_SELL, 300, s.bid_prices[0]) == 1003
    pos, = session.query_stock_positions(acc)
    assert (pos.volume, pos.can_use_volume) == (500, 0)


@pytest.mark.parametrize("change, side, volume, price, reason", [
    (None, xtconstant.STOCK_BUY, 150, "ask", "buy volume not in whole lots"),
    (None, xtconstant.STOCK_BUY, 0, "ask", "volume not positive"),
    (None, xtconstant.STOCK_BUY, 100.0, "ask", "volume not an integer"),
    (None, xtconstant.STOCK_BUY, 100, "up+", "price outside the day's limits"),
    (None, xtconstant.STOCK_BUY, 100, 10.123, "price not on the cent grid"),
    (None, xtconstant.STOCK_BUY, 100, 0.0, "price not positive"),
    (None, xtconstant.STOCK_BUY, 10 ** 7, "ask", "not enough cash"),
    (None, xtconstant.STOCK_SELL, 100, "bid", "not enough shares available"),
    (None, 99, 100, "ask", "unknown order type"),
    ("suspended", xtconstant.STOCK_BUY, 100, "ask", "stock suspended"),
    ("unknown", xtconstant.STOCK_BUY, 100, 10.0, "unknown stock code"),
])
def test_refused_orders_answer_minus_1(term, session, change, side, volume, price, reason):
    code = term.pick()
    if change == "suspended":
        term.set_stock(code, suspended=True)
    elif change == "unknown":
        code = "999999.SH"
    if isinstance(price, str):
        s = term.stocks[code]
        price = {"ask": s.ask_prices[0], "bid": s.bid_prices[0], "up+": round(s.limit_up + 0.01, 2)}[price]
    assert order(session, code, side, volume, price) == -1
    assert [r for r, _ in term.refusals] == [reason]
    assert term.book(ACCOUNT).orders == []


def test_unconnected_session_answers_none_and_refuses_orders(term):
    term.connect_result = -1
    s = XtQuantTrader("p", 1)
    s.start()
    assert s.connect() == -1
    assert s.subscribe(StockAccount(ACCOUNT)) == -1
    assert s.query_stock_asset(StockAccount(ACCOUNT)) is None
    assert order(s, term.pick(), xtconstant.STOCK_BUY, 100, 10.0) == -1
    assert term.refusals[0][0] == "session not connected"


def test_calls_are_recorded_as_given_and_checked_like_python_calls(term, session):
    acc = StockAccount(ACCOUNT)
    term.clear_log()
    session.query_stock_orders(acc, cancelable_only=True)
    with pytest.raises(TypeError):
        xtdata.get_full_tick(["600000.SH"], code_list=[])
    first, second = term.calls
    assert (first.target, first.name, first.args, first.kwargs) == (session, "query_stock_orders", (acc,),
                                                                    {"cancelable_only": True})
    assert (second.target, second.name, second.args, second.kwargs) == (None, "get_full_tick", (["600000.SH"],),
                                                                       {"code_list": []})


def test_forced_order_answers_are_used_in_turn(term, session):
    code = term.pick()
    term.fail_orders(-1, 0)
    price = term.stocks[code].ask_prices[0]
    assert [order(session, code, xtconstant.STOCK_BUY, 100, price) for _ in range(3)] == [-1, 0, 1001]
