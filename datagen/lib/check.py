"""Constraint checks: every stated fact about a table is re-checked after rounding."""


class ConstraintError(Exception):
    pass


def require(condition, message, *args):
    if not condition:
        raise ConstraintError(message % args if args else message)


def require_equal(actual, expected, what):
    if actual != expected:
        raise ConstraintError(f"{what}: expected {expected!r}, got {actual!r}")
