"""The sentiment chart of Norvane_functions.plot_zdt_sentiment.

Built on matplotlib.figure.Figure without pyplot: no window opens, and the
user's backend, rcParams and open figures are left alone. Chinese labels use
a CJK font the machine has (the user's own choice in rcParams["font.sans-serif"]
first, then the usual Windows, macOS and Linux ones, then any installed font
that has every character); without one the labels are English.
"""
import io

try:
    from matplotlib import __version__ as _mpl_version
    from matplotlib import font_manager, rcParams
    from matplotlib.figure import Figure
    from matplotlib.ft2font import FT2Font
    from matplotlib.ticker import FixedLocator, FuncFormatter, MaxNLocator
except ImportError as e:  # the optional dependency
    raise ImportError(
        "plot_zdt_sentiment needs matplotlib, an optional dependency of norvane: pip install norvane[plot] "
        "(or pip install matplotlib)"
    ) from e

import pandas as pd

__all__ = ["plot_sentiment", "cjk_font", "LABELS", "CHART_CHARS"]

# Every text of the chart: its Chinese form and its English fallback.
LABELS = {
    "title": ("涨停情绪", "Limit-up sentiment"),
    "涨停": ("涨停", "Limit-up"),
    "跌停": ("跌停", "Limit-down"),
    "炸板": ("炸板", "Blown"),
    "炸板率": ("炸板率", "Blow-up rate"),
    "昨日涨停今日红盘率": ("昨日涨停今日红盘率", "Yesterday's limit-ups closing up"),
    "首板晋级率": ("首板晋级率", "First-board promotion"),
    "最高板": ("最高板", "Highest board"),
    "昨日涨停今日涨幅": ("昨日涨停今日涨幅", "Yesterday's limit-ups, change"),
    "count": ("家数", "Stocks"),
    "rate": ("比率 (%)", "Rate (%)"),
    "height": ("板数", "Boards"),
    "change": ("涨幅 (%)", "Change (%)"),
}

# The characters a CJK font must have to set the Chinese labels: theirs, the
# title's dates, and "lp", with which matplotlib measures line heights.
CHART_CHARS = "".join(zh for zh, _ in LABELS.values()) + "0123456789-~lp"

COLUMNS = ["交易日期", "涨停", "跌停", "炸板", "炸板率", "昨日涨停今日红盘率", "首板晋级率", "最高板", "昨日涨停今日涨幅"]

# CJK fonts by preference: Windows, macOS, Linux (Noto CJK lists its Japanese
# face first in its collection, which holds the Chinese glyphs too).
PREFERRED = (
    "Microsoft YaHei", "SimHei", "PingFang SC", "Hiragino Sans GB", "Heiti SC", "STHeiti", "Noto Sans CJK SC",
    "Noto Sans SC", "Source Han Sans SC", "Source Han Sans CN", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
    "Noto Sans CJK JP", "Noto Sans CJK TC", "Noto Serif CJK SC", "Noto Serif CJK JP", "SimSun", "Arial Unicode MS",
)

# Fonts that map every character to a placeholder glyph: never a CJK font.
_PLACEHOLDERS = ("Last Resort",)

_covers = {}  # (font file, characters) -> whether the font has a glyph for each


def _has_glyphs(fname, chars):
    key = (fname, chars)
    if key not in _covers:
        try:
            font = FT2Font(fname)
            _covers[key] = all(font.get_char_index(ord(ch)) for ch in chars)
        except (OSError, RuntimeError, ValueError):  # unreadable or not a font FreeType takes
            _covers[key] = False
    return _covers[key]


def _weight(entry):
    w = entry.weight
    return w if isinstance(w, int) else font_manager.weight_dict.get(w, 400)


def cjk_font(text):
    """FontProperties of an installed font with a glyph for every character of text, or None.

    The families in rcParams["font.sans-serif"] come first, then PREFERRED,
    then every other font matplotlib knows; regular weight and upright style
    first within a family.
    """
    chars = "".join(sorted({ch for ch in text if not ch.isspace()}))
    wanted = [name.lower() for name in list(rcParams["font.sans-serif"]) + list(PREFERRED)]
    rank = {}
    for i, name in enumerate(wanted):
        rank.setdefault(name, i)
    entries = [e for e in font_manager.fontManager.ttflist if not e.name.startswith(_PLACEHOLDERS)]
    entries.sort(key=lambda e: (rank.get(e.name.lower(), len(wanted)), abs(_weight(e) - 400), e.style != "normal",
                                e.fname))
    for entry in entries:
        if _has_glyphs(entry.fname, chars):
            return font_manager.FontProperties(fname=entry.fname)
    return None


def _labels():
    """The label texts and the font they are set in (None: matplotlib's default, English texts)."""
    font = cjk_font(CHART_CHARS)
    pick = 0 if font is not None else 1
    return {key: texts[pick] for key, texts in LABELS.items()}, font


