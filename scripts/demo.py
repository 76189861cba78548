"""The main job, offline: the market module against the quote-service stand-in on 127.0.0.1."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "standins"))

from quote_service import QuoteService  # noqa: E402


def main():
    with QuoteService() as svc:
        os.environ.update(svc.env)
        print("quote-service stand-in:", svc.list_url, svc.fallback_url, svc.quote_url)

        import norvane_market

        nf = norvane_market.Norvane_functions()  # fetches the snapshot, writes the stock list
        snapshot = nf.get_recent_all_stock_kline_data_from_eastmoney()
        print("\nmarket snapshot: %d stocks" % len(snapshot))
        print(snapshot.head())
        print("\nstock list written to", os.path.join(nf.file_full_dir, "A股列表.csv"))
        print("\nday's limit statistics:")
        print(nf.statistics_zdt_today())


if __name__ == "__main__":
    main()
