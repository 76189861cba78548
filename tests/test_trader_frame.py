"""norvane_trader as a module: import steps, namespace, class and method objects,
main-program block, and the refusals of the module frame."""

import inspect
import json
import os
import subprocess
import sys
import textwrap

import pandas as pd
import pytest

import norvane_standins
import norvane_trader
from norvane_trader import Zavezav_stock

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STANDINS = norvane_standins.TERMINAL_DIR

REINIT = "Module 'norvane_trader' has already been imported. Re-initialisation is not supported."
SECOND_INTERP = "Interpreter change detected - this module can only be loaded into one interpreter per process."


def run_py(code, *path):
    """Runs code in a fresh interpreter with the given directories first on sys.path; its stdout."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(path)
    env["PYTHONIOENCODING"] = "utf-8"
    proc = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, cwd=ROOT,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    assert proc.returncode == 0, proc.stderr.decode("utf-8", "replace")
    return proc.stdout.decode("utf-8")


def last_json(out):
    return json.loads(out.strip().splitlines()[-1])


# ---- namespace ----------------------------------------------------------------

def test_module_globals_in_binding_order():
    import config
    import xtquant.xtconstant
    import xtquant.xtdata
    import xtquant.xttrader
    import xtquant.xttype

    names = [n for n in vars(norvane_trader) if not n.startswith("__")]
    assert names == ["pd", "os", "time", "path", "putong_account_1", "StockAccount", "XtQuantTrader",
                     "XtQuantTraderCallback", "xtdata", "xtconstant", "Zavezav_stock"]
    assert norvane_trader.pd is pd
    assert norvane_trader.os is os
    assert norvane_trader.path == config.path
    assert norvane_trader.putong_account_1 == config.putong_account_1
    assert norvane_trader.StockAccount is xtquant.xttype.StockAccount
    assert norvane_trader.XtQuantTrader is xtquant.xttrader.XtQuantTrader
    assert norvane_trader.XtQuantTraderCallback is xtquant.xttrader.XtQuantTraderCallback
    assert norvane_trader.xtdata is xtquant.xtdata
    assert norvane_trader.xtconstant is xtquant.xtconstant


def test_import_steps_run_in_order_and_contact_nobody(tmp_path):
    # A config module that notes what the import had done when it was star-imported.
    (tmp_path / "config.py").write_text(textwrap.dedent("""
        import sys
        import pandas
        _nt = sys.modules["norvane_trader"]
        SEEN = [[n for n in vars(_nt) if not n.startswith("__")],
                pandas.get_option("display.max_rows"), pandas.get_option("display.expand_frame_repr"),
                "xtquant" in sys.modules]
        path = "p"
        """), encoding="utf-8")
    out = run_py("""
        import json
        import norvane_trader
        from xtquant import sim
        print(json.dumps([norvane_trader.SEEN, sim.current().names(), hasattr(norvane_trader, "m_qmt_1")]))
        """, str(tmp_path), STANDINS)
    seen, calls, main_names = last_json(out)
    assert seen == [["pd", "os", "time"], 5000, False, False]
    assert calls == [] and main_names is False


@pytest.mark.parametrize("config_text, present, absent", [
    ("path = 'p'\nputong_account_1 = '1'\nextra = 2\n_hidden = 3\n", ["path", "putong_account_1", "extra"],
     ["_hidden"]),
    ("__all__ = ['path', '_hidden']\npath = 'p'\nputong_account_1 = '1'\n_hidden = 3\n", ["path", "_hidden"],
     ["putong_account_1"]),
], ids=["public-names", "__all__"])
def test_config_is_star_imported(tmp_path, config_text, present, absent):
    (tmp_path / "config.py").write_text(config_text, encoding="utf-8")
    out = run_py("""
        import json
        import norvane_trader
        print(json.dumps(list(vars(norvane_trader))))
        """, str(tmp_path), STANDINS)
    names = last_json(out)
    assert all(n in names for n in present)
    assert not any(n in names for n in absent)


@pytest.mark.parametrize("missing", ["config", "xtquant"])
def test_failed_import_reports_the_missing_module_and_can_be_retried(missing):
    out = run_py("""
        import json, sys
        sys.modules[%r] = None  # not importable
        try:
            import norvane_trader
        except ImportError as e:
            failure = [type(e).__name__, e.name.split(".")[0]]
        del sys.modules[%r]
        import norvane_trader
        print(json.dumps([failure, norvane_trader.Zavezav_stock.__name__]))
        """ % (missing, missing), STANDINS)
    assert last_json(out) == [["ModuleNotFoundError", missing], "Zavezav_stock"]


def test_a_missing_config_module_says_what_it_must_define(tmp_path):
    out = run_py("""
        import json
        try:
            import norvane_trader
        except ModuleNotFoundError as e:
            cause = e.__cause__
            print(json.dumps([str(e), e.name, type(cause).__name__, cause.name]))
        """, str(tmp_path))  # neither config nor xtquant importable
    message, name, cause, cause_name = last_json(out)
    assert (name, cause, cause_name) == ("config", "ModuleNotFoundError", "config")
    assert message.startswith("No module named 'config': norvane_trader needs a config.py importable from the "
                              "script's folder")
    for needed in ("path, the terminal's user-data folder", "putong_account_1"):
        assert needed in message


def test_a_missing_sdk_says_where_it_comes_from(tmp_path):
    (tmp_path / "config.py").write_text("path = 'p'\nputong_account_1 = '10000001'\n", encoding="utf-8")
    out = run_py("""
        import json
        try:
            import norvane_trader
        except ModuleNotFoundError as e:
            print(json.dumps([str(e), e.name, type(e.__cause__).__name__]))
        """, str(tmp_path))  # config importable, xtquant not
    message, name, cause = last_json(out)
    assert (name, cause) == ("xtquant", "ModuleNotFoundError")
    assert message.startswith("No module named 'xtquant': norvane_trader needs the trading terminal's SDK")
    assert "norvane_standins.use_standin_terminal()" in message


def test_a_module_missing_inside_config_is_reported_as_it_is(tmp_path):
    (tmp_path / "config.py").write_text("import no_such_module\npath = 'p'\n", encoding="utf-8")
    out = run_py("""
        import json
        try:
            import norvane_trader
        except ModuleNotFoundError as e:
            print(json.dumps([str(e), e.name]))
        """, str(tmp_path), STANDINS)
    assert last_json(out) == ["No module named 'no_such_module'", "no_such_module"]


def test_main_program_without_the_configured_account_names_it(tmp_path):
    (tmp_path / "config.py").write_text("path = 'p'\n", encoding="utf-8")
    out = run_py("""
        import json
        import run_as_main
        try:
            run_as_main.run_as_main("norvane_trader")
        except NameError as e:
            print(json.dumps(str(e)))
        """, str(tmp_path), STANDINS, os.path.join(ROOT, "tools"))
    assert last_json(out).startswith("name 'putong_account_1' is not defined: define putong_account_1 in config.py "
                                     "(config.putong_account_1: the account id")


@pytest.mark.parametrize("order, max_rows", [
    (["norvane_trader"], 5000),
    (["norvane_market", "norvane_trader"], 5000),
    (["norvane_trader", "norvane_market"], None),
])
def test_pandas_options_last_import_wins(order, max_rows):
    if "norvane_market" in order:
        pytest.importorskip("norvane_market")
    out = run_py("""
        import importlib, json
        import pandas as pd
        for name in %r:
            importlib.import_module(name)
        print(json.dumps([pd.get_option("display.max_rows"), pd.get_option("expand_frame_repr")]))
        """ % (order,), STANDINS)
    assert last_json(out) == [max_rows, False]


# ---- the class and its methods ---------------------------------------------------

METHODS = [
    ("__init__", "(self, account_id=None, account_type='STOCK')"),
    ("query_asset", "(self)"),
    ("quert_positions", "(self)"),
    ("query_orders", "(self)"),
    ("query_deals", "(self)"),
    ("get_quote", "(self, stock_lst=[])"),
    ("order_buy", "(self, stock_code=None, buy_money=None, price_type='最新价', price=None)"),
    ("order_sell", "(self, stock_code=None, sell_num=None, price_type='买一价')"),
    ("download_history_data", "(self, stock_code=None, period='1d', start_time=None, end_time=None)"),
]

# Methods beyond the nine above, after them: with doc strings.
ADDED = [
    ("cancel_order", "(self, order_id)"),
    ("cancel_all", "(self, stock_code=None, side=None)"),
    ("order_status", "(self, order_id)"),
    ("wait_order", "(self, order_id, timeout=10.0, interval=0.5)"),
    ("reconnect", "(self)"),
    # the backfill
    ("get_daily_bars", "(self, stock_list=None, start_time='', end_time='')"),
]


def test_class_is_plain_with_methods_in_definition_order():
    assert Zavezav_stock.__bases__ == (object,)
    assert Zavezav_stock.__doc__ is None
    assert Zavezav_stock.__module__ == "norvane_trader"
    assert not issubclass(Zavezav_stock, norvane_trader.XtQuantTraderCallback)
    own = [k for k in vars(Zavezav_stock) if not (k.startswith("__") and k != "__init__")]
    assert own == [name for name, _ in METHODS + ADDED]


@pytest.mark.parametrize("name, signature", METHODS + ADDED, ids=[m for m, _ in METHODS + ADDED])
def test_method_objects(name, signature):
    fn = vars(Zavezav_stock)[name]
    assert fn.__name__ == name
    assert fn.__qualname__ == "Zavezav_stock." + name
    assert fn.__module__ == "norvane_trader"
    if (name, signature) in METHODS:
        assert fn.__doc__ is None
    else:
        assert fn.__doc__ and fn.__doc__.strip() == fn.__doc__
    assert str(inspect.signature(fn)) == signature
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in inspect.signature(fn).parameters.values())


def test_get_quote_default_is_one_list_made_at_class_creation():
    default = Zavezav_stock.get_quote.__defaults__[0]
    assert default == [] and type(default) is list
    assert Zavezav_stock.get_quote.__defaults__[0] is default


@pytest.mark.parametrize("args, kwargs, message", [
    (("c", 1, "最新价", None, "extra"), {}, "takes from 1 to 5 positional arguments but 6 were given"),
    ((), {"money": 1}, "got an unexpected keyword argument 'money'"),
    (("c",), {"stock_code": "c"}, "got multiple values for argument 'stock_code'"),
])
def test_wrong_calls_raise_type_error(args, kwargs, message):
    obj = Zavezav_stock.__new__(Zavezav_stock)
    with pytest.raises(TypeError, match=message):
        obj.order_buy(*args, **kwargs)


# ---- main program and frame ---------------------------------------------------

def test_main_program_block_prints_the_deals_of_the_configured_account():
    out = run_py("""
        import json
        import config
        from xtquant import sim, xtconstant, xttrader, xttype
        import run_as_main

        term = sim.current()
        code = term.pick()
        term.set_position(config.putong_account_1, code, 1000)
        # One deal made beforehand through a session of its own.
        acc = xttype.StockAccount(config.putong_account_1)
        s = xttrader.XtQuantTrader(config.path, 1)
        s.start(); s.connect(); s.subscribe(acc)
        s.order_stock(acc, code, xtconstant.STOCK_SELL, 400, xtconstant.FIX_PRICE, term.stocks[code].bid_prices[0],
                      "x", "y")
        term.clear_log()

        module = run_as_main.run_as_main("norvane_trader")
        calls = [(c.name, [repr(a) for a in c.args], sorted(c.kwargs)) for c in term.calls]
        print(json.dumps([str(module.df_deals), calls, type(module.m_qmt_1).__name__, len(module.df_deals)]))
        """, STANDINS, os.path.join(ROOT, "tools"))
    printed, summary = out.rstrip("\n").rsplit("\n", 1)
    deals_text, calls, cls_name, n_deals = json.loads(summary)
    assert printed == "交易连接成功！\n" + deals_text
    assert "策略名称" in deals_text
    assert [c[0] for c in calls] == ["StockAccount", "XtQuantTrader", "start", "connect", "subscribe",
                                     "query_stock_trades"]
    assert calls[0][1] == [repr("10000001"), repr("STOCK")]
    assert cls_name == "Zavezav_stock" and n_deals == 1


@pytest.mark.parametrize("second", [
    "import importlib; importlib.reload(norvane_trader)",
    "del sys.modules['norvane_trader']; import norvane_trader",
], ids=["reload", "import-again"])
def test_second_initialisation_is_refused(second):
    out = run_py("""
        import json, sys
        import norvane_trader
        try:
            %s
        except RuntimeError as e:
            print(json.dumps(str(e)))
        """ % second, STANDINS)
    assert last_json(out) == REINIT


def test_second_interpreter_is_refused():
    try:
        import _xxsubinterpreters  # noqa: F401
    except ImportError:
        pytest.skip("no subinterpreters in this interpreter")
    out = run_py("""
        import _xxsubinterpreters as interpreters
        import norvane_trader
        try:
            interp = interpreters.create(isolated=False)  # 3.12: a legacy, shared-GIL interpreter
        except TypeError:
            interp = interpreters.create()
        interpreters.run_string(interp, '''
        try:
            import norvane_trader
        except ImportError as e:
            print("refused:", e, flush=True)
        ''')
        """, STANDINS)
    assert out.strip().splitlines()[-1] == "refused: " + SECOND_INTERP
