"""Every exposed function either returns or raises TypeError, ValueError or MemoryError.

The functions are found by walking the module tree, and their arguments are generated from the
signature line that the binding layer writes at the top of each docstring. The axis letters that
end an argument's name (x_X, E_ZK, R_XZKK, f_vs_T_KK) fix its nested lengths, so that most calls
are consistent and reach the kernel: NaN, +-inf, zeros, negative and huge values, empty axes,
descending and repeated abscissae. Now and then one argument gets a size of its own or a wrong
kind altogether. Half the calls are plausible instead: consistent shapes, no empty axis and
moderate positive values, so that each function must get through to a result often enough
whatever the fuzz engine draws. A hung call ends the run with a traceback. Calls that got through
are made again with one argument complex, which must be refused. A vector or matrix result is an
array NumPy allocated, whose shape the binding worked out from the arguments before the call: a
refusal names an argument, never that result.
"""
import faulthandler
import math
import os
import re
import sys
import types

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import quoral

try:
    from numpy._core.multiarray import get_handler_name
except ImportError:  # NumPy 1
    from numpy.core.multiarray import get_handler_name

EXAMPLES = int(os.environ.get("QUORAL_FUZZ_EXAMPLES", "80"))
ACCEPTED = (TypeError, ValueError, MemoryError)
CALL_TIMEOUT = float(os.environ.get("QUORAL_FUZZ_CALL_TIMEOUT", "120"))  # seconds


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
# What a plausible call is made of: no value a function refuses for its sign or size alone.
PLAUSIBLE = st.floats(1e-3, 1e4)

# Axis letters that a trailing capital suffix may name (x_X, E_ZK, R_XZKK, alpha_nu_XE, f_vs_T_KK).
AXES = set("XZKEY")


def axes_of(name):
    """The axes named by the capitals that end an argument name, outermost first ("" for none)."""
    suffix = name.rsplit("_", 1)[-1] if "_" in name else ""
    return suffix if suffix and set(suffix) <= AXES else ""


@st.composite
def vectors(draw, length=None, elements=values):
    n = draw(st.integers(0, 6)) if length is None else length
    v = np.array(draw(st.lists(elements, min_size=n, max_size=n)), dtype=float)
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
def matrices(draw, rows=None, cols=None, elements=values):
    if rows is None:
        rows, cols = draw(st.integers(0, 5)), draw(st.integers(0, 5))
        if draw(st.booleans()) and rows:
            cols = rows  # term-pair matrices are square
    return np.array(draw(st.lists(elements, min_size=rows * cols, max_size=rows * cols)), dtype=float).reshape(rows, cols)


@st.composite
def bivariate(draw, elements=values):
    n = draw(st.integers(0, 6) if elements is values else st.integers(2, 6))
    return np.vstack([draw(vectors(n, elements)), draw(vectors(n, elements))]) if n else np.zeros((2, 0))


@st.composite
def tables(draw):
    """A plausible (2, n) table: ascending abscissae, positive values."""
    table = draw(bivariate(PLAUSIBLE))
    table[0].sort()
    return table


WRONG = st.sampled_from([None, "text", np.zeros((2, 2, 2)), [[1.0, 2.0], [3.0]], object()])


@st.composite
def sizes(draw, empty=True):
    """One size per axis for a whole call, so that most calls get consistent shapes and reach the
    kernel; the term count differs from stage to stage, as in a real element."""
    low = 0 if empty else 1
    K = draw(st.lists(st.sampled_from([0, 1, 2, 3, 3, 4][low:]), min_size=4, max_size=4))
    return {"X": draw(st.integers(low, 3)), "Z": draw(st.sampled_from([0, 1, 2, 2, 3, 4][low:])), "K": K,
            "E": draw(st.integers(low, 5)), "Y": draw(st.integers(low, 6))}


def shaped(annotation, axes, size, stage=0, elements=values):
    """A value of the annotated type whose nested lengths follow the named axes."""
    def length(axis):
        return size["K"][stage % 4] if axis == "K" else size[axis]

    if annotation.startswith("collections.abc.Sequence["):
        inner = annotation[len("collections.abc.Sequence["):-1]
        if not axes:  # a list whose axis the name does not give
            return st.lists(shaped(inner, "", size, stage, elements), min_size=elements is not values, max_size=4)
        n = length(axes[0])
        return st.tuples(*[shaped(inner, axes[1:], size, i if axes[0] == "Z" else stage, elements)
                           for i in range(n)]).map(list)
    if annotation == "typing.SupportsFloat":
        return st.one_of(values, st.integers(-5, 5)) if elements is values else elements
    if annotation == "typing.SupportsInt":
        return st.integers(-3, 1500) if elements is values else st.integers(1, 100)
    if '"[m, 1]"' in annotation:
        return vectors(length(axes[0]), elements) if axes else vectors(None if elements is values else 3, elements)
    if '"[m, n]"' in annotation:
        if len(axes) == 2:
            return matrices(length(axes[0]), length(axes[1]), elements)
        return matrices(elements=elements) if elements is values else matrices(3, 3, elements)
    if '"[2, n]"' in annotation:
        return bivariate(elements)
    raise AssertionError(f"no strategy for {annotation}")


