"""The process survives what threads, signals, fork() and interpreter exit do around a call.

Each case runs in a child process under a timeout: a crash, an abort, a sanitizer report or a
hang fails it, and a pass says the child ended as it should.
"""
import ast
import os
import platform
import signal
import subprocess
import sys
import textwrap

import pytest

from test_memory_safety import UNDER_ASAN


def run_child(code, timeout=120, status=0, **env):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                         timeout=timeout, env=dict(os.environ, **env))
    # A sanitizer report, a UBSan finding, or a C++ runtime that gave up.
    for sign in ("Sanitizer", "runtime error:", "terminate called", "Fatal Python error"):
        assert sign not in out.stderr, out.stderr
    assert out.returncode == status, (out.returncode, out.stdout, out.stderr)
    return out.stdout


def test_refused_calls_in_threads_leave_reference_counts_alone():
    # fault: a call that ended in an exception released its arguments (kept arrays, list entries
    # read in place) without the GIL; reference counts drifted and arrays were freed in use
    out = run_child("""
        import sys, threading, time
        import numpy as np, quoral
        from quoral.population import balance_equation as be
        f = quoral.math.interp1d_linear.f_X
        x, y, xx = np.linspace(0, 1, 100), np.linspace(0, 1, 100), np.linspace(0, 1, 10)
        many = [x] * 20000
        M = np.zeros((2, 2))
        before = sys.getrefcount(x)
        stop = time.monotonic() + 2.0
        def refused():
            while time.monotonic() < stop:
                for call in (lambda: f(x, y[:50], xx), lambda: be.n_t_plus_Delta_t_ZK(many, [M], [M], [x], [], 1.0)):
                    try:
                        call()
                    except ValueError:
                        pass
        def valid():
            while time.monotonic() < stop:
                f(x, y, xx)
                be.p_K(many)
        threads = [threading.Thread(target=t) for t in (refused, refused, valid, valid)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(before, sys.getrefcount(x))
    """)
    before, after = out.split()
    assert before == after


def test_an_argument_with_python_code_in_its_destructor():
    # fault: a refused call dropped this argument without the GIL and its __del__ aborted the process
    out = run_child("""
        import numpy as np, quoral
        deleted = []
        class A(np.ndarray):
            def __del__(self):
                deleted.append(1)
        class Entries:
            def __len__(self):
                return 2
            def __getitem__(self, i):
                if i >= 2:
                    raise IndexError
                return np.zeros((3, 3)).view(A)
        try:
            quoral.population.balance_equation.S_KK(Entries(), [np.zeros((3, 3))] * 2, [np.zeros(3)] * 2, [])
        except ValueError as error:
            print(len(deleted), error)
    """)
    assert out.split(None, 1) == ["2", "R_ki_ZK has 0 entries, at least 1 expected\n"]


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


def test_list_entries_read_in_place_cannot_be_resized_away():
    # fault: a call held each list entry it reads in place by one reference, so NumPy let another
    # thread resize (free) an entry popped off the list; points came out wrong, ASan saw a
    # heap-use-after-free in a pool worker
    out = run_child("""
        import sys, threading
        import numpy as np, quoral
        sys.setswitchinterval(1e-5)
        L = quoral.thermodynamics.cooling_rate.L_X
        X, K = 3000, 120
        rng = np.random.default_rng(1)
        E = np.sort(rng.random(K)) * 10
        R = [rng.random((K, K)) for _ in range(X)]
        x = np.arange(X, dtype=float)
        wrong = resized = 0
        for trial in range(3):
            n = [rng.random(K) for _ in range(X)]
            want = L(x, [a.copy() for a in n], R, E)
            def attack():
                global resized
                last = n[-1]
                while sys.getrefcount(last) <= 3:  # until the call holds the entries it read
                    pass
                del last
                while n:
                    try:
                        n.pop().resize((1,))
                        resized += 1
                    except ValueError:  # NumPy: the array is referenced elsewhere
                        pass
            t = threading.Thread(target=attack)
            t.start()
            got = L(x, n, R, E)
            t.join()
            wrong += int(np.sum(got != want))
        print(wrong)
    """, timeout=300)
    assert out.split() == ["0"]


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


