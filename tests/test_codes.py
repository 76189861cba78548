"""Bare code -> exchange-marked code."""
import pytest

from norvane_market import Norvane_functions

CASES = [
    ("600000", "sh600000"),
    ("688981", "sh688981"),
    ("000001", "sz000001"),
    ("300750", "sz300750"),
    ("430047", "bj430047"),
    ("830799", "bj830799"),
    ("920118", "bj920118"),
    (600000, "sh600000"),
    ("6", "sh6"),
    ("0abc", "sz0abc"),
    ("92", "bj92"),
]

FAILING = ["sh600000", "SH600000", "900901", "9", "", "100000", "200000", "500000", "700000", 1, None]


@pytest.fixture
def obj():
    return Norvane_functions.__new__(Norvane_functions)


@pytest.mark.parametrize("symbol,expected", CASES)
def test_marks(obj, symbol, expected):
    result = obj.symbol_to_stock_code(symbol)
    assert result == expected and type(result) is str


@pytest.mark.parametrize("symbol", FAILING)
def test_unknown_first_character(obj, symbol):
    with pytest.raises(UnboundLocalError) as info:
        obj.symbol_to_stock_code(symbol)
    assert str(info.value) == "local variable 'stock_code' referenced before assignment"


def test_str_of_the_object_is_used_and_its_errors_propagate(obj):
    class Code:
        def __init__(self, *texts):
            self.texts = list(texts)

        def __str__(self):
            return self.texts.pop(0)

    # str() is taken afresh for each test; the result is built from the matching text
    assert obj.symbol_to_stock_code(Code("x", "3", "300750")) == "sz300750"

    class Bad:
        def __str__(self):
            raise ValueError("no text")

    with pytest.raises(ValueError, match="no text"):
        obj.symbol_to_stock_code(Bad())


def test_str_subclass_goes_through_its_str(obj):
    class Weird(str):
        def __str__(self):
            return "600000"

    assert obj.symbol_to_stock_code(Weird("000001")) == "sh600000"
