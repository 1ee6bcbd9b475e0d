"""The process survives what threads, signals, fork() and interpreter exit do around a call.

Each case runs in a child process under a timeout: a crash, an abort, a sanitizer report or a
hang fails it, and a pass says the child ended as it should.
"""
import os
import subprocess
import sys
import textwrap

import pytest

SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def run_child(code, timeout=120, **env):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                         timeout=timeout, env=dict(os.environ, **env))
    assert "Sanitizer" not in out.stderr, out.stderr
    assert out.returncode == 0, (out.returncode, out.stdout, out.stderr)
    return out.stdout


def test_complex_scan_holds_what_it_reads():
    # fault: the scan for the complex argument read the list's items through a borrowed pointer,
    # and an item whose __class__ runs Python code cleared the list under it (use after free)
    out = run_child("""
        import numpy as np, quoral
        class P:
            def __array__(self, dtype=None, copy=None):
                return np.ones(3)
            @property
            def __class__(self):
                g.clear()
                return np.ndarray
        g = [P()] + [np.ones(3) for _ in range(99)]
        E = [np.zeros(3)] * 99 + [np.zeros(3) + 1j]
        try:
            quoral.population.boltzmann_distribution.n_ZK(1e4, g, E)
        except TypeError as error:
            print("refused", "argument 'E_ZK' is complex" in str(error))
        else:
            print("answered")
    """)
    assert out.split() in (["refused", "True"], ["answered"])


def test_environment_changes_while_wide_calls_run():
    # fault: the thread count was read with getenv() without the GIL; os.environ changes from
    # another thread made it fault
    run_child("""
        import os, threading, time
        import numpy as np, quoral
        u = np.linspace(-6, 6, 400)
        stop = time.monotonic() + 3.0
        def work():
            while time.monotonic() < stop:
                quoral.math.voigt_function.H_X(u, 0.1, 2000)
        workers = [threading.Thread(target=work) for _ in range(6)]
        for w in workers:
            w.start()
        while time.monotonic() < stop:
            for i in range(100):
                os.environ[f"QUORAL_TEST_{i}"] = "x" * (i + 1)
            for i in range(100):
                del os.environ[f"QUORAL_TEST_{i}"]
        for w in workers:
            w.join()
    """)


@pytest.mark.parametrize("call", [
    "quoral.math.interp1d_linear.f_X(x, x, x)",
    "quoral.math.voigt_function.H_X(np.linspace(-6, 6, 400), 0.1, 2000)",
    "quoral.math.interp1d_linear.f_X(x[:0], x, x)",  # raises ValueError: an exception on its way out
])
def test_daemon_thread_inside_a_call_at_exit(call):
    # fault: the thread, ended by the interpreter while it took the GIL back, unwound through C++
    # frames that may not be unwound (abort); numpy's own calls exit cleanly, and so must these
    run_child(f"""
        import threading, time
        import numpy as np, quoral
        x = np.linspace(0, 1, 50)
        def spin():
            while True:
                try:
                    {call}
                except ValueError:
                    pass
        threading.Thread(target=spin, daemon=True).start()
        time.sleep(0.2)
    """)


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's own address space does not fit an address-space limit")
def test_pool_that_cannot_start_its_threads():
    # fault: a thread the system refused left the others running, and destroying them aborted
    out = run_child("""
        import resource
        import numpy as np, quoral
        u = np.linspace(-6, 6, 400)
        with open("/proc/self/statm") as statm:
            size = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + 100 * 2**20, resource.RLIM_INFINITY))
        H = quoral.math.voigt_function.H_X(u, 0.1, 20000)
        print(np.isfinite(H).all())
    """, OMP_NUM_THREADS="64")
    assert out.split() == ["True"]


def test_fork_in_a_signal_handler_during_a_pooled_call():
    # fault: the child waited forever for pool threads it does not have
    run_child("""
        import os, signal, threading, time
        import numpy as np, quoral
        children = []
        def handler(signum, frame):
            pid = os.fork()
            if pid == 0:
                children.append(0)  # this process is the child: let the call go on
            else:
                children.append(pid)
        signal.signal(signal.SIGUSR1, handler)
        threading.Thread(target=lambda: (time.sleep(0.3), os.kill(os.getpid(), signal.SIGUSR1)), daemon=True).start()
        try:
            quoral.math.voigt_function.H_X(np.linspace(-6, 6, 64), 0.5, 3_000_000)
            outcome = 0
        except RuntimeError as error:
            outcome = 3 if "forked" in str(error) else 4
        if children == [0]:
            os._exit(outcome)
        pid = children[0]
        for _ in range(600):
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.1)
        else:
            os.kill(pid, signal.SIGKILL)
            raise SystemExit("the child hung")
        assert outcome == 0 and os.waitstatus_to_exitcode(status) in (0, 3), status
    """, OMP_NUM_THREADS="4")


INTERRUPT = """
    import os, signal, threading, time
    import numpy as np, quoral
    from quoral.population import balance_equation as be
    sent = []
    def interrupt():
        time.sleep(0.5)
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)
    K = 2500
    rates = np.random.default_rng(0).uniform(0, 1, (K, K))
    Q = be.Q_KK(rates)
    table = np.sort(np.random.default_rng(1).uniform(0, 1, 100_000))
    points = np.random.default_rng(2).uniform(0, 1, 200_000)
    not_a_generator = np.random.default_rng(3).uniform(0, 1, (2600, 2600))
    nu = np.linspace(1e15, 3e15, 100_000)
    sigma = np.array([nu, 1e-18 * (nu / 1e15) ** -3])
    wavelengths = np.linspace(50.0, 400.0, 100_000)
    spectrum = np.array([wavelengths, np.ones_like(wavelengths)])
    threading.Thread(target=interrupt, daemon=True).start()
    try:
        {call}
    except KeyboardInterrupt:
        print(f"interrupted {{time.perf_counter() - sent[0]:.3f}}")
    else:
        print("finished")
"""


@pytest.mark.parametrize("threads", ["1", "4"])
@pytest.mark.parametrize("call", [
    "quoral.math.voigt_function.H_X([0.0, 1.0], 0.5, 2**31 - 1)",
    "quoral.math.voigt_function.H_X([0.0], 0.5, 2**29)",
    "be.P_KK(Q, 1.0)",
    "quoral.math.interp1d_nearest.f_X(table, table, points)",
    "quoral.math.interp1d_linear.f_X(table, table, np.tile(points, 100))",
    "be.P_KK(not_a_generator, 1.0)",
    "quoral.transition.photoionization.R_K([sigma] * 600, spectrum, 0.0)",
], ids=["voigt-2-points", "voigt-1-point", "P_KK-2500", "nearest-1e5x2e5", "linear-2e7", "P_KK-pivoting-2600",
        "photoionization-600x1e5"])
def test_ctrl_c_inside_one_long_computation(call, threads):
    # fault: loops inside one point (the Voigt grid, the LU, a long table scan) never looked for
    # Ctrl-C, which then waited for the whole call (up to 25 s); the pivoting LU and inverse of
    # P_KK and the terms of a photoionization call still made it wait 2.4-7.6 s
    out = run_child(INTERRUPT.format(call=call), OMP_NUM_THREADS=threads)
    verdict, *delay = out.split()
    assert verdict == "interrupted", out
    # typically a few hundredths of a second; the bound leaves room for a loaded machine
    assert float(delay[0]) < 1.0
