"""The sentiment chart: plot_zdt_sentiment and the package norvane.plot."""
import sys

import pandas as pd
import pytest

import multiday_pandas as mp
import norvane_market as nm

pytestmark = pytest.mark.filterwarnings("error")  # a glyph missing from a font is a warning: no boxes


@pytest.fixture(scope="module")
def sentiment():
    funcs = nm.Norvane_functions.__new__(nm.Norvane_functions)
    return funcs.statistics_zdt_sentiment(mp.multiday_table(2, stocks=40, days=25))


@pytest.fixture
def funcs():
    return nm.Norvane_functions.__new__(nm.Norvane_functions)


@pytest.fixture
def fonts(monkeypatch):
    """matplotlib's font list for this test only; returns the font manager."""
    pytest.importorskip("matplotlib")
    from matplotlib import font_manager

    monkeypatch.setattr(font_manager.fontManager, "ttflist", list(font_manager.fontManager.ttflist))
    return font_manager


def has_cjk(font_manager, entry):
    from norvane import plot

    return not entry.name.startswith(plot._PLACEHOLDERS) and plot._has_glyphs(entry.fname, "涨")


def hide_cjk(font_manager):
    font_manager.fontManager.ttflist = [e for e in font_manager.fontManager.ttflist if not has_cjk(font_manager, e)]


