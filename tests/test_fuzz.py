"""Every exposed function either returns or raises TypeError, ValueError or MemoryError.

The functions are found by walking the module tree, and their arguments are generated from the
signature line that the binding layer writes at the top of each docstring: empty, short, long and
mismatched arrays and lists, NaN, +-inf, zeros, negative and huge values, descending and repeated
abscissae, ragged nested lists, and now and then an argument of the wrong kind altogether.
"""
import math
import os
import re
import types

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import quoral

EXAMPLES = int(os.environ.get("QUORAL_FUZZ_EXAMPLES", "40"))
ACCEPTED = (TypeError, ValueError, MemoryError)


def exposed_functions():
    seen, out = set(), []

    def walk(module):
        for name, value in vars(module).items():
            if name.startswith("__"):
                continue
            if isinstance(value, types.ModuleType) and value.__name__.startswith("quoral.") and value.__name__ not in seen:
                seen.add(value.__name__)
                walk(value)
            elif isinstance(value, types.BuiltinFunctionType):
                out.append((f"{module.__name__}.{name}", value))

    walk(quoral)
    return out


def split_top_level(text):
    """Splits at commas that are not inside brackets or quotes."""
    parts, depth, quoted, current = [], 0, False, ""
    for ch in text:
        if ch == '"':
            quoted = not quoted
        elif not quoted and ch == "[":
            depth += 1
        elif not quoted and ch == "]":
            depth -= 1
        if ch == "," and depth == 0 and not quoted:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def parameters(function):
    header = function.__doc__.split("\n", 1)[0]
    match = re.match(r"^\w+\((.*)\) -> .*$", header)
    assert match, header
    params = []
    for part in split_top_level(match.group(1)):
        name, annotation = part.split(": ", 1)
        annotation = annotation.split(" = ", 1)[0]
        params.append((name, annotation))
    return params


SPECIAL = [0.0, -0.0, 1.0, -1.0, 2.0, 1e-300, 1e300, -1e300, math.inf, -math.inf, math.nan, 1e4, 3e15, 1e-18]
values = st.one_of(
    st.sampled_from(SPECIAL),
    st.floats(-1e3, 1e3, allow_nan=False),
    st.floats(1e-3, 1e20, allow_nan=False),
)


@st.composite
def vectors(draw, length=None):
    n = draw(st.integers(0, 6)) if length is None else length
    v = np.array(draw(st.lists(values, min_size=n, max_size=n)), dtype=float)
    order = draw(st.sampled_from(["as is", "ascending", "descending", "repeated"]))
    if order == "ascending":
        v = np.sort(v)
    elif order == "descending":
        v = np.sort(v)[::-1]
    elif order == "repeated" and n > 1:
        v = np.sort(v)
        v[1] = v[0]
    return v


@st.composite
def matrices(draw):
    rows, cols = draw(st.integers(0, 5)), draw(st.integers(0, 5))
    if draw(st.booleans()) and rows:
        cols = rows  # term-pair matrices are square
    return np.array(draw(st.lists(values, min_size=rows * cols, max_size=rows * cols)), dtype=float).reshape(rows, cols)


@st.composite
def bivariate(draw):
    n = draw(st.integers(0, 6))
    return np.vstack([draw(vectors(n)), draw(vectors(n))]) if n else np.zeros((2, 0))


WRONG = st.sampled_from([None, "text", np.zeros((2, 2, 2)), [[1.0, 2.0], [3.0]], object()])


def strategy_for(annotation):
    if annotation.startswith("collections.abc.Sequence["):
        inner = strategy_for(annotation[len("collections.abc.Sequence["):-1])
        return st.lists(inner, max_size=4)
    if annotation == "typing.SupportsFloat":
        return st.one_of(values, st.integers(-5, 5))
    if annotation == "typing.SupportsInt":
        return st.integers(-3, 1500)
    if '"[m, 1]"' in annotation:
        return vectors()
    if '"[m, n]"' in annotation:
        return matrices()
    if '"[2, n]"' in annotation:
        return bivariate()
    raise AssertionError(f"no strategy for {annotation}")


def arguments_for(function):
    params = parameters(function)
    strategies = [st.one_of(strategy_for(a), WRONG) if i % 2 else strategy_for(a) for i, (_, a) in enumerate(params)]
    return st.tuples(*strategies), st.booleans()


FUNCTIONS = exposed_functions()


def test_the_walk_finds_the_functions():
    assert FUNCTIONS, "no exposed function found"


@pytest.mark.parametrize("name, function", FUNCTIONS, ids=[name for name, _ in FUNCTIONS])
def test_no_input_crashes(name, function):
    params = parameters(function)
    names = [n for n, _ in params]
    args_strategy, wrong_kind = arguments_for(function)

    @settings(max_examples=EXAMPLES if params else 2, deadline=None, derandomize=True,
              suppress_health_check=list(HealthCheck), database=None)
    @given(args=args_strategy, by_keyword=st.booleans(), surplus=wrong_kind)
    def run(args, by_keyword, surplus):
        call_args = list(args)
        if surplus and not params:
            call_args = [1.0]
        try:
            if by_keyword and params:
                function(**dict(zip(names, call_args)))
            else:
                function(*call_args)
        except ACCEPTED:
            pass

    run()