EXIT = """
    import atexit, sys, threading, time
    import numpy as np, quoral
    from quoral.population import balance_equation as be
    rng = np.random.default_rng(0)
    t = np.sort(rng.uniform(0, 1, 20000))
    u = np.linspace(-6, 6, 400)
    X, Ks = 200, (14, 6)
    R = [[rng.random((K, K)) for K in Ks] for _ in range(X)]
    r = [[rng.random(K) for K in Ks] for _ in range(X)]
    n = [[rng.random(K) for K in Ks] for _ in range(X)]
    work = {{
        "scan": lambda: quoral.math.interp1d_nearest.f_X(t, t, t),
        "voigt": lambda: quoral.math.voigt_function.H_X(u, 0.1, 2000),
        "balance": lambda: be.n_t_plus_Delta_t_XZK(np.zeros(X), n, R, R, r, r, 10.0),
        "numpy": lambda: np.sort(t),  # the same process without quoral in the threads
    }}[sys.argv[1]]
    def spin():
        while True:
            work()
    def daemons(count):
        for _ in range(count):
            threading.Thread(target=spin, daemon=True).start()
        time.sleep(0.5)
    {main}
"""

EXITS = {
    # case: (work, the main thread's code, OMP_NUM_THREADS, interpreters)
    "16 daemon threads in table scans": ("scan", "daemons(16)", "4", 10),
    "one thread each, and an atexit handler": ("scan", "atexit.register(work); daemons(16)", "1", 5),
    "24 daemon threads in pooled Voigt calls": ("voigt", "daemons(24)", "4", 5),
    "4 daemon threads in pooled balance steps": ("balance", "daemons(4)", "4", 10),
    "an uncaught KeyboardInterrupt": ("voigt", "daemons(8); raise KeyboardInterrupt", "4", 5),
    "sys.exit() from a non-daemon thread":
        ("scan", "threading.Thread(target=lambda: (work(), sys.exit(3))).start(); daemons(8)", "4", 5),
}


@pytest.mark.parametrize("case", EXITS)
def test_interpreter_exit_with_threads_inside_calls(case):
    # fault: a daemon thread that the exiting interpreter ended while it took the GIL back unwound
    # through frames that hold Python objects or may not be unwound: aborts, sanitizer reports
    work, main, threads, runs = EXITS[case]
    code = textwrap.dedent(EXIT.format(main=main))
    env = dict(os.environ, OMP_NUM_THREADS=threads)

    def start(what):
        return subprocess.Popen([sys.executable, "-c", code, what], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=env)

    control = start("numpy")
    children = [start(work) for _ in range(runs)]
    status = control.wait(timeout=120)
    for child in children:
        _, err = child.communicate(timeout=120)
        for sign in ("Sanitizer", "runtime error:", "terminate called", "Fatal Python error"):
            assert sign not in err, err
        assert child.returncode == status, (child.returncode, status, err)


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's own address space does not fit an address-space limit")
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


def test_fork_while_other_threads_run_pooled_calls():
    # fault: a child forked while a parent thread held the pool's lock hung in its first pooled call
    out = run_child("""
        import multiprocessing, os, subprocess, sys, threading, time
        import numpy as np, quoral
        u = np.linspace(-6, 6, 256)  # enough work for the pool
        def call(_=None):
            return float(quoral.math.voigt_function.H_X(u, 0.3, 200)[32])
        expected = call()
        stop = []
        def spin():
            while not stop:
                call()
        threads = [threading.Thread(target=spin) for _ in range(8)]
        for t in threads:
            t.start()
        hung = 0
        for _ in range(1000):
            pid = os.fork()
            if pid == 0:
                os._exit(0 if call() == expected else 1)
            deadline = time.monotonic() + 10.0
            while True:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    assert os.waitstatus_to_exitcode(status) == 0
                    break
                if time.monotonic() > deadline:
                    hung += 1
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                    break
                time.sleep(0.001)
        # the same lock, met by the ways Python forks: preexec_fn and multiprocessing's fork
        for _ in range(50):
            subprocess.run(["true"], preexec_fn=call, check=True, timeout=10)
        with multiprocessing.get_context("fork").Pool(2) as pool:
            assert pool.map(call, range(20), chunksize=1) == [expected] * 20
        stop.append(1)
        for t in threads:
            t.join()
        print("hung", hung)
    """, timeout=600, OMP_NUM_THREADS="4")
    assert out.split() == ["hung", "0"]


