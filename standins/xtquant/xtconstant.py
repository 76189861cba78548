"""Order constants of the simulated terminal."""

# Order types
STOCK_BUY = 1
STOCK_SELL = 2

# Price types: the simulated terminal takes fixed-price orders only.
FIX_PRICE = 10

# Order states
ORDER_OPEN = 20      # reported, waiting for a counterpart
ORDER_FILLED = 21    # filled in full