def make_font(path, family, chars):
    """A TrueType font named `family` with a plain box glyph for every character of chars."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    chars = sorted(set(chars) - {" "})
    names = [".notdef", "space"] + ["u%04X" % ord(c) for c in chars]
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(names)
    cmap = {ord(c): "u%04X" % ord(c) for c in chars}
    cmap[32] = "space"
    builder.setupCharacterMap(cmap)

    def box():
        pen = TTGlyphPen(None)
        pen.moveTo((100, 0))
        pen.lineTo((100, 700))
        pen.lineTo((800, 700))
        pen.lineTo((800, 0))
        pen.closePath()
        return pen.glyph()

    glyphs = {n: box() for n in names}
    glyphs["space"] = TTGlyphPen(None).glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({n: (900, 100) for n in names})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    builder.setupPost()
    builder.save(str(path))
    return str(path)


def chart_chars():
    from norvane import plot

    return plot.CHART_CHARS


@pytest.fixture
def test_hei(fonts, tmp_path):
    """The only CJK font: a font of our own that has every character of the chart."""
    hide_cjk(fonts)
    path = make_font(tmp_path / "NorvaneTestHei.ttf", "Norvane Test Hei", chart_chars())
    fonts.fontManager.addfont(path)
    return path


def texts(fig):
    """Every text of the figure: title, axis labels and legend entries, with the font file each is set in."""
    out = [(fig._suptitle.get_text(), fig._suptitle.get_fontproperties().get_file())]
    for ax in fig.axes:
        out.append((ax.get_ylabel(), ax.yaxis.label.get_fontproperties().get_file()))
        legend = ax.get_legend()
        if legend is not None:
            out += [(t.get_text(), t.get_fontproperties().get_file()) for t in legend.get_texts()]
    return out


def test_chinese_labels_with_a_cjk_font(funcs, sentiment, test_hei, tmp_path):
    png = tmp_path / "chart.png"
    fig = funcs.plot_zdt_sentiment(sentiment, path=str(png))
    shown = texts(fig)
    assert shown[0][0].startswith("涨停情绪  2024-03-01 ~ ")
    assert {"涨停", "跌停", "炸板", "炸板率", "昨日涨停今日红盘率", "首板晋级率", "最高板", "昨日涨停今日涨幅"} <= {t for t, _ in shown}
    assert {f for _, f in shown} == {test_hei}
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"  # drawn: a missing glyph would have raised


def test_english_labels_without_a_cjk_font(funcs, sentiment, fonts, tmp_path):
    hide_cjk(fonts)
    fig = funcs.plot_zdt_sentiment(sentiment, path=str(tmp_path / "chart.png"))
    shown = [t for t, _ in texts(fig)]
    assert shown[0].startswith("Limit-up sentiment  2024-03-01 ~ ")
    assert {"Limit-up", "Limit-down", "Blown", "Blow-up rate", "First-board promotion", "Highest board"} <= set(shown)
    assert all(ord(ch) < 128 for text in shown for ch in text)
    assert (tmp_path / "chart.png").stat().st_size > 0


def test_the_users_font_choice_comes_first(fonts, tmp_path):
    import matplotlib
    from norvane import plot

    hide_cjk(fonts)
    for name in ("Norvane Test Hei", "Norvane Test Song"):
        fonts.fontManager.addfont(make_font(tmp_path / (name + ".ttf"), name, chart_chars()))
    for name in ("Norvane Test Hei", "Norvane Test Song"):
        with matplotlib.rc_context({"font.sans-serif": [name, "DejaVu Sans"]}):
            assert plot.cjk_font(chart_chars()).get_file() == str(tmp_path / (name + ".ttf"))


def test_panels_show_the_table(funcs, sentiment, fonts):
    fig = funcs.plot_zdt_sentiment(sentiment)
    counts, rates, heights, change = fig.axes
    assert [list(line.get_ydata()) for line in counts.get_lines()] == [
        list(sentiment[c].astype(float)) for c in ("涨停", "跌停", "炸板")]
    assert [p.get_height() for p in heights.patches] == list(sentiment["最高板"].astype(float))
    assert list(change.get_lines()[0].get_ydata()) == pytest.approx(list(sentiment["昨日涨停今日涨幅"]), nan_ok=True)


@pytest.mark.parametrize("days", [1, 3, 25])
def test_each_date_labelled_once(funcs, sentiment, fonts, days):
    """A first stored day alone has one tick with its date and a bar as narrow as among five days."""
    table = sentiment.tail(days)
    fig = funcs.plot_zdt_sentiment(table)
    heights = fig.axes[2]
    fig.canvas.draw()
    labels = [t.get_text() for t in heights.get_xticklabels() if t.get_text()]
    dates = list(pd.to_datetime(table["交易日期"]).dt.strftime("%Y-%m-%d"))
    assert len(labels) == len(set(labels)) and set(labels) <= set(dates) and dates[0] in labels
    assert len(labels) == min(days, 12) or days > 12 and len(labels) >= 6
    lo, hi = heights.get_xlim()
    assert heights.patches[0].get_width() / (hi - lo) <= 0.8 / 5


def test_no_global_state(funcs, sentiment, fonts):
    import matplotlib
    from matplotlib.figure import Figure

    pyplot_before = "matplotlib.pyplot" in sys.modules
    # (read as a plain dict: reading rcParams["backend"] would pick a backend, through pyplot)
    rc = dict(dict.items(matplotlib.rcParams))
    fig = funcs.plot_zdt_sentiment(sentiment)
    assert isinstance(fig, Figure)
    assert dict(dict.items(matplotlib.rcParams)) == rc
    if not pyplot_before:
        assert "matplotlib.pyplot" not in sys.modules
    # a notebook shows it by itself, without an inline backend: as a PNG
    assert fig._repr_png_()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("value,error,message", [
    (None, ValueError, "df_sentiment is None: statistics_zdt_sentiment found no data to plot"),
    ([1], TypeError, "df_sentiment must be the DataFrame statistics_zdt_sentiment returns, not list"),
    (pd.DataFrame({"交易日期": [], "涨停": []}), ValueError, 'df_sentiment lacks the columns "跌停", "炸板", '),
    ("empty", ValueError, "df_sentiment has no rows: nothing to plot"),
])
def test_what_it_cannot_plot(funcs, sentiment, fonts, value, error, message):
    if isinstance(value, str):
        value = sentiment.iloc[:0]
    with pytest.raises(error) as err:
        funcs.plot_zdt_sentiment(value)
    assert str(err.value).startswith(message)


def test_without_matplotlib_the_error_names_the_extra(funcs, sentiment, monkeypatch):
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    monkeypatch.delitem(sys.modules, "norvane.plot", raising=False)
    with pytest.raises(ImportError, match=r"needs matplotlib, an optional dependency of norvane: "
                                          r"pip install norvane\[plot\]"):
        funcs.plot_zdt_sentiment(sentiment)
