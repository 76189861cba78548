"""The `norvane` command: the after-close routine over the daily store.

    norvane daily                      fetch the market, store the day, print its statistics and sentiment, chart
    norvane show [--days N] [--csv F]  the sentiment and the ladder from the store (no network)
    norvane chart [--days N] [--out F] the sentiment chart of the stored days as a PNG
    norvane backfill --start YYYYMMDD [--end YYYYMMDD]
                                       daily bars from the trading terminal into the store

Tables go to standard output, progress and notes to standard error. Exit status: 0 on success, 2 on
an error (the message says what to fix).
"""

import argparse
import datetime
import os
import sys

# Calendar days of history loaded for every day shown, so that a streak that began before the first
# shown day is counted whole.
LOOKBACK_DAYS = 60

BEIJING = datetime.timezone(datetime.timedelta(hours=8))


class Failure(Exception):
    """An error to report in one line and exit with status 2."""


def note(text):
    print(text, file=sys.stderr, flush=True)


def market():
    """A Norvane_functions object without the constructor's fetch (the methods need no state)."""
    import norvane_market

    return norvane_market.Norvane_functions.__new__(norvane_market.Norvane_functions)


def day_arg(text):
    """A YYYYMMDD argument, checked."""
    try:
        return datetime.datetime.strptime(text, "%Y%m%d").date()
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a date of the form YYYYMMDD (for example 20250102)" % text)


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("%r is not a whole number of days above 0" % text)
    return value


def store_dir():
    import platformdirs

    chosen = os.environ.get("NORVANE_DATA_DIR")
    return os.path.join(os.path.abspath(chosen) if chosen else platformdirs.user_data_dir("norvane", appauthor=False),
                        "daily")


