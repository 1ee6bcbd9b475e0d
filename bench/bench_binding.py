"""The road through the binding: argument conversion, the GIL and the thread pool, in one process.

- The implicit balance step against numpy.linalg.solve of the same systems I - Q dt (built
  beforehand, outside the timing), on one thread (OMP_NUM_THREADS=1) and on every core.
- Four Python threads, each stepping its own points, against the same calls one after another;
  a long call on a second thread beside a third that runs Python all along, against it alone.
- How long Ctrl-C takes to end a long call on the main thread, against a loop of NumPy calls.
- Interpolation at sorted points against numpy.interp, trapezoid.F against numpy.trapezoid, and
  the one-point log-log form on a long table.

Times are medians of interleaved repeats (the two sides alternate, so a busy machine slows both
alike); a ratio is quoral / reference (below 1: quoral is faster), except the thread speed-up.
"""
import os
import statistics
import sys
import threading
import time

import numpy as np

import quoral

b = quoral.population.balance_equation
m = quoral.math


def medians(calls, repeat=7):
    times = [[] for _ in calls]
    for _ in range(repeat):
        for t, call in zip(times, calls):
            start = time.perf_counter()
            call()
            t.append(time.perf_counter() - start)
    return [statistics.median(t) for t in times]


def with_threads(count, call):
    def run():
        os.environ["OMP_NUM_THREADS"] = str(count)
        try:
            return call()
        finally:
            os.environ.pop("OMP_NUM_THREADS", None)
    return run


def step_problem(rng, X, Ks):
    R = [[rng.random((K, K)) for K in Ks] for _ in range(X)]
    r = [[rng.random(K) for K in Ks] for _ in range(X)]
    n = [[rng.random(K) for K in Ks] for _ in range(X)]
    return (np.zeros(X), n, R, R, r, r, 100.0)


def systems(args):
    _, n, R, _, r, _, dt = args
    M = np.array([np.eye(sum(len(v) for v in n_x)) - b.Q_KK(b.S_KK(R_x, R_x, r_x, r_x)) * dt
                  for n_x, R_x, r_x in zip(n, R, r)])
    p = np.array([np.concatenate(n_x) for n_x in n])[..., None]
    return M, p


def converted_only(args):
    """The call up to the kernel: every argument converted, then refused (x_X one point too long)."""
    x_X = np.zeros(len(args[0]) + 1)

    def call():
        try:
            b.n_t_plus_Delta_t_XZK(x_X, *args[1:])
        except ValueError:
            pass
    return call


def balance_step():
    rng = np.random.default_rng(0)
    print("balance step n_t_plus_Delta_t_XZK against numpy.linalg.solve of the same I - Q dt; "
          "'conversion': the share of the one-thread call spent converting the arguments")
    print(f"{'K':>5} {'X':>6} {'solve ms':>10} {'1 thread ms':>12} {'ratio':>6} {'all cores ms':>13} {'ratio':>6} "
          f"{'conversion':>11}")
    for K, X in [(20, 1000), (159, 100), (330, 20)]:
        args = step_problem(rng, X, [K - 1, 1])
        M, p = systems(args)
        ours = lambda: b.n_t_plus_Delta_t_XZK(*args)
        reference, one, every, convert = medians(
            [lambda: np.linalg.solve(M, p), with_threads(1, ours), ours, converted_only(args)])
        print(f"{K:5d} {X:6d} {reference * 1e3:10.2f} {one * 1e3:12.2f} {one / reference:6.2f} "
              f"{every * 1e3:13.2f} {every / reference:6.2f} {convert / one:11.2f}")


def python_threads():
    rng = np.random.default_rng(1)
    problems = [step_problem(rng, 25, [158, 1]) for _ in range(4)]

    def sequential():
        for args in problems:
            b.n_t_plus_Delta_t_XZK(*args)

    def side_by_side():
        workers = [threading.Thread(target=b.n_t_plus_Delta_t_XZK, args=args) for args in problems]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    one, four = medians([with_threads(1, sequential), with_threads(1, side_by_side)])
    print(f"four Python threads, each a K = 159 step over 25 points (OMP_NUM_THREADS=1): "
          f"{one * 1e3:.1f} ms in turn, {four * 1e3:.1f} ms side by side, speed-up {one / four:.2f}")


