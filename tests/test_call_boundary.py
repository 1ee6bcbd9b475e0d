"""What a call's argument conversion meets: Python code of the caller's that raises, signals, a
slow import and a class that cannot be named. Each case runs in a child process under a timeout,
as in test_runtime_safety."""
import textwrap

import pytest

from test_runtime_safety import run_child

# The hooks a conversion calls, each raising `error` on its first call only (a second conversion
# attempt would then succeed) or on every call, and the calls that reach them.
HOOKS = """
    import os, signal, sys
    import numpy as np, quoral
    F_dx = quoral.math.trapezoid.F_dx
    H_X = quoral.math.voigt_function.H_X
    n_ZK = quoral.population.boltzmann_distribution.n_ZK
    y = np.linspace(0, 1, 7)

    def hooked(hook, raise_):
        if hook == "__float__":
            class Value:
                def __float__(self):
                    return raise_(0.5)
        elif hook == "__index__":
            class Value:
                def __index__(self):
                    return raise_(200)
        elif hook == "__array__":
            class Value:
                def __array__(self, dtype=None, copy=None):
                    return raise_(y)
        else:
            class Value:
                def __len__(self):
                    return raise_(7) if hook == "__len__" else 7
                def __getitem__(self, i):
                    if i >= 7:
                        raise IndexError(i)
                    return raise_(0.1 * i) if hook == "__getitem__" else 0.1 * i
        return Value()

    CALLS = {
        "__float__": [lambda v: F_dx(y, v), lambda v: H_X(y, v, 20)],
        "__index__": [lambda v: H_X(y, 0.3, v), lambda v: F_dx(y, v)],
        "__array__": [lambda v: F_dx(v, 0.5), lambda v: n_ZK(1e4, [v], [np.zeros(7)])],
        "__len__": [lambda v: F_dx(v, 0.5), lambda v: n_ZK(1e4, v, [np.zeros(7)]),
                    lambda v: n_ZK(1e4, [v], [np.zeros(7)])],
        "__getitem__": [lambda v: F_dx(v, 0.5), lambda v: n_ZK(1e4, v, [np.zeros(7)]),
                        lambda v: n_ZK(1e4, [v], [np.zeros(7)])],
    }
"""


def with_hooks(code):
    return textwrap.dedent(HOOKS) + textwrap.dedent(code)


def test_exceptions_raised_in_conversion_propagate_unchanged():
    # fault: pybind11's float and int casters, NumPy's array conversion and the description of a
    # refused value cleared every error: a KeyboardInterrupt, SystemExit, MemoryError or
    # RecursionError from the caller's __float__, __index__, __array__, __len__ or __getitem__
    # came out as a TypeError naming the argument, or was lost where a second attempt succeeded
    out = run_child(with_hooks("""
        wrong = []
        cases = 0
        for hook, calls in CALLS.items():
            for k, call in enumerate(calls):
                for error in (KeyboardInterrupt, SystemExit, MemoryError, RecursionError):
                    for first_only in (True, False):
                        raised, count = error("from " + hook), []
                        def raise_(value):
                            count.append(1)
                            if len(count) == 1 or not first_only:
                                raise raised
                            return value
                        cases += 1
                        try:
                            call(hooked(hook, raise_))
                            got = "returned"
                        except BaseException as e:
                            got = "the same" if e is raised else type(e).__name__ + ": " + str(e)
                        if got != "the same":
                            wrong.append(f"{hook} call {k} {error.__name__} first_only={first_only}: {got}")
        print(cases, len(wrong))
        print(*wrong, sep="\\n")
    """))
    cases, wrong = out.split("\n", 1)[0].split()
    assert (cases, wrong) == ("96", "0"), out


def test_refusals_in_conversion_are_still_named():
    # The conversion protocol's own refusals stay the one-line TypeError naming the argument.
    out = run_child(with_hooks("""
        for hook, error in [("__float__", TypeError), ("__index__", OverflowError), ("__array__", ValueError),
                            ("__len__", TypeError), ("__getitem__", ValueError)]:
            def raise_(value):
                raise error("no")
            try:
                CALLS[hook][0](hooked(hook, raise_))
            except TypeError as e:
                print(str(e).split(":")[2].split("'")[1])
    """))
    assert out.split() == ["dx", "Y", "y_X", "y_X", "y_X"]


@pytest.mark.parametrize("hook", ["__float__", "__array__", "__len__"])
def test_ctrl_c_during_conversion(hook):
    # fault: a real Ctrl-C while a conversion ran the caller's code became a TypeError (950 of
    # 1000 in __array__) or was dropped and the call returned (703 of 1000 in __float__)
    out = run_child(with_hooks(f"""
        signal.signal(signal.SIGINT, signal.default_int_handler)
        def raise_(value):
            os.kill(os.getpid(), signal.SIGINT)
            for _ in range(1000):  # the handler runs here, inside the hook
                pass
            return value
        outcomes = {{}}
        for _ in range(300):
            try:
                CALLS["{hook}"][0](hooked("{hook}", raise_))
                got = "returned"
            except BaseException as e:
                got = type(e).__name__
            outcomes[got] = outcomes.get(got, 0) + 1
        print(outcomes)
    """))
    assert out.strip() == "{'KeyboardInterrupt': 300}"


def test_a_sigterm_handler_that_exits_during_conversion():
    # fault: the SystemExit of a SIGTERM handler that calls sys.exit() became a TypeError
    run_child(with_hooks("""
        signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(3))
        def raise_(value):
            os.kill(os.getpid(), signal.SIGTERM)
            for _ in range(1000):
                pass
            return value
        try:
            F_dx(hooked("__array__", raise_), 0.5)
        except TypeError:
            os._exit(4)
    """), status=3)


def test_first_calls_from_two_threads_while_numpy_is_imported_slowly():
    # fault: a function-local static that imported numpy in its initialiser; the first call with a
    # non-float scalar from two threads, with an import hook that releases the GIL, deadlocked
    # (the second thread waited on the static's guard holding the GIL) in 20 of 20 runs
    for _ in range(10):
        out = run_child("""
            import builtins, threading, time
            real_import = builtins.__import__
            def slow_import(name, *args, **kwargs):
                if name == "numpy":
                    time.sleep(0.01)  # an import hook doing I/O: the GIL is released
                return real_import(name, *args, **kwargs)
            import numpy, quoral
            builtins.__import__ = slow_import
            f = quoral.optics.natural_line_width.Delta_nu_L
            start = threading.Barrier(2)
            results = []
            def call():
                start.wait()
                results.append(f(1))
            threads = [threading.Thread(target=call) for _ in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            print(len(results), results[0] == f(1.0))
        """, timeout=60)
        assert out.split() == ["2", "True"]


def test_a_refused_value_whose_class_has_an_undecodable_module():
    # fault: a __module__ that is not UTF-8 raised RuntimeError ("basic_string: construction from
    # null is not valid") in place of the TypeError, and leaked a reference to it at each call
    out = run_child("""
        import sys, quoral
        class Weird:
            pass
        Weird.__module__ = "\\udcff"
        module = Weird.__dict__["__module__"]
        before = sys.getrefcount(module)
        messages = set()
        for _ in range(1000):
            try:
                quoral.optics.natural_line_width.Delta_nu_L(Weird())
            except Exception as e:
                messages.add(type(e).__name__ + ": " + str(e))
        print(sys.getrefcount(module) - before, *messages)
    """)
    assert out.strip() == ("0 TypeError: Delta_nu_L(): incompatible function arguments: argument 'A_ji' must be a "
                           "real number; got a Weird")