@st.composite
def arguments_for(draw, params):
    """Consistent shapes most of the time; now and then one argument of the wrong size (drawn
    without regard to the others) or of the wrong kind altogether."""
    if draw(st.booleans()):
        size = draw(sizes(empty=False))
        return [draw(tables() if "_vs_" in name and not axes_of(name) else
                     shaped(annotation, axes_of(name), size, elements=PLAUSIBLE)) for name, annotation in params]
    size = draw(sizes())
    args = [draw(shaped(annotation, axes_of(name), size)) for name, annotation in params]
    if params:
        spoil = draw(st.sampled_from(["none", "none", "none", "size", "kind"]))
        i = draw(st.integers(0, len(params) - 1))
        if spoil == "size":
            args[i] = draw(shaped(params[i][1], axes_of(params[i][0]), draw(sizes())))
        elif spoil == "kind":
            args[i] = draw(WRONG)
    return args


FUNCTIONS = exposed_functions()


def test_the_walk_finds_the_functions():
    # every submodule the import entered is walked, so no leaf escapes the fuzz
    leaves = {name.rsplit(".", 1)[0] for name, _ in FUNCTIONS}
    package_names = {f"quoral.{p}" for p in ("element", "math", "optics", "population", "spectrum", "thermodynamics", "transition")}
    entered = {name for name in sys.modules if name.startswith("quoral.")} - package_names
    assert FUNCTIONS and leaves == entered


@pytest.mark.parametrize("name, function", FUNCTIONS, ids=[name for name, _ in FUNCTIONS])
def test_no_input_crashes(name, function):
    params = parameters(function)
    names = [n for n, _ in params]
    if not params:  # a data function: one form, no arguments
        assert allocated_by_numpy(function()), name
        with pytest.raises(TypeError):
            function(1.0)
        return
    returned = []

    @settings(max_examples=EXAMPLES, deadline=None, derandomize=True,
              suppress_health_check=list(HealthCheck), database=None)
    @given(args=arguments_for(params), by_keyword=st.booleans())
    def run(args, by_keyword):
        # A hang fails the run with a traceback instead of stalling it.
        faulthandler.dump_traceback_later(CALL_TIMEOUT, exit=True)
        try:
            if by_keyword:
                result = function(**dict(zip(names, args)))
            else:
                result = function(*args)
            returned.append(args)
        except ACCEPTED as error:
            # A refusal names the caller's argument, never the result the binding sized.
            assert not str(error).startswith("the result is"), (name, str(error))
        else:
            assert allocated_by_numpy(result), name
        finally:
            faulthandler.cancel_dump_traceback_later()

    run()
    # A fuzz that only ever meets the argument checks says nothing about the kernel behind them.
    assert len(returned) >= EXAMPLES // 8, f"{name}: only {len(returned)} of {EXAMPLES} calls got through"
    # Calls that went through, with one argument made complex, are refused by name: the imaginary
    # part would be dropped.
    for args in returned[:4]:
        for i, value in enumerate(args):
            if has_array(value):
                for dtype in (np.complex64, np.complex128):
                    spoilt = list(args)
                    spoilt[i] = to_complex(value, dtype)
                    with pytest.raises(TypeError, match="argument '[A-Za-z_]+' is complex"):
                        function(*spoilt)


def allocated_by_numpy(result):
    """Whether a vector or matrix result (not one inside a list) is an array whose buffer NumPy
    allocated, through the memory handler in force."""
    return not isinstance(result, np.ndarray) or (result.flags.owndata and
                                                  get_handler_name(result) == get_handler_name())


def has_array(value):
    return isinstance(value, np.ndarray) or (isinstance(value, list) and any(has_array(v) for v in value))


def to_complex(value, dtype):
    """The same nesting with every array made complex."""
    if isinstance(value, np.ndarray):
        return (value + 0.5j * value).astype(dtype)
    return [to_complex(v, dtype) for v in value]
