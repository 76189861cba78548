"""The main job, offline: the market module against the quote-service stand-in on 127.0.0.1."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "standins"))

from quote_service import QuoteService  # noqa: E402


def main():
    # Live-shaped: pages of 100, 100-300 ms a request, occasional dropped
    # connections and a rate limiter, paged at the default pace.
    with QuoteService(live=True) as svc:
        os.environ.update(svc.env)
        os.environ.setdefault("NORVANE_PROGRESS", "1")          # the bar, also when stderr is not a terminal
        os.environ.setdefault("NORVANE_SNAPSHOT_MAX_AGE", "600")  # one fetch serves the three calls below
        print("quote-service stand-in (live-shaped):", svc.list_url, svc.fallback_url, svc.quote_url)
        print("paging the whole market at the default pace of 0.5-1.5 s a page: about a minute")

        import norvane_market

        nf = norvane_market.Norvane_functions()  # fetches the snapshot, writes the stock list
        snapshot = nf.get_recent_all_stock_kline_data_from_eastmoney()
        print("\nmarket snapshot: %d stocks" % len(snapshot))
        print(snapshot.head())
        print("\nstock list written to", os.path.join(nf.file_full_dir, "A股列表.csv"))
        print("\nday's limit statistics:")
        print(nf.statistics_zdt_today())
        print("\nrequests to the list service: %d, dropped connections absorbed: %d"
              % (sum(r["listener"] != "quote" for r in svc.log), svc.drops))

    # The trading bridge against the stand-in terminal (standins/xtquant, standins/config.py).
    import norvane_trader
    from xtquant import sim

    term = sim.current()
    code = term.pick()
    term.set_position("10000001", code, 1000)
    zs = norvane_trader.Zavezav_stock("10000001")
    print("\nterminal quote:")
    print(zs.get_quote([code]))
    zs.order_buy(code, 50000, "卖一价")
    zs.order_sell(code)
    print(zs.query_asset())
    print(zs.quert_positions())


if __name__ == "__main__":
    main()
