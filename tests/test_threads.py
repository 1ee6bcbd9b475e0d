"""The wide forms over a thread pool: the same bits as one thread, and the GIL released."""
import threading

import numpy as np
import pytest

import quoral
from quoral import population as pop
from quoral import thermodynamics as thermo
from quoral import transition as tr

H = quoral.element.h_i
SPECTRUM = quoral.spectrum.hd_209458_kirro.F_lambda_vs_lambda()


def stages(rng, Ks):
    g = [rng.integers(1, 10, K).astype(float) for K in Ks]
    E = [np.sort(rng.random(K) * 10.0) for K in Ks]
    return g, E


def point_rates(rng, X, Ks):
    return ([[rng.random((K, K)) * 1e3 for K in Ks] for _ in range(X)],
            [[rng.random(K) * 1e2 for K in Ks] for _ in range(X)])


def balance(rng, X):
    Ks = [14, 6, 1]
    R, r = point_rates(rng, X, Ks)
    n = [[rng.random(K) for K in Ks] for _ in range(X)]
    return pop.balance_equation.n_t_plus_Delta_t_XZK, (np.zeros(X), n, R, R, r, r, 10.0)


def balance_wide(rng, X):
    # Stage blocks wide enough for the blocked factorisation; fewer points keep the inputs small.
    X = min(X, 40)
    Ks = [70, 3]
    R, r = point_rates(rng, X, Ks)
    n = [[rng.random(K) for K in Ks] for _ in range(X)]
    return pop.balance_equation.n_t_plus_Delta_t_XZK, (np.zeros(X), n, R, R, r, r, 10.0)


def excitation(rng, X):
    return tr.collisional_excitation.R_XZKK, (
        np.geomspace(3e3, 3e4, X), np.geomspace(1e8, 1e12, X), [H.g_K()], [H.E_K()], [H.f_vs_T_KK()])


def deexcitation(rng, X):
    g, E = stages(rng, [12, 5])
    R, _ = point_rates(rng, X, [12, 5])
    return tr.collisional_deexcitation.R_XZKK, (np.geomspace(3e3, 3e4, X), R, g, E)


def ionization(rng, X):
    v = np.linspace(0.0, 3e3, 200)
    sigma = [[np.array([v, rng.random(200)]) for _ in range(K)] for K in (30, 4)]
    return tr.collisional_ionization.R_XZK, (
        sigma, np.array([v, np.exp(-v / 500.0)]), [rng.random(30) * 1e3, rng.random(4) * 1e3], rng.random(X) * 1e10)


def photoexcitation(rng, X):
    g, E = stages(rng, [19, 1])
    A = [rng.random((19, 19)) * 1e8, np.zeros((1, 1))]
    return tr.photoexcitation_lorentz.R_XZKK, (np.zeros(X), g, E, A, SPECTRUM, rng.random(X))


def photoionization(rng, X):
    nu = np.linspace(3e15, 1e16, 300)
    sigma = [[np.array([nu, rng.random(300) * 1e-18]) for _ in range(40)], []]
    return tr.photoionization.R_XZK, (np.zeros(X), sigma, SPECTRUM, rng.random(X))


def recombination(module):
    def build(rng, X):
        g, E = stages(rng, [40, 20, 1])
        R = [[rng.random(40), rng.random(20)] for _ in range(X)]
        return module.R_XZK, (R, np.geomspace(3e3, 3e4, X), np.array([11.0, 24.0, 0.0]), g, E)
    return build


def boltzmann(rng, X):
    g, E = stages(rng, [60, 20])
    return pop.boltzmann_distribution.n_XZK, (np.geomspace(3e3, 3e4, X), g, E)


def saha(rng, X):
    g, E = stages(rng, [60, 20, 1])
    n = [[rng.random(K) for K in (60, 20, 1)] for _ in range(X)]
    return pop.saha_ionization_equation.n_XZK, (
        n, np.geomspace(3e3, 3e4, X), np.geomspace(1e8, 1e12, X), np.array([11.0, 24.0, 0.0]), g, E)


def point_form(function):
    def build(rng, X):
        _, E = stages(rng, [30])
        R, n = point_rates(rng, X, [30])
        return function, (np.zeros(X), [n_x[0] for n_x in n], [R_x[0] for R_x in R], E[0])
    return build


def stage_form(rng, X):
    _, E = stages(rng, [30, 10])
    R, n = point_rates(rng, X, [30, 10])
    return thermo.cooling_rate.L_ZX, (np.zeros(X), n, R, E)


FORMS = {
    "balance_equation": balance,
    "balance_equation_wide": balance_wide,
    "collisional_excitation": excitation,
    "collisional_deexcitation": deexcitation,
    "collisional_ionization": ionization,
    "photoexcitation_lorentz": photoexcitation,
    "photoionization": photoionization,
    "radiative_recombination": recombination(tr.radiative_recombination),
    "three_body_recombination": recombination(tr.three_body_recombination),
    "boltzmann_distribution": boltzmann,
    "saha_ionization_equation": saha,
    "cooling_rate_L_X": point_form(thermo.cooling_rate.L_X),
    "heating_rate_H_X": point_form(thermo.heating_rate.H_X),
    "cooling_rate_L_ZX": stage_form,
}


def flat(result):
    if isinstance(result, np.ndarray):
        return [result]
    return [a for item in result for a in flat(item)]


@pytest.fixture
def threads(monkeypatch):
    def set_threads(n):
        monkeypatch.setenv("OMP_NUM_THREADS", str(n))
    return set_threads


@pytest.mark.parametrize("X", [1, 7, 300, 2000])
@pytest.mark.parametrize("form", list(FORMS), ids=list(FORMS))
def test_threaded_equals_one_thread_bit_for_bit(form, X, threads):
    function, args = FORMS[form](np.random.default_rng(X), X)
    threads(1)
    one = flat(function(*args))
    threads(8)
    many = flat(function(*args))
    assert len(one) == len(many) > 0
    for a, b in zip(one, many):
        assert a.shape == b.shape and a.tobytes() == b.tobytes()


def test_threaded_error_is_the_first_failing_point(threads):
    # With points failing in several chunks, the error must name the one a loop in order meets.
    function, args = balance(np.random.default_rng(0), 3000)
    n = args[1]
    for x in (2500, 1700, 2999):
        n[x] = n[x][:2]  # too few populations at these points
    messages = []
    for count in (1, 8):
        threads(count)
        with pytest.raises(ValueError) as error:
            function(*args)
        messages.append(str(error.value))
    assert messages[0] == messages[1] and "n_t_XZK[1700]" in messages[0]


@pytest.mark.parametrize("value", ["0", "-2", "many", ""])
def test_unusable_thread_count_falls_back_to_the_cores(value, threads):
    function, args = balance(np.random.default_rng(1), 500)
    threads(1)
    one = flat(function(*args))
    threads(value)
    assert all(a.tobytes() == b.tobytes() for a, b in zip(one, flat(function(*args))))


def test_python_threads_run_calls_side_by_side(threads):
    # Each thread computes its own problem while the others run; the GIL must not serialise or mix them.
    threads(1)
    problems = [balance(np.random.default_rng(seed), 200) for seed in range(4)]
    expected = [flat(f(*a)) for f, a in problems]
    results = [None] * 4

    def run(i):
        f, a = problems[i]
        results[i] = flat(f(*a))

    workers = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for got, want in zip(results, expected):
        assert all(a.tobytes() == b.tobytes() for a, b in zip(got, want))