def test_a_subinterpreter_is_refused():
    # fault: importing in a subinterpreter waited forever for the GIL in the module's setup
    out = run_child("""
        import _xxsubinterpreters as interpreters
        try:
            interpreters.run_string(interpreters.create(), "import quoral")
        except interpreters.RunFailedError as error:
            print(error)
    """, timeout=60)
    assert out.strip() == ("<class 'ImportError'>: quoral cannot be imported in a subinterpreter; "
                           "import it in the main interpreter")


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
def test_the_pool_follows_the_thread_count_of_each_call():
    # fault: the pool kept the size it had at its first call; a larger count set later was ignored
    out = run_child("""
        import os
        import numpy as np, quoral
        u = np.linspace(-6, 6, 400)
        counts = []
        for threads in ("2", "8", "3"):
            os.environ["OMP_NUM_THREADS"] = threads
            quoral.math.voigt_function.H_X(u, 0.1, 20000)
            counts.append(len(os.listdir("/proc/self/task")))
        print(*counts)
    """)
    two, eight, three = map(int, out.split())
    # it grows to the count; threads beyond a smaller count end only after idling
    assert eight - two == 6 and two < three <= eight


INTERRUPT = """
    import os, signal, sys, threading, time
    import numpy as np, quoral
    from quoral.population import balance_equation as be
    signal.signal(signal.SIGINT, signal.default_int_handler)  # also where SIGINT came in ignored
    def interrupt():
        time.sleep(0.5)  # into the call, which runs for seconds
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
    counts = [sys.getrefcount(a) for a in (Q, table, points, not_a_generator, sigma, spectrum)]
    # Ctrl-C is sent once the quoral call has begun (not while its arguments are made), and the
    # interpreter records how the call ended: a KeyboardInterrupt raised inside it ends it with
    # "c_exception"; one that waited for the whole call comes after its "c_return".
    ends = []
    def profile(frame, event, arg):
        if str(getattr(arg, "__module__", "")).startswith("quoral"):
            if event == "c_call":
                threading.Thread(target=interrupt, daemon=True).start()
            elif event in ("c_return", "c_exception"):
                ends.append(event)
    sys.setprofile(profile)
    try:
        {call}
    except KeyboardInterrupt:
        sys.setprofile(None)
        print("interrupted", *ends)
    else:
        sys.setprofile(None)
        print("finished", *ends)
    assert counts == [sys.getrefcount(a) for a in (Q, table, points, not_a_generator, sigma, spectrum)]
"""


@pytest.mark.parametrize("threads", ["1", "4"])
@pytest.mark.parametrize("call", [
    "quoral.math.voigt_function.H_X([0.0, 1.0], 0.5, 2**31 - 1)",
    "quoral.math.voigt_function.H_X([0.0], 0.5, 2**29)",
    "quoral.math.voigt_function.H_X(np.linspace(-6, 6, 200000), 0.5, 200000)",
    "be.P_KK(Q, 1.0)",
    "quoral.math.interp1d_nearest.f_X(table, table, points)",
    "quoral.math.interp1d_linear.f_X(table, table, np.tile(points, 100))",
    "be.P_KK(not_a_generator, 1.0)",
    "quoral.transition.photoionization.R_K([sigma] * 600, spectrum, 0.0)",
], ids=["voigt-2-points", "voigt-1-point", "voigt-2e5-points", "P_KK-2500", "nearest-1e5x2e5", "linear-2e7",
        "P_KK-pivoting-2600", "photoionization-600x1e5"])
def test_ctrl_c_inside_one_long_computation(call, threads):
    # fault: loops inside one point (the Voigt grid, the LU, a long table scan) never looked for
    # Ctrl-C, which then waited for the whole call (up to 25 s); the pivoting LU and inverse of
    # P_KK and the terms of a photoionization call still made it wait 2.4-7.6 s. With the pool,
    # the waiting caller polls.
    out = run_child(INTERRUPT.format(call=call), OMP_NUM_THREADS=threads)
    assert out.split() == ["interrupted", "c_exception"], out


def test_ctrl_c_when_numpy_and_quoral_were_imported_from_another_thread():
    # fault: the thread that polls for Ctrl-C was taken from threading.main_thread(), which is the
    # thread that first imported threading (here a _thread thread): the KeyboardInterrupt waited
    # for the end of the call (6.7 s in place of 0.5 s)
    prefix = """
        import _thread
        imported = _thread.allocate_lock()
        imported.acquire()
        def imports():
            import numpy, quoral
            imported.release()
        _thread.start_new_thread(imports, ())
        imported.acquire()
    """
    out = run_child(textwrap.dedent(prefix) + textwrap.dedent(
        INTERRUPT.format(call="quoral.math.voigt_function.H_X([0.0], 0.5, 2**29)")), OMP_NUM_THREADS="4")
    assert out.split() == ["interrupted", "c_exception"], out


