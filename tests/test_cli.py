"""The `norvane` command, end to end in a subprocess against the stand-ins."""

import datetime
import os
import shutil
import subprocess
import sys

import pandas as pd
import pytest

import norvane_market
import norvane_standins
from norvane import cli

SUBCOMMANDS = ["daily", "show", "chart", "backfill"]


def norvane(*args, env=None, data=None):
    """Runs `python -m norvane ARGS`: (exit status, stdout, stderr)."""
    full = dict(os.environ, PYTHONIOENCODING="utf-8", **(env or {}))
    if data is not None:
        full["NORVANE_DATA_DIR"] = str(data)
    proc = subprocess.run([sys.executable, "-m", "norvane"] + list(args), env=full, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, encoding="utf-8", timeout=300)
    return proc.returncode, proc.stdout, proc.stderr


@pytest.fixture
def service(small_service):
    small_service.reset()
    return small_service


@pytest.fixture
def terminal_env():
    """The stand-in terminal and config for a subprocess."""
    return {"PYTHONPATH": norvane_standins.TERMINAL_DIR}


def stored(data):
    return sorted(p.name for p in (data / "daily").rglob("*.parquet")) if (data / "daily").exists() else []


@pytest.mark.parametrize("command", [None] + SUBCOMMANDS)
def test_help(command):
    status, out, err = norvane(*([command] if command else []), "--help")
    assert status == 0 and out.startswith("usage: norvane") and err == ""


def test_the_console_script_is_installed():
    script = shutil.which("norvane", path=os.path.dirname(sys.executable))
    assert script is not None
    assert subprocess.run([script, "--help"], stdout=subprocess.PIPE).returncode == 0


