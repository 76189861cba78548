"""Account and record types of the simulated terminal."""

from dataclasses import dataclass

from . import sim


class StockAccount:
    """A stock account of the terminal: its identifier and kind."""

    @sim.sdk_call("StockAccount")
    def __init__(self, account_id, account_type="STOCK"):
        self.account_id = account_id
        self.account_type = account_type

    def __eq__(self, other):
        if not isinstance(other, StockAccount):
            return NotImplemented
        return (self.account_id, self.account_type) == (other.account_id, other.account_type)

    def __hash__(self):
        return hash((self.account_id, self.account_type))

    def __repr__(self):
        return "StockAccount(%r, %r)" % (self.account_id, self.account_type)


@dataclass
class Asset:
    account_id: object
    cash: float
    frozen_cash: float
    market_value: float
    total_asset: float


@dataclass
class Position:
    account_id: object
    stock_code: str
    volume: int
    can_use_volume: int
    frozen_volume: int
    open_price: float
    market_value: float


@dataclass
class Order:
    account_id: object
    stock_code: str
    order_id: int
    order_time: int          # seconds since the epoch
    order_type: int
    order_volume: int
    price_type: int
    price: float
    traded_volume: int
    traded_price: float
    order_status: int
    strategy_name: str
    order_remark: str


@dataclass
class Trade:
    account_id: object
    stock_code: str
    order_type: int
    traded_id: int
    traded_time: int         # seconds since the epoch
    traded_price: float
    traded_volume: int
    traded_amount: float
    order_id: int
    strategy_name: str
    order_remark: str