FIRST_POOLED_CALL = """
    import ctypes, os, signal, threading, time
    import numpy as np, quoral
    slow = PREPARE == "slow"
    H = quoral.math.voigt_function.H_X
    u = np.linspace(-6, 6, 256)  # enough work for the pool
    os.environ["OMP_NUM_THREADS"] = "1"
    expected = H(u, 0.3, 200).tobytes()  # on the calling thread: this process makes no pool
    os.environ["OMP_NUM_THREADS"] = "4"
    forking, started, in_trial = threading.Event(), threading.Event(), []
    if slow:
        # A slow prepare handler (OpenBLAS's is one): the trial's first pooled call begins while
        # the fork is under way.
        @ctypes.CFUNCTYPE(None)
        def prepare():
            if in_trial:
                forking.set()
                started.wait(1.0)
                time.sleep(0.003)
        ctypes.CDLL(None).__register_atfork(prepare, None, None, None)

    def child():
        signal.alarm(10)  # a child that hangs ends by SIGALRM
        for _ in range(3):
            try:
                if H(u, 0.3, 200).tobytes() != expected:
                    return 1
            except RuntimeError:
                return 3
        return 0 if len(os.listdir("/proc/self/task")) > 2 else 4  # 4: it ran on one thread

    def trial():
        # A fresh process: its first pooled call runs in another thread while it forks.
        in_trial.append(1)
        def first_call():
            if slow:
                forking.wait(1.0)
            started.set()
            H(u, 0.3, 200)
        threading.Thread(target=first_call).start()
        if not slow:
            time.sleep((os.getpid() % 20) * 1e-4)
        pid = os.fork()
        if pid == 0:
            os._exit(child())
        return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])

    outcomes = {}
    for _ in range(1000):
        pid = os.fork()
        if pid == 0:
            os._exit(trial() % 256)
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        outcomes[status] = outcomes.get(status, 0) + 1
    print(outcomes)
"""


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
@pytest.mark.parametrize("prepare", ["slow", "plain"])
def test_fork_during_the_first_pooled_call_of_another_thread(prepare):
    # fault: the pool registered its fork handler at its first use, off the GIL; glibc skips a
    # handler registered while a fork is under way, and the child kept the parent's pool: with a
    # slow prepare handler 1000 of 1000 children raised "the process forked inside a call" or ran
    # every pooled call on one thread (others deadlocked on the pool's lock)
    outcomes = ast.literal_eval(run_child(FIRST_POOLED_CALL.replace("PREPARE", repr(prepare)), timeout=600))
    if UNDER_ASAN:
        # The sanitizer's runtime (GCC 12) is not fork-safe: its allocator's locks cross fork(),
        # and a child forked while another thread allocates waits on them for good, in the
        # runtime's malloc, until SIGALRM ends it. That aside, every child must be whole.
        outcomes.pop(256 - signal.SIGALRM, None)
        assert set(outcomes) == {0} and outcomes[0] >= 900, outcomes
    else:
        assert outcomes == {0: 1000}


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
def test_the_pool_wakes_only_the_threads_a_call_uses_and_sheds_the_rest():
    # fault: after one call at 64 threads every pooled call woke all 64 (a small call at 2 threads
    # took 4.2 ms in place of 0.06 ms after a call at 1024), and none of them ever ended
    out = run_child("""
        import os, time
        import numpy as np, quoral
        H = quoral.math.voigt_function.H_X
        big, small = np.linspace(-6, 6, 4000), np.linspace(-6, 6, 256)
        def tasks():
            return set(os.listdir("/proc/self/task"))
        def switches(task):
            try:
                with open(f"/proc/self/task/{task}/status") as status:
                    return sum(int(line.split()[1]) for line in status if "ctxt_switches" in line)
            except FileNotFoundError:  # the thread has ended
                return None
        others = tasks()
        os.environ["OMP_NUM_THREADS"] = "64"
        first = H(big, 0.1, 2000)
        pool = tasks() - others
        os.environ["OMP_NUM_THREADS"] = "2"
        before = {task: switches(task) for task in pool}
        for _ in range(200):
            H(small, 0.3, 200)
        after = {task: switches(task) for task in pool}
        # A worker used by 200 calls wakes for many of them (not all: one still awake from the last
        # call takes the next without sleeping); one left alone wakes only at its idle limit.
        woken = sum(1 for task in pool if after[task] is not None and after[task] - before[task] >= 20)
        for _ in range(600):  # idle threads beyond the count end after a second
            if len(tasks() - others) <= 1:
                break
            time.sleep(0.1)
        left = len(tasks() - others)
        os.environ["OMP_NUM_THREADS"] = "64"
        again = H(big, 0.1, 2000)
        print(len(pool), woken, left, len(tasks() - others), again.tobytes() == first.tobytes())
    """)
    # The calling thread computes beside the workers: a count of 64 takes 63 of them.
    assert out.split() == ["63", "1", "1", "63", "True"]


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads in /proc")
@pytest.mark.parametrize("calls", [
    "H(u, 0.1, 2000); quoral.math.trapezoid.F_dx(u, 0.1)",
    # one-point calls, which skip the count while there is no pool
    "quoral.optics.natural_line_width.Delta_nu_L(1.0); quoral.transition.photoionization.R_ik(table, table, 0.0)",
])
def test_idle_workers_retire_while_calls_run_on_one_thread(calls):
    # fault: only pooled calls told the pool the count in force: after a call at 8 threads, calls
    # at 1 (which stay on the calling thread) left all the pool's threads in place for good
    out = run_child("""
        import os, time
        import numpy as np, quoral
        H = quoral.math.voigt_function.H_X
        u = np.linspace(-6, 6, 400)
        table = np.array([[1.0, 2.0], [1.0, 1.0]])
        def tasks():
            return len(os.listdir("/proc/self/task"))
        others = tasks()
        os.environ["OMP_NUM_THREADS"] = "8"
        H(u, 0.1, 20000)
        pool = tasks() - others
        os.environ["OMP_NUM_THREADS"] = "1"
        for _ in range(600):  # calls at 1 go on; idle workers end after a second
            CALLS
            if tasks() == others:
                break
            time.sleep(0.01)
        print(pool, tasks() - others)
    """.replace("CALLS", calls))
    assert out.split() == ["7", "0"]