def test_backfill_then_daily_then_show_and_chart(service, terminal_env, tmp_path):
    data = tmp_path / "data"
    status, out, err = norvane("backfill", "--start", "20260601", env=terminal_env, data=data)
    assert status == 0, err
    assert out.startswith("saved ") and str(data / "daily") in out
    days = stored(data)
    assert len(days) > 40

    status, out, err = norvane("daily", env=dict(service.env, NORVANE_PROGRESS="0"), data=data)
    assert status == 0, err
    lines = out.splitlines()
    assert lines[0].startswith("saved %d stocks of " % sum(1 for s in service.market.stocks
                                                          if s.exch != "bj" and not s.suspended))
    assert any(line.split()[1:2] == ["全部"] for line in lines)  # the day's 全部 row
    header = next(i for i, line in enumerate(lines) if line.startswith("涨停情绪"))
    assert lines[header + 1].split()[:4] == ["交易日期", "涨停", "首板", "连板"]
    assert len([line for line in lines[header + 2:] if line[:4].isdigit()]) == 10
    assert "begins on" not in err  # the backfill holds the days before
    chart_line = [line for line in lines if line.startswith("chart of the last")]
    if chart_line:
        png = chart_line[0].rsplit(": ", 1)[1]
        with open(png, "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    else:
        assert "norvane[plot]" in err

    status, out, err = norvane("show", "--days", "5", "--csv", str(tmp_path / "s.csv"), data=data)
    assert status == 0, err
    assert "连板梯队" in out
    table = pd.read_csv(tmp_path / "s.csv", encoding="utf-8-sig")
    assert len(table) == 5 and list(table.columns[:2]) == ["交易日期", "涨停"]
    assert (tmp_path / "s.csv").read_bytes()[:3] == b"\xef\xbb\xbf"  # Excel reads it as UTF-8

    pytest.importorskip("matplotlib")
    status, out, err = norvane("chart", "--days", "20", "--out", str(tmp_path / "c.png"), data=data)
    assert status == 0, err
    assert out.strip() == str(tmp_path / "c.png") and (tmp_path / "c.png").stat().st_size > 10000


def test_daily_makes_a_data_directory_that_does_not_exist(service, tmp_path):
    status, out, err = norvane("--data-dir", str(tmp_path / "new" / "dir"), "daily",
                               env=dict(service.env, NORVANE_PROGRESS="0"))
    assert status == 0, err
    assert stored(tmp_path / "new" / "dir") and (tmp_path / "new" / "dir" / "A股列表.csv").is_file()
    # a first day alone: its streaks cannot be told, and the command says so
    assert "the daily store begins on" in err and "norvane backfill" in err
    assert "chart of the stored day: " in out or "norvane[plot]" in err


def test_the_console_script_finds_config_py_in_the_working_directory(tmp_path):
    sdk = tmp_path / "sdk"  # the stand-in SDK alone, without its config module
    shutil.copytree(os.path.join(norvane_standins.TERMINAL_DIR, "xtquant"), str(sdk / "xtquant"))
    work = tmp_path / "work"
    work.mkdir()
    shutil.copy(os.path.join(norvane_standins.TERMINAL_DIR, "config.py"), str(work / "config.py"))
    script = shutil.which("norvane", path=os.path.dirname(sys.executable))
    proc = subprocess.run([script, "--data-dir", str(tmp_path / "data"), "backfill", "--start", "20261201"],
                          cwd=str(work), env=dict(os.environ, PYTHONPATH=str(sdk)), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, encoding="utf-8", timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert stored(tmp_path / "data")


def test_a_failing_quote_service_stores_nothing(service, tmp_path):
    for listener in ("primary", "fallback"):
        service.faults[listener].status = 503
    status, out, err = norvane("daily", env=dict(service.env, NORVANE_HTTP_RETRIES="0", NORVANE_PROGRESS="0"),
                               data=tmp_path)
    assert status == 2
    assert "norvane daily: the quote service gave no usable answer, nothing was stored" in err
    assert out == "" and stored(tmp_path) == []


@pytest.mark.parametrize("args, message", [
    (["show"], "holds no day yet"),
    (["chart"], "holds no day yet"),
    (["backfill", "--start", "2026-06-01"], "is not a date of the form YYYYMMDD"),
    (["backfill", "--start", "20260231"], "is not a date of the form YYYYMMDD"),
    (["backfill", "--start", "20260601", "--end", "20260501"], "--end 20260501 is before --start 20260601"),
    (["show", "--days", "0"], "is not a whole number of days above 0"),
    (["backfill", "--start", "29991231"], "--start 29991231 is after today"),
    (["show", "--csv", os.path.join("no-such-folder", "s.csv")], "its folder does not exist"),
])
def test_errors_say_what_to_fix(args, message, tmp_path, terminal_env):
    status, out, err = norvane(*args, env=terminal_env, data=tmp_path)
    assert status == 2 and message in err and out == ""


def test_a_data_directory_that_is_a_file(tmp_path):
    (tmp_path / "f").write_text("")
    status, out, err = norvane("show", data=tmp_path / "f")
    assert status == 2 and "is a file, not a directory" in err and out == ""


def test_backfill_without_the_terminals_sdk(tmp_path):
    status, out, err = norvane("backfill", "--start", "20260601", env={"PYTHONPATH": ""}, data=tmp_path)
    assert status == 2
    assert "the backfill reads daily bars from the trading terminal" in err and "xtquant" in err


@pytest.mark.parametrize("when, open_", [
    ("2026-12-11 10:30", True),    # a Friday, trading
    ("2026-12-11 09:00", False),   # before the call auction
    ("2026-12-11 15:00", False),   # closed
    ("2026-12-12 10:30", False),   # Saturday
    ("2026-10-05 10:30", False),   # National Day holiday
])
def test_trading_hours_are_beijing_times_of_trading_days(when, open_):
    now = datetime.datetime.strptime(when, "%Y-%m-%d %H:%M").replace(tzinfo=cli.BEIJING)
    assert cli.trading_now(now) is open_


def test_the_backfilled_store_feeds_the_streaks(terminal_env, tmp_path, monkeypatch):
    assert norvane("backfill", "--start", "20260901", "--end", "20261130", env=terminal_env, data=tmp_path)[0] == 0
    monkeypatch.setenv("NORVANE_DATA_DIR", str(tmp_path))
    nf = norvane_market.Norvane_functions.__new__(norvane_market.Norvane_functions)
    df = nf.cal_zdt_streak()
    assert df["交易日期"].min() >= pd.Timestamp("2026-09-01") and df["交易日期"].max() <= pd.Timestamp("2026-11-30")
    assert df["连板数"].max() >= 2
