"""Degenerate tables for every function that reads a table: each either returns or raises
TypeError, ValueError or MemoryError, and under the sanitizer build it reads nothing out of
bounds.

The random fuzz rarely builds the tables that break a bracket search (a one-point table whose
abscissa is NaN took 600 random examples to find), so this corpus names them: empty, one column,
NaN and infinite abscissae in each place, all-equal abscissae, descending ones, a span beyond
double's range. Each table goes into one table argument at a time (every table of a nested
argument), the other arguments hold ordinary values that overlap the ordinary tables, and the
points of evaluation include the abscissae themselves, NaN and the infinities.
"""
import math

import numpy as np
import pytest

from test_fuzz import ACCEPTED, FUNCTIONS, axes_of, parameters

nan, inf = math.nan, math.inf

# An ordinary table per kind, the kernels' units: frequencies of a cross section against the
# wavelengths (nm) of a spectrum that covers them, collision strengths against temperature,
# velocities of a cross section and a distribution, a cooling efficiency against temperature.
ORDINARY = {
    "sigma_vs_nu": np.array([[1e15, 2e15, 3e15], [1e-18, 2e-18, 1e-18]]),
    "F_lambda_vs_lambda": np.array([[50.0, 100.0, 300.0, 600.0], [1.0, 2.0, 3.0, 1.0]]),
    "f_vs_T": np.array([[1e3, 1e4, 1e5], [1.0, 2.0, 4.0]]),
    "sigma_vs_v": np.array([[1.0, 2.0, 3.0], [1e-16, 2e-16, 1e-16]]),
    "f_vs_v": np.array([[1.0, 2.0, 3.0], [0.5, 0.4, 0.5]]),
    "Lambda_vs_T": np.array([[1e4, 1e5, 1e6], [1e-22, 1e-21, 1e-22]]),
    "x_Y": np.array([[1.0, 2.0, 4.0], [10.0, 20.0, 40.0]]),
}


def kind(name):
    for k in ORDINARY:
        if name == k or name.startswith(k + "_"):
            return k
    return None


def abscissae(x0, x1):
    """Degenerate abscissa rows built around two ordinary abscissae x0 < x1."""
    return {
        "empty": [],
        "one column": [x0],
        "one NaN": [nan],
        "one inf": [inf],
        "one -inf": [-inf],
        "one zero": [0.0],
        "one negative": [-x0],
        "all NaN": [nan, nan, nan],
        "NaN first": [nan, x0, x1],
        "NaN inside": [x0, nan, x1],
        "NaN last": [x0, x1, nan],
        "infinite ends": [-inf, x0, inf],
        "all inf": [inf, inf],
        "all equal": [x0, x0, x0],
        "equal pairs": [x0, x0, x1, x1],
        "descending": [x1, x0],
        "descending with NaN": [x1, nan, x0],
        "beyond double": [-1e308, 1e308],
        "zero and negative": [-x1, 0.0, x1],
    }


def corpus(k):
    x0, x1 = ORDINARY[k][0][0], ORDINARY[k][0][-1]
    tables = {}
    for label, xs in abscissae(x0, x1).items():
        tables[label] = np.array([xs, np.linspace(1.0, 2.0, len(xs)) * ORDINARY[k][1][0]]).reshape(2, len(xs))
    n = ORDINARY[k].shape[1]
    tables["NaN values"] = np.array([ORDINARY[k][0], [nan] * n])
    tables["zero values"] = np.array([ORDINARY[k][0], [0.0] * n])
    tables["infinite values"] = np.array([ORDINARY[k][0], [inf] * n])
    return tables


SIZES = {"X": 2, "Z": 2, "K": 2, "E": 3, "Y": 3}
SCALE = {"T": 1e4, "N_e": 1e10, "tau": 0.1, "v": 1.5, "nu": 1.5e15, "E": 1.0, "A": 1e8}


def scale(name):
    return SCALE.get(name.split("_")[0], 1.0)


def ordinary(name, annotation, axes):
    """An ordinary value of the annotated type, nested lengths from the axis letters."""
    if annotation.startswith("collections.abc.Sequence["):
        inner = annotation[len("collections.abc.Sequence["):-1]
        return [ordinary(name, inner, axes[1:]) for _ in range(SIZES[axes[0]] if axes else 2)]
    if annotation in ("typing.SupportsFloat", "typing.SupportsInt"):
        return 1000 if annotation == "typing.SupportsInt" else scale(name)
    if '"[2, n]"' in annotation:
        return ORDINARY[kind(name)]
    if name == "Lambda_vs_T":
        return ORDINARY[name]
    if '"[m, n]"' in annotation:
        return np.ones((SIZES["K"], SIZES["K"]))
    n = SIZES[axes[-1]] if axes else 3
    return scale(name) * np.linspace(1.0, 2.0, n)


def with_table(value, table):
    """Every table within a nested argument replaced by `table`."""
    if isinstance(value, list):
        return [with_table(v, table) for v in value]
    return table


def cases():
    for name, function in FUNCTIONS:
        params = parameters(function)
        names = [n for n, _ in params]
        base = [ordinary(n, a, axes_of(n)) for n, a in params]
        if "x_Y" in names:  # the math leaves: the table is two vectors
            points = [1.0, 4.0, 2.5, 0.5, 5.0, 0.0, -1.0, nan, inf, -inf, 1e308, -1e308]
            for label, table in corpus("x_Y").items():
                args = dict(zip(names, base), x_Y=table[0], y_Y=table[1])
                if "x" in names:
                    for x in points:
                        yield f"{name}-{label}-{x}", function, dict(args, x=x)
                else:
                    yield f"{name}-{label}", function, dict(args, x_X=np.array(points))
            continue
        for position, (param, annotation) in enumerate(params):
            k = kind(param)
            if k is None or not ('"[2, n]"' in annotation or param == "Lambda_vs_T"):
                continue
            for label, table in corpus(k).items():
                args = list(base)
                args[position] = with_table(base[position], table)
                yield f"{name}-{param}-{label}", function, dict(zip(names, args))


CASES = list(cases())


def test_the_corpus_reaches_every_table_reader():
    readers = {case_id.split("-")[0] for case_id, _, _ in CASES}
    assert len(readers) == 27, sorted(readers)


@pytest.mark.parametrize("case_id, function, kwargs", CASES, ids=[c[0] for c in CASES])
def test_degenerate_tables(case_id, function, kwargs):
    try:
        function(**kwargs)
    except ACCEPTED:
        pass
