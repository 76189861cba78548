"""The daily store: save_daily and load_daily."""

import datetime
import os
import subprocess
import sys
import textwrap

import pandas as pd
import pytest

import norvane_market as nm
from test_limits import assert_same_frame


@pytest.fixture
def store(tmp_path, monkeypatch):
    monkeypatch.setenv("NORVANE_DATA_DIR", str(tmp_path))
    return tmp_path / "daily"


@pytest.fixture(scope="module")
def nf():
    return nm.Norvane_functions.__new__(nm.Norvane_functions)


@pytest.fixture(scope="module")
def snapshot(quote_service):
    """A real snapshot table of the stand-in's market, fetched once."""
    env = {k: os.environ.get(k) for k in quote_service.env}
    os.environ.update(quote_service.env)
    try:
        quote_service.reset()
        obj = nm.Norvane_functions.__new__(nm.Norvane_functions)
        return obj.get_recent_all_stock_kline_data_from_eastmoney()
    finally:
        for k, v in env.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


def dated(df, day):
    return df.assign(交易日期=pd.Timestamp(day).as_unit(df["交易日期"].dt.unit)
                     if hasattr(pd.Timestamp, "as_unit") else pd.Timestamp(day))


def stored_days(store):
    return sorted(p.name for p in store.rglob("*") if p.is_file())


def test_round_trip_keeps_rows_and_dtypes(nf, store, snapshot):
    day = dated(snapshot, "2026-12-11")
    assert nf.save_daily(day) == len(day)
    assert stored_days(store) == ["20261211.parquet"]
    back = nf.load_daily()
    want = day.sort_values("股票代码", kind="stable").reset_index(drop=True)
    assert_same_frame(back, want)


def test_only_the_snapshot_columns_are_stored(nf, store, snapshot):
    day = nf.cal_zdt_price_plus(dated(snapshot, "2026-12-11"))  # adds prices and flags
    day = day.drop(columns=["涨速", "换手率"])
    nf.save_daily(day)
    assert list(nf.load_daily().columns) == [c for c in snapshot.columns if c not in ("涨速", "换手率")]


def test_saving_a_date_again_replaces_it(nf, store, snapshot):
    day = dated(snapshot, "2026-12-10")
    nf.save_daily(day)
    later = day.head(50).assign(收盘价=day["收盘价"].head(50) + 1)
    assert nf.save_daily(later) == 50
    back = nf.load_daily()
    assert len(back) == 50
    assert back["收盘价"].tolist() == later.sort_values("股票代码")["收盘价"].tolist()


@pytest.mark.parametrize("fetched, stored", [
    ("2026-12-11", "20261211"),  # a Friday
    ("2026-12-12", "20261211"),  # Saturday: Friday's closes
    ("2026-12-13", "20261211"),  # Sunday
    ("2026-10-05", "20260930"),  # inside the National Day holiday (a Monday)
    ("2031-06-03", "20310603"),  # a weekday beyond the calendar's years trades, with a warning
    ("2031-06-07", "20310606"),  # a Saturday beyond them does not
])
def test_a_snapshot_is_stored_under_the_trading_day_it_shows(nf, store, snapshot, fetched, stored):
    if fetched < "2031":
        nf.save_daily(dated(snapshot.head(20), fetched))
    else:
        with pytest.warns(UserWarning, match="does not cover %s-.*taken as a trading day.*pip install -U "
                                             "chinesecalendar" % stored[:4]):
            nf.save_daily(dated(snapshot.head(20), fetched))
    assert stored_days(store) == [stored + ".parquet"]
    back = nf.load_daily()
    assert (back["交易日期"] == pd.Timestamp(stored)).all()


def test_two_fetches_of_one_trading_day_keep_the_later(nf, store, snapshot):
    friday = dated(snapshot.head(10), "2026-12-11")
    saturday = dated(snapshot.head(10), "2026-12-12").assign(收盘价=99.0)
    assert nf.save_daily(pd.concat([saturday, friday])) == 10
    assert (nf.load_daily()["收盘价"] == 99.0).all()


def test_load_by_range_and_by_codes_in_any_form(nf, store, snapshot):
    days = ["2026-12-07", "2026-12-08", "2026-12-09"]
    nf.save_daily(pd.concat([dated(snapshot.head(30), d) for d in days]))
    assert len(nf.load_daily()) == 90
    assert nf.load_daily(start="20261208")["交易日期"].dt.strftime("%Y%m%d").unique().tolist() == ["20261208", "20261209"]
    assert nf.load_daily(end=datetime.date(2026, 12, 7))["交易日期"].nunique() == 1
    assert nf.load_daily("2026-12-08", "2026-12-08")["交易日期"].nunique() == 1
    one = snapshot["股票代码"].iloc[3]
    got = nf.load_daily(codes=[one[2:] + "." + one[:2].upper()])
    assert got["股票代码"].tolist() == [one] * 3
    assert got["交易日期"].is_monotonic_increasing
    got = nf.load_daily(codes=one)
    assert len(got) == 3