def _font(font, size=None):
    if font is None:
        return None if size is None else font_manager.FontProperties(size=size)
    font = font.copy()
    if size is not None:
        font.set_size(size)
    return font


def _headroom(*axes, share=0.25):
    """Room above the data for the legend."""
    for ax in axes:
        lo, hi = ax.get_ylim()
        ax.set_ylim(lo, hi + (hi - lo) * share)


class SentimentFigure(Figure):
    """A Figure that a notebook shows as a PNG by itself: without pyplot, no inline backend has told
    IPython how to show figures (where one has, its own way wins)."""

    def _repr_png_(self):
        buf = io.BytesIO()
        self.savefig(buf, format="png", dpi=100)
        return buf.getvalue()


def plot_sentiment(df_sentiment, path=None):
    """The sentiment table of statistics_zdt_sentiment as a Figure of three panels over the trading dates:
    counts (涨停, 跌停, 炸板), rates (炸板率, 昨日涨停今日红盘率, 首板晋级率), and 最高板 with 昨日涨停今日涨幅.
    With path, the figure is also saved there (PNG; an extension such as .svg or .pdf picks that format)."""
    if df_sentiment is None:
        raise ValueError("df_sentiment is None: statistics_zdt_sentiment found no data to plot")
    if not isinstance(df_sentiment, pd.DataFrame):
        raise TypeError("df_sentiment must be the DataFrame statistics_zdt_sentiment returns, not %s"
                        % type(df_sentiment).__name__)
    missing = [c for c in COLUMNS if c not in df_sentiment.columns]
    if missing:
        raise ValueError("df_sentiment lacks the columns %s: pass the table statistics_zdt_sentiment returns"
                         % ", ".join('"%s"' % c for c in missing))
    if df_sentiment.empty:
        raise ValueError("df_sentiment has no rows: nothing to plot")

    table = df_sentiment.sort_values("交易日期", kind="stable")
    dates = pd.to_datetime(table["交易日期"]).dt.strftime("%Y-%m-%d").tolist()
    x = list(range(len(table)))
    text, font = _labels()

    def values(column):
        return pd.to_numeric(table[column], errors="coerce").astype("float64").to_numpy()

    if tuple(int(p) for p in _mpl_version.split(".")[:2]) >= (3, 6):
        fig = SentimentFigure(figsize=(11, 8.5), layout="constrained")
    else:
        fig = SentimentFigure(figsize=(11, 8.5), constrained_layout=True)
    counts, rates, heights = fig.subplots(3, 1, sharex=True, gridspec_kw={"height_ratios": [3, 2, 2]})
    title = text["title"] + "  %s ~ %s" % (dates[0], dates[-1])
    fig.suptitle(title, fontproperties=_font(font, "x-large"))

    # Red up, green down, as Chinese quote screens show them.
    for column, colour in (("涨停", "#d62728"), ("跌停", "#2ca02c"), ("炸板", "#ff7f0e")):
        counts.plot(x, values(column), marker="o", markersize=3, color=colour, label=text[column])
    counts.set_ylabel(text["count"], fontproperties=_font(font))
    counts.legend(prop=_font(font), loc="upper left", ncol=3)

    for column, colour in (("炸板率", "#ff7f0e"), ("昨日涨停今日红盘率", "#d62728"), ("首板晋级率", "#9467bd")):
        rates.plot(x, values(column), marker="o", markersize=3, color=colour, label=text[column])
    rates.set_ylabel(text["rate"], fontproperties=_font(font))
    rates.legend(prop=_font(font), loc="upper left", ncol=3)

    heights.bar(x, values("最高板"), color="#d62728", alpha=0.35, label=text["最高板"])
    heights.set_ylabel(text["height"], fontproperties=_font(font))
    heights.yaxis.set_major_locator(MaxNLocator(integer=True))
    change = heights.twinx()
    change.plot(x, values("昨日涨停今日涨幅"), marker="o", markersize=3, color="#1f77b4", label=text["昨日涨停今日涨幅"])
    change.axhline(0.0, color="#1f77b4", linewidth=0.6, alpha=0.5)
    change.set_ylabel(text["change"], fontproperties=_font(font))
    handles = heights.get_legend_handles_labels()[0] + change.get_legend_handles_labels()[0]
    change.legend(handles, [h.get_label() for h in handles], prop=_font(font), loc="upper left", ncol=2)

    _headroom(counts, rates, heights, change)
    for ax in (counts, rates, heights):
        ax.grid(True, alpha=0.3)
    # A tick on every step-th date, at most 12; a few dates sit in the middle of room for five.
    step = -(-len(x) // 12)
    heights.xaxis.set_major_locator(FixedLocator(x[::step]))
    heights.xaxis.set_major_formatter(FuncFormatter(lambda v, _: dates[int(round(v))]))
    pad = max(0, 5 - len(x)) / 2
    heights.set_xlim(-0.6 - pad, len(x) - 0.4 + pad)
    heights.tick_params(axis="x", labelrotation=30)

    if path is not None:
        fig.savefig(path, dpi=150)
    return fig
