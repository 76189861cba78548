"""Limit prices of the core library against Python's decimal steps.

    python tests/core/core_check.py LIBRARY

LIBRARY is the core built alone (tests/core/CMakeLists.txt). Checks every
two-decimal previous close from 0.01 to 100,000.00 in every band against the
exact products in integers (and those against Decimal on a sample), then
doubles next to the cent boundaries of each rounding against Decimal on the
double, where a fused multiply-add would change the result. Exits 1 on any
difference.
"""
import ctypes
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from transcription import ceil_cent, floor_cent  # noqa: E402  (the decimal steps)
from transcription import round_cent as half_up  # noqa: E402

ST, SZ30, BJ = 1, 2, 4  # name and code bits of the core


# (band, name bits, code bits, (up ratio, as a fraction, rounding), (down ratio, fraction, rounding))
BANDS = [
    ("main", 0, 0, (1.1, (11, 10), half_up), (0.9, (9, 10), half_up)),
    ("ST", ST, 0, (1.05, (105, 100), half_up), (0.95, (95, 100), half_up)),
    ("ChiNext", 0, SZ30, (1.2, (12, 10), half_up), (0.8, (8, 10), half_up)),
    ("Beijing", 0, BJ, (1.3, (13, 10), floor_cent), (0.7, (7, 10), ceil_cent)),
]


def exact_cents(c, frac, rounding):
    """The exact product c * num / den cents of an integer array c, rounded to whole cents."""
    num, den = frac
    if rounding is half_up:
        return (2 * num * c + den) // (2 * den)
    if rounding is floor_cent:
        return num * c // den
    return -(-num * c // den)


class Core:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        f = self.lib.nv_limit_prices
        f.restype = ctypes.c_int
        f.argtypes = [ctypes.c_size_t] + [ctypes.c_void_p] * 3 + [ctypes.c_int] + [ctypes.c_void_p] * 2

    def prices(self, prev, name_bits, code_bits, plus=1):
        prev = np.ascontiguousarray(prev, dtype=np.float64)
        n = len(prev)
        name = np.full(n, name_bits, dtype=np.uint8)
        code = np.full(n, code_bits, dtype=np.uint8)
        up, down = np.empty(n), np.empty(n)
        ok = self.lib.nv_limit_prices(n, name.ctypes.data, code.ctypes.data, prev.ctypes.data, plus,
                                      up.ctypes.data, down.ctypes.data)
        if not ok:
            raise SystemExit("a previous close out of range")
        return up, down


def report(what, got, want, inputs):
    bad = np.flatnonzero(np.asarray(got, dtype="f8").view("i8") != np.asarray(want, dtype="f8").view("i8"))
    for i in bad[:5]:
        print("  %s: %r -> %r, Decimal steps %r" % (what, inputs[i], got[i], want[i]))
    return len(bad)


def main():
    core = Core(sys.argv[1])
    failures = 0
    rng = np.random.default_rng(20261212)
    sample = np.concatenate([np.arange(1, 100001), np.arange(100001, 10**7 + 1, 997)])
    for band, name, code, *sides in BANDS:
        # Every two-decimal close, in chunks, against the exact products.
        for start in range(1, 10**7 + 1, 10**6):
            c = np.arange(start, min(start + 10**6, 10**7 + 1), dtype=np.int64)
            got = core.prices(c / 100, name, code)
            for (ratio, frac, rounding), values in zip(sides, got):
                failures += report("%s x %s" % (band, ratio), values, exact_cents(c, frac, rounding) / 100, c / 100)
        # The exact products are the decimal steps on the double, on a sample.
        for ratio, frac, rounding in sides:
            want = np.array([rounding(p * ratio) for p in (sample / 100).tolist()])
            failures += report("%s x %s (Decimal)" % (band, ratio), exact_cents(sample, frac, rounding) / 100,
                               want, sample / 100)
        # Doubles within a few ulps of a cent boundary after the guard.
        for side, (ratio, _, rounding) in enumerate(sides):
            guard = -1e-07 if rounding is ceil_cent else 1e-07
            k = rng.integers(-10**9, 10**9, size=40000)
            frac = np.where(rng.random(len(k)) < 0.8, 0.5 if rounding is half_up else 0.0,
                            rng.choice([0.125, 0.375, 0.625, 0.875], len(k)))
            y = (k + frac) / 100
            y = y + rng.integers(-3, 4, size=len(y)) * np.spacing(y)
            prev = (y - guard) / ratio
            prev = prev + rng.integers(-3, 4, size=len(prev)) * np.spacing(prev)
            got = core.prices(prev, name, code)[side]
            want = np.array([rounding(p * ratio) for p in prev.tolist()])
            failures += report("%s x %s near boundaries" % (band, ratio), got, want, prev)
    print("core check: %d difference(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