def test_days_saved_from_any_column_types_load_as_one_table(nf, store, snapshot):
    import pyarrow as pa
    import pyarrow.parquet as pq

    base = dated(snapshot.head(10), "2026-12-07")
    nf.save_daily(base.astype({"股票代码": object, "股票名称": object}))
    arrow_text = pd.ArrowDtype(pa.large_string())
    nf.save_daily(dated(base, "2026-12-08").astype({"股票代码": arrow_text, "股票名称": arrow_text}))
    # a day written by other tools: large strings, a timestamp, whole numbers
    other = pa.Table.from_pandas(dated(base, "2026-12-09").astype({"成交量": "int64"}), preserve_index=False)
    other = other.cast(pa.schema([pa.field(f.name, pa.large_string()) if pa.types.is_string(f.type) else f
                                  for f in other.schema]))
    pq.write_table(other, str(store / "2026" / "20261209.parquet"))
    back = nf.load_daily()
    assert len(back) == 30 and back["交易日期"].nunique() == 3
    assert back.dtypes.equals(snapshot.dtypes)


def test_an_empty_store_gives_an_empty_table(nf, store):
    out = nf.load_daily()
    assert isinstance(out, pd.DataFrame) and out.shape == (0, 0)


def test_leftovers_of_an_interrupted_write_are_ignored_and_the_old_file_kept(nf, store, snapshot):
    day = dated(snapshot, "2026-12-11")
    nf.save_daily(day)
    # a crash before the replace leaves a temporary file beside the day
    (store / "2026" / ".20261211.parquet.abc123.tmp").write_bytes(b"PAR1 half a file")
    import pyarrow.parquet

    def broken(table, where, **kwargs):
        where.write(b"PAR1 some bytes")
        raise OSError(28, "No space left on device")

    with pytest.MonkeyPatch.context() as mp, pytest.raises(OSError, match="No space left on device"):
        mp.setattr(pyarrow.parquet, "write_table", broken)
        nf.save_daily(day.assign(收盘价=1.0))
    assert sorted(os.listdir(store / "2026")) == [".20261211.parquet.abc123.tmp", "20261211.parquet"]
    assert_same_frame(nf.load_daily(), day.sort_values("股票代码", kind="stable").reset_index(drop=True))


def test_two_processes_saving_one_date_leave_one_whole_file(nf, store, snapshot, tmp_path):
    day = dated(snapshot, "2026-12-11")
    source = tmp_path / "day.pkl"
    day.to_pickle(str(source))
    code = textwrap.dedent("""
        import sys, pandas as pd, norvane_market as nm
        nf = nm.Norvane_functions.__new__(nm.Norvane_functions)
        df = pd.read_pickle(sys.argv[1]).assign(收盘价=float(sys.argv[2]))
        for _ in range(15):
            nf.save_daily(df)
        """)
    procs = [subprocess.Popen([sys.executable, "-c", code, str(source), price]) for price in ("1", "2")]
    assert [p.wait(timeout=120) for p in procs] == [0, 0]
    assert os.listdir(store / "2026") == ["20261211.parquet"]
    back = nf.load_daily()
    assert len(back) == len(day) and back["收盘价"].nunique() == 1


def test_a_corrupt_file_is_an_error_naming_it(nf, store, snapshot):
    # days read at once by several threads: the one that fails is named, whichever finishes first
    days = ["2026-11-%02d" % d for d in (23, 24, 25, 26, 27, 30)] + ["2026-12-%02d" % d for d in range(1, 12)
                                                                      if d not in (5, 6)]
    nf.save_daily(pd.concat([dated(snapshot.head(5), d) for d in days]))
    bad = store / "2026" / "20261210.parquet"
    bad.write_bytes(bad.read_bytes()[:40])
    with pytest.raises(OSError, match="20261210.parquet.*cannot be read") as info:
        nf.load_daily()
    assert info.value.__cause__ is not None
    assert len(nf.load_daily(start="20261211")) == 5  # the other days still load
    assert len(nf.load_daily(end="20261209")) == 5 * (len(days) - 2)


@pytest.mark.parametrize("change, message", [
    (lambda df: df.drop(columns=["前收盘价", "股票名称"]), "missing: 股票名称, 前收盘价"),
    (lambda df: df.assign(交易日期=[pd.NaT] + [pd.Timestamp("2026-12-11")] * (len(df) - 1)),
     "rows without 交易日期: 1 "),
    (lambda df: pd.concat([df, df.head(1)]), "has two rows on 2026-12-11"),
])
def test_refused_tables_save_nothing(nf, store, snapshot, change, message):
    with pytest.raises(ValueError, match=message):
        nf.save_daily(change(dated(snapshot.head(20), "2026-12-11")))
    assert not store.exists()


def test_an_unwritable_store_names_the_directory_and_the_variable(nf, tmp_path, monkeypatch, snapshot):
    blocker = tmp_path / "file"
    blocker.write_text("not a directory")
    monkeypatch.setenv("NORVANE_DATA_DIR", str(blocker))
    with pytest.raises(OSError, match="NORVANE_DATA_DIR") as info:
        nf.save_daily(dated(snapshot.head(5), "2026-12-11"))
    assert str(blocker) in str(info.value)


def test_the_store_defaults_to_the_users_data_directory(nf, monkeypatch, snapshot, user_data_dir):
    monkeypatch.delenv("NORVANE_DATA_DIR", raising=False)
    nf.save_daily(dated(snapshot.head(5), "2026-12-11"))
    assert os.path.isfile(os.path.join(user_data_dir, "daily", "2026", "20261211.parquet"))


@pytest.mark.parametrize("bad", ["2026-13-45", "yesterday", 3.5])
def test_load_names_a_date_it_cannot_read(nf, store, bad):
    with pytest.raises(ValueError, match="start=.* is not a date"):
        nf.load_daily(start=bad)
