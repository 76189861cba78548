"""Trading sessions with the simulated terminal."""

from . import sim


class XtQuantTraderCallback:
    """Base of the objects a session reports its events to; a session here reports none."""


class XtQuantTrader:
    """One trading session: started, connected, then accounts subscribed."""

    @sim.sdk_call("XtQuantTrader")
    def __init__(self, path, session):
        self.terminal = sim.current()
        self.path = path
        self.session = session
        self.started = False
        self.connected = False
        self.subscribed = []

    @sim.sdk_call("start")
    def start(self):
        self.started = True

    @sim.sdk_call("connect")
    def connect(self):
        """0 when connected; a session must be started first."""
        result = self.terminal.connect_result if self.started else -1
        self.connected = result == 0
        return result

    @sim.sdk_call("subscribe")
    def subscribe(self, account):
        if not self.connected:
            return -1
        if account not in self.subscribed:
            self.subscribed.append(account)
        return 0

    # Queries answer None on a session that is not connected.

    @sim.sdk_call("query_stock_asset")
    def query_stock_asset(self, account):
        return self.terminal.asset(account.account_id) if self.connected else None

    @sim.sdk_call("query_stock_positions")
    def query_stock_positions(self, account):
        return self.terminal.positions(account.account_id) if self.connected else None

    @sim.sdk_call("query_stock_orders")
    def query_stock_orders(self, account, cancelable_only=False):
        return self.terminal.orders(account.account_id, cancelable_only) if self.connected else None

    @sim.sdk_call("query_stock_trades")
    def query_stock_trades(self, account):
        return self.terminal.trades(account.account_id) if self.connected else None

    @sim.sdk_call("order_stock")
    def order_stock(self, account, stock_code, order_type, order_volume, price_type, price,
                    strategy_name="", order_remark=""):
        """The order number, or -1 when the terminal did not place the order."""
        return self.terminal.place(self, account, stock_code, order_type, order_volume, price_type, price,
                                   strategy_name, order_remark)