def long_call_beside_python():
    # A long call on a second thread, alone and while a third thread runs Python all along: a call
    # that took the GIL back as it computes (to look for Ctrl-C, which Python handles on the main
    # thread only) would wait for that thread each time.
    rng = np.random.default_rng(3)
    table = np.sort(rng.uniform(0, 1, 100_000))
    points = rng.uniform(0, 1, 4_000)

    def on_a_thread(busy):
        stop = []

        def spin():
            while not stop:
                pass
        spinner = threading.Thread(target=spin)
        worker = threading.Thread(target=m.interp1d_nearest.f_X, args=(table, table, points))
        if busy:
            spinner.start()
        worker.start()
        worker.join()
        stop.append(1)
        if busy:
            spinner.join()

    alone, busy = medians([lambda: on_a_thread(False), lambda: on_a_thread(True)], repeat=5)
    print(f"a {alone * 1e3:.0f} ms call on a second thread: beside a thread running Python "
          f"{busy * 1e3:.0f} ms, ratio {busy / alone:.2f}")


def ctrl_c_delay():
    # From SIGINT to the KeyboardInterrupt caught, for calls that would run for seconds; the
    # reference is a Python loop of short NumPy calls, where the interpreter sees the signal at once.
    import signal
    signal.signal(signal.SIGINT, signal.default_int_handler)
    rng = np.random.default_rng(4)
    table = np.sort(rng.uniform(0, 1, 100_000))
    points = rng.uniform(0, 1, 200_000)
    Q = b.Q_KK(rng.uniform(0, 1, (2500, 2500)))

    def numpy_loop():
        while True:
            np.sort(points[:1000])

    def delay(call):
        sent = []

        def interrupt():
            time.sleep(0.3)
            sent.append(time.perf_counter())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt).start()
        try:
            call()
        except KeyboardInterrupt:
            return time.perf_counter() - sent[0]
        raise RuntimeError("the call ended before Ctrl-C")

    cases = [("Voigt grid of 2**29 points", lambda: m.voigt_function.H_X([0.0], 0.5, 2**29)),
             ("table scan, 2e5 points in 1e5", lambda: m.interp1d_nearest.f_X(table, table, points)),
             ("step operator P_KK, K = 2500", lambda: b.P_KK(Q, 1.0))]
    reference = statistics.median(delay(numpy_loop) for _ in range(5))
    for name, call in cases:
        for count in (1, os.cpu_count()):
            ours = statistics.median(delay(with_threads(count, call)) for _ in range(5))
            print(f"Ctrl-C in a {name}, {count} thread(s): {ours * 1e3:.1f} ms; a NumPy loop "
                  f"{reference * 1e3:.2f} ms")


def math_kernels():
    rng = np.random.default_rng(2)
    x_Y = np.linspace(0.0, 1.0, 100_000)
    y_Y = np.cos(7 * x_Y)
    x_X = np.sort(rng.random(100_000))
    cases = [
        ("interp1d_linear.f_X, 1e5 table, 1e5 sorted points", lambda: m.interp1d_linear.f_X(x_Y, y_Y, x_X),
         lambda: np.interp(x_X, x_Y, y_Y, left=0, right=0)),
    ]
    g = np.geomspace(1e-3, 1e5, 100_000)
    h = np.exp(-np.sqrt(g)) + 1e-30
    lg, lh = np.log10(g), np.log10(h)
    cases.append(("interp1d_log10xy.f, 1e5 table, one point", lambda: m.interp1d_log10xy.f(g, h, 3.7),
                  lambda: 10 ** np.interp(np.log10(3.7), lg, lh, left=0, right=0)))
    y = np.cos(np.linspace(0, 50, 1_000_000))
    x = np.linspace(0, 50, 1_000_000)
    cases.append(("trapezoid.F, 1e6 samples", lambda: m.trapezoid.F(y, x), lambda: np.trapezoid(y, x)))
    for name, ours, reference in cases:
        t_ours, t_ref = medians([ours, reference], repeat=15)
        print(f"{name:52s} quoral {t_ours * 1e3:9.3f} ms  reference {t_ref * 1e3:9.3f} ms  ratio {t_ours / t_ref:6.2f}")


def main():
    # QUORAL_SIMD=baseline forces the portable LU (Eigen's) in place of the AVX2 kernel.
    print(f"quoral from {os.path.dirname(quoral.__file__)}; {os.cpu_count()} cores; "
          f"QUORAL_SIMD={os.environ.get('QUORAL_SIMD', '(unset: AVX2 where the CPU has it)')}")
    balance_step()
    python_threads()
    long_call_beside_python()
    ctrl_c_delay()
    math_kernels()
    return 0


if __name__ == "__main__":
    sys.exit(main())
