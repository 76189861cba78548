"""Arrow-backed and other column forms in the limit methods and the statistics."""
import numpy as np
import pandas as pd
import pytest

import transcription as ref
from test_limits import METHODS, assert_same_frame, assert_same_outcome, run_both
from test_statistics import Offline, compare

pa = pytest.importorskip("pyarrow")
if int(pd.__version__.split(".")[0]) < 2:
    pytest.skip("pandas 1.5's Arrow-backed arrays lack the constructors and string methods the pandas steps and "
                "these tables use", allow_module_level=True)

pytestmark = pytest.mark.filterwarnings("error")

TEXT = ["股票名称", "股票代码"]


@pytest.fixture
def funcs():
    return Offline()


def chunked(values, typ, cls):
    """values as a pandas array over several chunks: slices with offsets and a zero-length chunk."""
    arr = pa.array(list(values), type=typ)
    n = len(arr)
    parts = [arr.slice(0, n // 3), arr.slice(n // 3, 0), arr.slice(n // 3, n // 3), arr.slice(2 * (n // 3))]
    return cls(pa.chunked_array(parts, type=typ))


def _arrow_dtype(typ):
    return lambda s: s.astype(pd.ArrowDtype(typ))


def _str_storage(storage):
    # pandas 3's default text dtype ("str") with the given storage.
    return lambda s: s.astype(pd.StringDtype(storage, na_value=np.nan))


# Every storage of a text column a user can hand over, each read without a str per row.
FORMS = {
    "object": lambda s: s.astype(object),
    "string[pyarrow]": lambda s: s.astype("string[pyarrow]"),
    "string[python]": lambda s: s.astype("string[python]"),
    "arrow string": _arrow_dtype(pa.string()),
    "arrow large_string": _arrow_dtype(pa.large_string()),
    "chunked arrow string": lambda s: pd.Series(chunked(s, pa.string(), pd.arrays.ArrowExtensionArray), index=s.index),
    "chunked large_string": lambda s: pd.Series(chunked(s, pa.large_string(), pd.arrays.ArrowExtensionArray),
                                                index=s.index),
    "chunked string[pyarrow]": lambda s: pd.Series(chunked(s, pa.string(), pd.arrays.ArrowStringArray), index=s.index),
}
try:
    pd.StringDtype("pyarrow", na_value=np.nan)
    FORMS.update({"str pyarrow": _str_storage("pyarrow"), "str python": _str_storage("python")})
except TypeError:  # pandas before 2.3 has no str dtype
    pass

ARROW_ARRAYS = tuple(c for c in (getattr(pd.arrays, "ArrowExtensionArray", None),
                                 getattr(pd.arrays, "ArrowStringArray", None)) if c is not None)


def _no_rows_as_objects(*args, **kwargs):
    raise AssertionError("per-row work on the fast path")


def refuse_objects(mp, rows):
    """Arrow arrays of `rows` values may not be turned into numpy objects (small ones, like labels, may)."""
    for cls in ARROW_ARRAYS:
        for name in ("to_numpy", "__iter__", "__array__"):
            orig = getattr(cls, name)

            def guarded(self, *args, _orig=orig, **kwargs):
                if len(self) == rows:
                    raise AssertionError("Arrow text turned into Python objects")
                return _orig(self, *args, **kwargs)

            mp.setattr(cls, name, guarded)


def with_text(df, form):
    return df.assign(**{c: FORMS[form](df[c]) for c in TEXT})


@pytest.mark.parametrize("unit", ["s", "ms", "us", "ns"])
@pytest.mark.parametrize("form", sorted(FORMS))
def test_text_forms_give_the_object_column_results(funcs, form, unit):
    df = ref.random_table(31, stocks=900, nan_share=0.02)
    df["交易日期"] = df["交易日期"].astype("datetime64[%s]" % unit)
    df.index = df.index * 2 + 5
    df = df.astype({c: object for c in TEXT})
    table = with_text(df, form)
    if form == "chunked arrow string":
        assert table["股票名称"].array.__arrow_array__().num_chunks == 4
    for method in METHODS:
        (outcome, expected), _ = run_both(method, df, funcs, fast=True)
        with pytest.MonkeyPatch.context() as mp:
            mp.setattr(pd.Series, "apply", _no_rows_as_objects)
            refuse_objects(mp, len(df))
            got = table.copy()
            assert getattr(funcs, method)(got) is got
        assert_same_frame(got.drop(columns=TEXT), expected.drop(columns=TEXT))
        assert_same_frame(got[TEXT], table[TEXT])
    expected = funcs.statistics_zdt_today(df.copy())
    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(pd.DataFrame, "groupby", _no_rows_as_objects)
        refuse_objects(mp, len(df))
        got = table.copy()
        result = funcs.statistics_zdt_today(got)
    assert_same_frame(result, expected)
    assert_same_frame(got.drop(columns=TEXT), ref.cal_zdt_price_plus(df.copy()).drop(columns=TEXT))


@pytest.mark.parametrize("form", sorted(FORMS))
def test_text_forms_match_pandas_steps_on_the_same_table(funcs, form):
    df = with_text(ref.random_table(32, stocks=600), form)
    for method in METHODS:
        assert_same_outcome(method, df, funcs, fast=True)
    compare(df, funcs, fast=True)


def _null_in_a_chunk(df):
    names = list(df["股票名称"])
    names[len(names) // 2 + 1] = None
    return df.assign(股票名称=pd.Series(chunked(names, pa.string(), pd.arrays.ArrowExtensionArray), index=df.index))


def _not_utf8(df):
    # Arrow binary disguised as text: a name whose bytes are no UTF-8.
    raw = [s.encode() for s in df["股票名称"]]
    raw[3] = b"\xffST\xfe"
    raw[4] = b"\xed\xa0\x80"  # an encoded surrogate
    text = pa.array(raw, pa.binary()).view(pa.string())
    return df.assign(股票名称=pd.Series(pd.arrays.ArrowExtensionArray(text), index=df.index))


def _mixed_chunk_types(df):
    # Code chunks of string and large_string, as two tables of different storage give them.
    half = len(df) // 2
    head = df["股票代码"].iloc[:half].astype(pd.ArrowDtype(pa.string()))
    tail = df["股票代码"].iloc[half:].astype(pd.ArrowDtype(pa.large_string()))
    return df.assign(股票代码=pd.concat([head, tail]))


def _mixed_value_types(df):
    codes = df["股票代码"].astype(object)
    codes.iloc[2] = b"sh688001"
    return df.assign(股票代码=codes)


def _dictionary_chunks(df):
    codes = pa.chunked_array([pa.array(list(df["股票代码"])).dictionary_encode()])
    return df.assign(股票代码=pd.Series(pd.arrays.ArrowExtensionArray(codes), index=df.index))


def _zero_length_chunks_only_one_value(df):
    df = df.iloc[:1]
    names = pa.chunked_array([pa.array([], pa.string()), pa.array(list(df["股票名称"])), pa.array([], pa.string())])
    return df.assign(股票名称=pd.Series(pd.arrays.ArrowExtensionArray(names), index=df.index))


BAD_TEXT = {
    "null in a chunk": _null_in_a_chunk,
    "not UTF-8": _not_utf8,
    "mixed chunk types": _mixed_chunk_types,
    "mixed value types": _mixed_value_types,
    "dictionary chunks": _dictionary_chunks,
    "zero-length chunks": _zero_length_chunks_only_one_value,
    "missing str": lambda df: df.assign(股票名称=df["股票名称"].astype("string[pyarrow]").where(df.index != 5)),
}


def statistics_outcome(f, df):
    table = df.copy()
    try:
        return f(table), table
    except Exception as e:
        return (type(e), str(e)), table


@pytest.mark.parametrize("case", sorted(BAD_TEXT))
def test_unusual_arrow_text_follows_pandas_steps(funcs, case):
    # Text that is not UTF-8 cannot even be compared by pandas: the tables are compared without it.
    df = BAD_TEXT[case](ref.random_table(33, stocks=60, nat_share=0))
    for method in METHODS:
        (ra, ta), (rb, tb) = run_both(method, df, funcs)
        assert ra == rb
        assert_same_frame(ta.drop(columns=TEXT), tb.drop(columns=TEXT))
    (ra, ta), (rb, tb) = (statistics_outcome(f, df) for f in (funcs.statistics_zdt_today, ref.statistics_zdt_today))
    if isinstance(rb, pd.DataFrame):
        assert_same_frame(ra, rb)
    else:
        assert ra == rb
    assert_same_frame(ta.drop(columns=TEXT), tb.drop(columns=TEXT))


# Bytes at the edges of well-formed UTF-8: the first and last code point of each length, around the
# surrogates, and the sequences just past each edge (overlong, surrogate, past U+10FFFF, cut short).
UTF8_EDGES = {
    "ASCII": (b"A", True), "U+0080": (b"\xc2\x80", True), "U+07FF": (b"\xdf\xbf", True),
    "U+0800": (b"\xe0\xa0\x80", True), "U+D7FF": (b"\xed\x9f\xbf", True), "U+E000": (b"\xee\x80\x80", True),
    "U+FFFF": (b"\xef\xbf\xbf", True), "U+10000": (b"\xf0\x90\x80\x80", True),
    "U+10FFFF": (b"\xf4\x8f\xbf\xbf", True),
    "lone continuation": (b"\x80", False), "overlong C0": (b"\xc0\x80", False), "overlong C1": (b"\xc1\xbf", False),
    "overlong E0": (b"\xe0\x9f\xbf", False), "surrogate": (b"\xed\xa0\x80", False),
    "overlong F0": (b"\xf0\x8f\xbf\xbf", False), "past U+10FFFF": (b"\xf4\x90\x80\x80", False),
    "F5 lead": (b"\xf5\x80\x80\x80", False), "FF": (b"\xff", False), "cut 3-byte": (b"\xe4\xbd", False),
    "cut 4-byte": (b"\xf0\xa0\xae", False), "continuation for a 2-byte lead": (b"\xc3\x28", False),
}


@pytest.mark.parametrize("long", [False, True], ids=["short", "long"])
@pytest.mark.parametrize("case", sorted(UTF8_EDGES))
def test_arrow_text_runs_fast_exactly_when_it_is_utf8(funcs, case, long):
    # The name of one row among names met many times before (short texts are mapped once per read), alone
    # or after six Chinese characters (long texts are validated each time).
    raw, valid = UTF8_EDGES[case]
    df = ref.random_table(36, stocks=40, nan_share=0, nat_share=0)
    names = [s.encode() for s in df["股票名称"].iloc[:4]] * 10
    names[30] = ("平安银行股份" if long else "ST").encode() + raw + b"x"
    text = pa.array(names, pa.binary()).view(pa.string())
    table = df.assign(股票名称=pd.Series(pd.arrays.ArrowExtensionArray(text), index=df.index))
    steps, apply = [], pd.Series.apply
    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(pd.Series, "apply", lambda self, *a, **k: steps.append(1) or apply(self, *a, **k))
        try:
            funcs.cal_zdt_price_plus(table)
        except Exception:  # pandas' own steps on text that is not UTF-8
            steps.append(1)
    assert (not steps) == valid
    if valid:
        expected = funcs.cal_zdt_price_plus(df.assign(股票名称=[b.decode() for b in names]))
        assert_same_frame(table.drop(columns=TEXT), expected.drop(columns=TEXT))


PRICES = ["收盘价", "最高价", "最低价", "开盘价", "前收盘价"]


def _arrow_prices(df, columns=PRICES):
    return df.astype({c: "double[pyarrow]" for c in columns})


def _chunked_prices(df):
    return df.assign(**{c: pd.Series(chunked(df[c], pa.float64(), pd.arrays.ArrowExtensionArray), index=df.index)
                        for c in PRICES})


@pytest.mark.parametrize("make", [_arrow_prices, lambda df: _arrow_prices(df, ["前收盘价", "最高价"]), _chunked_prices],
                         ids=["all", "some", "chunked"])
def test_arrow_prices_run_fast_and_match_pandas_steps(funcs, make):
    df = make(with_text(ref.random_table(34, stocks=800, nan_share=0), "arrow string"))
    for method in METHODS:
        assert assert_same_outcome(method, df, funcs, fast=True) is True
    compare(df, funcs, fast=True)


ARROW_PRICE_FALLBACKS = {
    "null price": lambda df: _arrow_prices(df).assign(最高价=lambda d: d["最高价"].where(d.index != 3)),
    "NaN previous close": lambda df: _arrow_prices(df).assign(
        前收盘价=pd.array(np.where(df.index == 3, np.nan, df["前收盘价"]), dtype=pd.ArrowDtype(pa.float64()))),
    "float32 arrow": lambda df: df.astype({"收盘价": pd.ArrowDtype(pa.float32())}),
    "no blown boards": lambda df: _arrow_prices(df.iloc[:3].assign(最高价=0.0)),
}


@pytest.mark.parametrize("case", sorted(ARROW_PRICE_FALLBACKS))
def test_unusual_arrow_prices_follow_pandas_steps(funcs, case):
    df = ARROW_PRICE_FALLBACKS[case](ref.random_table(35, stocks=60, nan_share=0, nat_share=0))
    for method in METHODS:
        assert_same_outcome(method, df, funcs)
    compare(df, funcs)