def history(nf, days):
    """The stored days, enough of them before the last `days` for whole streaks: (table, first day
    shown, last day). A Failure when the store holds nothing."""
    today = datetime.date.today()
    # A window that holds `days` trading days and the lookback when the store is current; the whole
    # store when it is not.
    df = nf.load_daily(start=today - datetime.timedelta(days=days * 7 // 5 + 20 + LOOKBACK_DAYS))
    if df.empty or df["交易日期"].nunique() < days:
        df = nf.load_daily()
    if df.empty:
        raise Failure("the daily store in %s holds no day yet: run `norvane daily` after the close, or "
                      "`norvane backfill --start YYYYMMDD` with the trading terminal" % store_dir())
    dates = df["交易日期"].drop_duplicates()
    first_shown = dates.iloc[max(0, len(dates) - days)]
    keep = df["交易日期"] >= first_shown - datetime.timedelta(days=LOOKBACK_DAYS)
    return df[keep].reset_index(drop=True), first_shown, dates.iloc[-1]


def sentiment_of(nf, df, first_shown):
    if df["交易日期"].iloc[0] == first_shown:  # no stored day before the first one shown
        note("the daily store begins on %s: streaks are counted from that day, so its limit-ups are all first "
             "boards (首板) and its promotion rates are empty; `norvane backfill --start YYYYMMDD` with the "
             "trading terminal fills the days before" % first_shown.strftime("%Y-%m-%d"))
    table = nf.statistics_zdt_sentiment(df)
    return table[table["交易日期"] >= first_shown].reset_index(drop=True)


def chart(nf, table, out):
    """Writes the chart; False, with a note, when matplotlib is missing."""
    try:
        nf.plot_zdt_sentiment(table, out)
    except ImportError as e:
        note("no chart: %s" % e)
        return False
    return True


def default_chart_path(last):
    charts = os.path.join(os.path.dirname(store_dir()), "charts")
    os.makedirs(charts, exist_ok=True)
    return os.path.join(charts, "sentiment-%s.png" % last.strftime("%Y%m%d"))


def trading_now(now):
    """True from 09:15 to 15:00 Beijing time on a trading day: the day's bars are not final."""
    import chinese_calendar

    if now.weekday() >= 5 or not (datetime.time(9, 15) <= now.time() < datetime.time(15, 0)):
        return False
    try:
        return not chinese_calendar.is_holiday(now.date())
    except NotImplementedError:  # a year the calendar does not cover
        return True


# ---- commands ------------------------------------------------------------------------

def cmd_daily(args):
    import requests

    # The constructor's fetch (which also writes the stock list) serves the snapshot call too.
    os.environ.setdefault("NORVANE_SNAPSHOT_MAX_AGE", "600")
    import norvane_market

    if trading_now(datetime.datetime.now(BEIJING)):
        note("the trading day is not closed yet (it closes at 15:00 Beijing time): the bars saved now are "
             "intraday; run `norvane daily` again after the close to replace the day")
    note("fetching the market snapshot from the quote service ...")
    try:
        nf = norvane_market.Norvane_functions()
        df = nf.get_recent_all_stock_kline_data_from_eastmoney()
    except requests.RequestException as e:
        raise Failure("the quote service gave no usable answer, nothing was stored: %s" % e)
    if df.empty:
        raise Failure("the quote service answered an empty market, nothing was stored")
    rows = nf.save_daily(df)
    hist, first_shown, last = history(nf, 60)  # the day is the last stored one now
    print("saved %d stocks of %s in %s (the stock list: %s)"
          % (rows, last.strftime("%Y-%m-%d"), store_dir(), os.path.join(nf.file_full_dir, "A股列表.csv")))
    stats = nf.statistics_zdt_today(df.assign(交易日期=last))  # under the trading day it shows
    print("\n%s 涨跌停统计（全部）" % last.strftime("%Y-%m-%d"))
    print(stats[stats["股票分类"] == "全部"].to_string(index=False))

    table = sentiment_of(nf, hist, first_shown)
    print("\n涨停情绪（最近 %d 个交易日）" % min(10, len(table)))
    print(table.tail(10).to_string(index=False))
    out = default_chart_path(last)
    if chart(nf, table, out):
        shown = "the stored day" if len(table) == 1 else "the last %d stored days" % len(table)
        print("\nchart of %s: %s" % (shown, out))
    return 0


def cmd_show(args):
    nf = market()
    hist, first_shown, last = history(nf, args.days)
    table = sentiment_of(nf, hist, first_shown)
    print("涨停情绪（最近 %d 个交易日）" % len(table))
    print(table.to_string(index=False))
    ladder = nf.statistics_zdt_ladder(hist)
    ladder = ladder[ladder["交易日期"] == last]
    print("\n%s 连板梯队" % last.strftime("%Y-%m-%d"))
    print(ladder.to_string(index=False))
    if args.csv:
        table.to_csv(args.csv, index=False, encoding="utf-8-sig")  # with a BOM: Excel reads it as UTF-8
        note("sentiment written to %s" % os.path.abspath(args.csv))
    return 0


def cmd_chart(args):
    nf = market()
    hist, first_shown, last = history(nf, args.days)
    table = sentiment_of(nf, hist, first_shown)
    out = args.out or default_chart_path(last)
    if not chart(nf, table, out):
        return 2
    print(os.path.abspath(out))
    return 0


def cmd_backfill(args):
    if args.end is not None and args.end < args.start:
        raise Failure("--end %s is before --start %s" % (args.end.strftime("%Y%m%d"), args.start.strftime("%Y%m%d")))
    if args.start > datetime.datetime.now(BEIJING).date():
        raise Failure("--start %s is after today: the terminal has bars of past days only"
                      % args.start.strftime("%Y%m%d"))
    # config.py lies beside the user's scripts, where `norvane` runs: as for `python -m norvane`, the
    # working directory comes first.
    if os.getcwd() not in sys.path:
        sys.path.insert(0, os.getcwd())
    try:
        import norvane_trader
    except ImportError as e:
        raise Failure("the backfill reads daily bars from the trading terminal through its SDK xtquant and your "
                      "config.py: %s" % e)
    # The bars come through the terminal's data calls: no trading session is opened.
    zs = norvane_trader.Zavezav_stock.__new__(norvane_trader.Zavezav_stock)
    end = args.end.strftime("%Y%m%d") if args.end else ""
    note("reading daily bars from the terminal, %s to %s ..." % (args.start.strftime("%Y%m%d"), end or "today"))
    bars = zs.get_daily_bars(None, args.start.strftime("%Y%m%d"), end)
    if bars is None or bars.empty:
        raise Failure("the terminal has no daily bars from %s to %s" % (args.start.strftime("%Y%m%d"), end or "today"))
    nf = market()
    rows = nf.save_daily(bars)
    days = bars["交易日期"].nunique()
    print("saved %d bars of %d trading days (%s to %s) in %s"
          % (rows, days, bars["交易日期"].min().strftime("%Y-%m-%d"), bars["交易日期"].max().strftime("%Y-%m-%d"),
             store_dir()))
    return 0


def parser():
    p = argparse.ArgumentParser(
        prog="norvane",
        description="The after-close routine for the A-share market: fetch the day, keep it in the daily store, "
                    "look at the limit-up sentiment. The store lies in NORVANE_DATA_DIR when set, else in the "
                    "user's data directory.")
    p.add_argument("--data-dir", metavar="DIR", help="the data directory (default: NORVANE_DATA_DIR, else the "
                                                     "user's data directory)")
    sub = p.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True
    daily = sub.add_parser(
        "daily", help="fetch the market, store the day, print its statistics and sentiment, write the chart",
        description="Fetches the market snapshot from the quote service (progress on standard error), saves it "
                    "in the daily store, prints the day's statistics row of all stocks (全部) and the sentiment of "
                    "the last 10 stored days, and writes the chart of the last 60 stored days as a PNG. Run during "
                    "trading hours, it says so: the next run replaces the day.")
    daily.set_defaults(run=cmd_daily)
    show = sub.add_parser("show", help="the sentiment and the ladder from the store (no network)",
                          description="Prints the sentiment of the last N stored days and the ladder (连板梯队) "
                                      "of the last one, from the daily store.")
    show.add_argument("--days", type=positive, default=10, metavar="N", help="days shown (default 10)")
    show.add_argument("--csv", metavar="FILE", help="also write the sentiment table to FILE (UTF-8 with BOM)")
    show.set_defaults(run=cmd_show)
    ch = sub.add_parser("chart", help="the sentiment chart of the stored days as a PNG",
                        description="Writes the sentiment chart of the last N stored days and prints its path.")
    ch.add_argument("--days", type=positive, default=60, metavar="N", help="days shown (default 60)")
    ch.add_argument("--out", metavar="FILE",
                    help="the PNG to write (default: charts/sentiment-<last day>.png in the data directory)")
    ch.set_defaults(run=cmd_chart)
    bf = sub.add_parser("backfill", help="daily bars from the trading terminal into the store",
                        description="Reads unadjusted daily bars of every A-share from the running trading terminal "
                                    "(its SDK xtquant and your config.py are needed), downloading what the terminal "
                                    "lacks first, and saves every date in the daily store.")
    bf.add_argument("--start", type=day_arg, required=True, metavar="YYYYMMDD", help="first date")
    bf.add_argument("--end", type=day_arg, metavar="YYYYMMDD", help="last date (default: today)")
    bf.set_defaults(run=cmd_backfill)
    return p


def main(argv=None):
    args = parser().parse_args(argv)
    if args.data_dir:
        os.environ["NORVANE_DATA_DIR"] = os.path.abspath(args.data_dir)
    try:
        chosen = os.environ.get("NORVANE_DATA_DIR")
        if chosen and os.path.exists(chosen) and not os.path.isdir(chosen):
            raise Failure("the data directory %s is a file, not a directory: give --data-dir DIR or "
                          "NORVANE_DATA_DIR a directory" % chosen)
        if getattr(args, "csv", None) and not os.path.isdir(os.path.dirname(os.path.abspath(args.csv))):
            raise Failure("--csv %s: its folder does not exist" % args.csv)
        if args.command in ("daily", "backfill") and os.environ.get("NORVANE_DATA_DIR"):
            os.makedirs(os.environ["NORVANE_DATA_DIR"], exist_ok=True)  # the stock list goes there too
        return args.run(args)
    except Failure as e:
        note("norvane %s: %s" % (args.command, e))
        return 2
    except (OSError, ValueError) as e:
        note("norvane %s: %s: %s" % (args.command, type(e).__name__, e))
        return 2
    except KeyboardInterrupt:
        note("norvane %s: interrupted" % args.command)
        return 130


if __name__ == "__main__":
    sys.exit(main())
