"""Fields as a C++-bound struct of the terminal SDK's binary core takes them.

An int field takes only int-likes (objects with __index__; a float or a text is
refused), a double field takes numbers (an int is widened; a text or None is
refused), a text field takes str or bytes. The refusal is the TypeError such a
binding raises. Used by the xtquant stand-in where the real SDK hands a value to
its core, and by the emulated core of the SDK conformance test.
"""

import operator

INT64 = (-(1 << 63), (1 << 63) - 1)


def _refuse(field, kind, value):
    raise TypeError("incompatible value for %s field %s: %r (%s)" % (kind, field, value, type(value).__name__))


def as_int(value, field="value"):
    if isinstance(value, (float, str, bytes)) or not hasattr(type(value), "__index__"):
        _refuse(field, "int", value)
    v = operator.index(value)
    if not INT64[0] <= v <= INT64[1]:
        _refuse(field, "int", value)
    return v


def as_double(value, field="value"):
    if isinstance(value, (str, bytes)) or value is None:
        _refuse(field, "double", value)
    try:
        return float(value)
    except (TypeError, ValueError):
        _refuse(field, "double", value)


def as_text(value, field="value"):
    if isinstance(value, bytes):
        return value.decode("utf-8")
    if not isinstance(value, str):
        _refuse(field, "text", value)
    return value


def as_bool(value, field="value"):
    if type(value).__name__ not in ("bool", "bool_"):
        _refuse(field, "bool", value)
    return bool(value)


def as_text_list(value, field="value"):
    """A vector<string> argument: a list or tuple of texts."""
    if not isinstance(value, (list, tuple)):
        _refuse(field, "list of text", value)
    return [as_text(v, field) for v in value]


_CONVERT = {"int": as_int, "double": as_double, "text": as_text, "bool": as_bool}


def struct(name, **fields):
    """A request struct type: each field (name=kind) converts on assignment; others are refused."""

    def __setattr__(self, key, value):
        kind = fields.get(key)
        if kind is None:
            raise AttributeError("%r object has no attribute %r" % (name, key))
        object.__setattr__(self, key, _CONVERT[kind](value, key))

    def __init__(self):
        for key, kind in fields.items():
            object.__setattr__(self, key, {"int": 0, "double": 0.0, "text": "", "bool": False}[kind])

    def __repr__(self):
        return "%s(%s)" % (name, ", ".join("%s=%r" % (k, getattr(self, k)) for k in fields))

    return type(name, (), {"__slots__": tuple(fields), "__init__": __init__, "__setattr__": __setattr__,
                           "__repr__": __repr__, "fields": dict(fields)})