NESTED_HANDLERS = """
    import resource, signal, sys
    import numpy as np, quoral
    # A small stack and no practical recursion limit: only the stack can stop the nesting.
    resource.setrlimit(resource.RLIMIT_STACK, (2**20, resource.getrlimit(resource.RLIMIT_STACK)[1]))
    sys.setrecursionlimit(10**6)
    H = quoral.math.voigt_function.H_X
    u = np.array([0.0, 1.0])
    depth, done = [0], []
    def handler(signum, frame):
        if done:
            return
        depth[0] += 1
        try:
            H(u, 0.5, 2_000_000)  # long enough to poll, and so to run this handler again
        except RecursionError:
            done.append(1)
            raise
    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    try:
        H(u, 0.5, 2_000_000)
        print("finished", depth[0])
    except RecursionError:
        print("RecursionError", depth[0])
    signal.setitimer(signal.ITIMER_REAL, 0)
"""


@pytest.mark.parametrize("threads", ["1", "4"])
def test_signal_handlers_that_nest_calls_end_in_recursion_error(threads):
    # fault: the interrupt poll ran a handler that called quoral inside each call, each level
    # holding a whole call's C frames (27 KB with the Voigt buffers) but two Python frames against
    # the recursion limit: the stack ran out first, and the process died of SIGSEGV
    out = run_child(NESTED_HANDLERS, OMP_NUM_THREADS=threads)
    ending, depth = out.split()
    # An instrumented build (the sanitizer run) puts redzones around each frame's locals: fewer
    # levels fit in the same stack.
    sanitized = "libasan" in os.environ.get("LD_PRELOAD", "")
    assert ending == "RecursionError" and int(depth) > (1 if sanitized else 50), out


def test_python_code_inside_the_first_call_may_call_quoral_again():
    # fault: the first array a process converted looked NumPy's C API up inside a once-only guard,
    # running Python code there; a signal handler run by that code and calling quoral waited on
    # the guard for good
    out = run_child("""
        import sys
        import numpy as np, quoral
        u, inside, nested = np.linspace(0.0, 1.0, 5), [], []
        def trace(frame, event, arg):  # runs where a signal handler could run
            if inside and not nested:
                nested.append(quoral.math.trapezoid.F_dx(u, 0.25))
        sys.settrace(trace)
        inside.append(1)
        first = quoral.math.trapezoid.F_dx(u, 0.25)
        sys.settrace(None)
        print(first, nested[:1] in ([], [first]))
    """, timeout=60)
    assert out.split() == ["0.5", "True"]


FLAGS = """
    import ctypes, os
    import numpy as np, quoral
    libm = ctypes.CDLL("libm.so.6")
    ALL, UNDERFLOW = 0x3d, 0x10  # x86-64's FE_ALL_EXCEPT and FE_UNDERFLOW
    X = 4000
    rng = np.random.default_rng(0)
    g, E = [rng.integers(1, 9, 60).astype(float), np.ones(3)], [np.sort(rng.random(60) * 10), np.sort(rng.random(3))]
    def tasks():
        return len(os.listdir("/proc/self/task"))
    others = tasks()
    raised = []
    for threads in ("1", "8"):
        os.environ["OMP_NUM_THREADS"] = threads
        for cool in range(0, X, 250):  # one cool point, whose upper terms underflow, in each of 16 chunks
            T = np.full(X, 3e4)
            T[cool] = 10.0
            libm.feclearexcept(ALL)
            quoral.population.boltzmann_distribution.n_XZK(T, g, E)
            raised.append(libm.fetestexcept(ALL))
    print(len(set(raised)) == 1, raised[0] & UNDERFLOW == UNDERFLOW, tasks() > others)
"""


@pytest.mark.skipif(platform.machine() != "x86_64" or not sys.platform.startswith("linux"),
                    reason="reads the flags through glibc's constants of x86-64")
def test_pooled_and_serial_calls_leave_the_same_exception_flags():
    # fault: a serial call left the flags its arithmetic raised (FE_UNDERFLOW) in the calling
    # thread; the same call on the pool raised them on its workers only
    out = run_child(FLAGS)
    assert out.split() == ["True", "True", "True"]


FLOATING_POINT_MODES = """
    import ctypes, os
    import numpy as np, quoral
    from quoral.population import balance_equation as be
    libm = ctypes.CDLL("libm.so.6")
    default = (ctypes.c_uint8 * 64)()
    libm.fegetenv(default)
    def set_mode(mode):
        assert libm.fesetenv(default) == 0
        if mode == "flush-to-zero":
            # what loading a library built with -ffast-math does: FTZ and DAZ in MXCSR (x86-64)
            env = (ctypes.c_uint8 * 64)()
            libm.fegetenv(env)
            mxcsr = int.from_bytes(bytes(env[28:32]), "little") | 0x8040
            env[28:32] = list(mxcsr.to_bytes(4, "little"))
            assert libm.fesetenv(env) == 0
        elif mode != "default":
            assert libm.fesetround({"upward": 0x800, "downward": 0x400, "toward zero": 0xc00}[mode]) == 0
    rng = np.random.default_rng(0)
    X, Ks = 300, (14, 6)
    R = [[rng.random((K, K)) * 1e3 for K in Ks] for _ in range(X)]
    r = [[rng.random(K) * 1e2 for K in Ks] for _ in range(X)]
    n = [[rng.random(K) for K in Ks] for _ in range(X)]
    def results():
        voigt = quoral.math.voigt_function.H_X(np.linspace(26.0, 27.5, 64), 1e-9, 2000)
        step = be.n_t_plus_Delta_t_XZK(np.zeros(X), n, R, R, r, r, 10.0)
        return voigt.tobytes() + b"".join(a.tobytes() for point in step for a in point)
    os.environ["OMP_NUM_THREADS"] = "8"
    results()  # the pool's threads start in the default mode
    by_mode = {}
    for mode in ("default", "flush-to-zero", "upward", "downward", "toward zero"):
        set_mode(mode)
        os.environ["OMP_NUM_THREADS"] = "1"
        one = results()
        os.environ["OMP_NUM_THREADS"] = "8"
        by_mode[mode] = one
        print(mode, one == results())
    set_mode("default")
    print("modes differ", len(set(by_mode.values())) == 5)
"""


@pytest.mark.skipif(platform.machine() != "x86_64" or not sys.platform.startswith("linux"),
                    reason="sets MXCSR through glibc's fenv_t of x86-64")
def test_workers_compute_in_the_caller_s_floating_point_mode():
    # fault: the pool's threads kept the mode they started in: with flush-to-zero set in the
    # calling thread, 53 of 64 Voigt points differed between 8 threads and 1; with another
    # rounding mode, all 64
    out = run_child(FLOATING_POINT_MODES)
    assert out.splitlines() == ["default True", "flush-to-zero True", "upward True", "downward True",
                                "toward zero True", "modes differ True"]
