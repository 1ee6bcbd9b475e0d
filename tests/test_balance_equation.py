"""NLTE balance equation: rate matrix assembly, generator, implicit step and its references."""
import glob
import math
import os
import pickle
import re
import shutil
import subprocess
import sys
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from scipy.linalg import expm

import quoral
from quoral.population import balance_equation as be
from quoral.population import boltzmann_distribution as bd
from quoral.population import saha_ionization_equation as saha

from docstrings import doc_body

K_B_EV = 8.617333262e-5
E0 = np.zeros(0)


DOCS = [
    (be.Q_KK, "Builds single transitions rates matrix Q from S.\n\n:param S_KK: Transitions rates matrix in s-1.\n:return: Single transitions rates matrix in s-1.\n"),
    (be.P_KK, "Calculates single transition operator using transition rates matrix.\n\n:param Q_KK: Transition rates matrix in s-1.\n:param Delta_t: Time difference in s.\n:return: Transition operator in s-1.\n"),
    (be.p_t_plus_Delta_t_K, "Calculates current electrons populations single vector using previous\nelectrons populations single vector and single transition operator P.\n\n:param p_K: Previous electrons population in 1.\n:param P_KK: Transition operator in s-1.\n:return: Single electrons population vector in 1.\n"),
    (be.p_K, "Builds single electrons population vector p_t from set of n_t vectors.\n\n:param n_ZK: Previous electrons population in 1.\n:return: Single electrons population vector in 1.\n"),
    (be.S_KK, "Builds single transitions rates matrix S from set of R matrices.\n\n:param R_ij_ZKK: Excitation transitions rates in s-1.\n:param R_ji_ZKK: De-excitation transitions rates in s-1.\n:param R_ik_ZK: Ionization transitions rates in s-1.\n:param R_ki_ZK: Recombination transitions rates in s-1.\n:return: Single transitions rates matrix in s-1.\n"),
    (be.n_t_plus_Delta_t_ZK, "Calculates NLTE electrons population using balance equation.\n\n:param n_ZK: Previous electrons population in 1.\n:param R_ij_ZKK: Excitation transitions rates in s-1.\n:param R_ji_ZKK: De-excitation transitions rates in s-1.\n:param R_ik_ZK: Ionization transitions rates in s-1.\n:param R_ki_ZK: Recombination transitions rates in s-1.\n:param Delta_t: Time difference in s.\n:return: Electrons population in 1.\n"),
    (be.n_t_plus_Delta_t_XZK, "Calculates NLTE electrons population using balance equation across all\nspatial points.\n\n:param x_X: Any vector with shape corresponding to spatial points.\n:param n_t_XZK: Previous electrons population.\n:param R_ij_XZKK: Excitation transitions rates.\n:param R_ji_XZKK: De-excitation transitions rates.\n:param R_ik_XZK: Ionization transitions rates.\n:param R_ki_XZK: Recombination transitions rates.\n:param Delta_t: Time difference in s.\n:return: Electrons population in 1.\n"),
]


@pytest.mark.parametrize("function,doc", DOCS, ids=lambda v: getattr(v, "__name__", ""))
def test_docstrings(function, doc):
    assert doc_body(function) == doc


def test_leaf_docstring_and_order():
    assert be.__doc__ == "NLTE electrons population calculation using balance equation.\n"
    assert [n for n in vars(be) if not n.startswith("__")] == [
        "Q_KK", "P_KK", "p_t_plus_Delta_t_K", "p_K", "S_KK", "n_t_plus_Delta_t_ZK", "n_t_plus_Delta_t_XZK"]


def element(sizes, seed=0, scale=1.0):
    """Non-negative rates for stages of the given term counts (deterministic)."""
    rng = np.random.default_rng(seed)
    R_ij = [np.triu(rng.uniform(0, scale, (k, k)), 1) for k in sizes]
    R_ji = [np.tril(rng.uniform(0, scale, (k, k)), -1) for k in sizes]
    R_ik = [rng.uniform(0, scale, k) for k in sizes[:-1]] + [np.array([])]
    R_ki = [rng.uniform(0, scale, k) for k in sizes[:-1]] + [np.array([])]
    n = [rng.uniform(0, 1, k) for k in sizes]
    return n, R_ij, R_ji, R_ik, R_ki


# --- assembly ----------------------------------------------------------------------------------

def test_stage_coupling_lands_on_first_term_of_next_stage():
    z2, z1 = np.zeros((2, 2)), np.zeros((1, 1))
    S = be.S_KK([z2, z1], [z2, z1], [[1.0, 2.0], [99.0]], [[3.0, 4.0], [98.0]])
    np.testing.assert_array_equal(S, [[0, 0, 1], [0, 0, 2], [3, 4, 0]])


def test_single_stage_ignores_its_stage_list_entries():
    A, B = np.array([[0.0, 2.0], [0.0, 0.0]]), np.array([[0.0, 0.0], [5.0, 0.0]])
    np.testing.assert_array_equal(be.S_KK([A], [B], [[7.0, 7.0]], []), A + B)


def test_two_term_generator_and_its_steady_state():
    a, b = 3.0, 0.5
    S = be.S_KK([np.array([[0.0, a], [0.0, 0.0]])], [np.array([[0.0, 0.0], [b, 0.0]])], [[]], [])
    np.testing.assert_array_equal(S, [[0, a], [b, 0]])
    np.testing.assert_array_equal(be.Q_KK(S), [[-a, b], [a, -b]])
    # Long steps, though not so long that the 1 of I - Q dt is lost to rounding.
    P = be.P_KK(be.Q_KK(S), 1e4)
    p = np.array([0.3, 0.7])
    for _ in range(4):
        p = be.p_t_plus_Delta_t_K(p, P)
    np.testing.assert_allclose(p, np.array([b, a]) / (a + b), rtol=1e-11)


def test_diagonal_rates_change_neither_generator_nor_step():
    n, R_ij, R_ji, R_ik, R_ki = element([3, 2])
    R_ij_diag = [m + np.diag(np.full(len(m), 5.0)) for m in R_ij]
    S, S_diag = be.S_KK(R_ij, R_ji, R_ik, R_ki), be.S_KK(R_ij_diag, R_ji, R_ik, R_ki)
    np.testing.assert_array_equal(np.diag(S_diag), np.diag(S) + 5.0)
    np.testing.assert_array_equal(be.Q_KK(S_diag), be.Q_KK(S))
    for a, b in zip(be.n_t_plus_Delta_t_ZK(n, R_ij_diag, R_ji, R_ik, R_ki, 0.3),
                    be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, 0.3)):
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("K", [3, 5, 7, 19])
def test_column_major_rates_give_the_row_major_step_and_name_every_bad_entry(K):
    # Column-major rates are read four terms by four; the last one to three terms of either kind
    # under masks. Every entry must be read once, as the row-major reading does.
    n, R_ij, R_ji, _, _ = element([K], seed=K, scale=3.0)
    R_ij = [R_ij[0] + R_ji[0].T]  # rates in both triangles
    expected = be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, [[]], [[]], 0.4)[0].tobytes()
    F = [np.asfortranarray(m) for m in R_ij + R_ji]
    assert be.n_t_plus_Delta_t_ZK(n, F[:1], F[1:], [[]], [[]], 0.4)[0].tobytes() == expected
    for i in range(K):
        for j in range(K):
            bad = F[1].copy(order="F")
            bad[i, j] = np.nan
            if i == j:  # a term's rate to itself is not read
                assert be.n_t_plus_Delta_t_ZK(n, F[:1], [bad], [[]], [[]], 0.4)[0].tobytes() == expected
            else:
                with pytest.raises(ValueError, match=re.escape(f"R_ji_ZKK[0][{i}, {j}] must be finite")):
                    be.n_t_plus_Delta_t_ZK(n, F[:1], [bad], [[]], [[]], 0.4)


@pytest.mark.parametrize("big", [1e16, 1e20, 1e300])
def test_generator_columns_sum_to_zero_with_large_self_rates(big):
    # Q(i, i) as row sum minus S(i, i) cancelled the real outgoing rates when S(i, i) was large.
    S = np.array([[big, 1.0, 0.25], [2.0, big, 0.0], [0.5, 3.0, big]])
    Q = be.Q_KK(S)
    np.testing.assert_array_equal(np.diag(Q), [-1.25, -2.0, -3.5])
    np.testing.assert_array_equal(Q.sum(axis=0), 0.0)


def test_p_k_concatenates():
    np.testing.assert_array_equal(be.p_K([[1.0, 2.0], [], [3.0]]), [1.0, 2.0, 3.0])
    assert be.p_K([]).shape == (0,)


# --- the implicit step -------------------------------------------------------------------------

def test_step_converges_to_matrix_exponential_as_dt_squared():
    n, R_ij, R_ji, R_ik, R_ki = element([4, 3, 1], seed=3)
    Q = be.Q_KK(be.S_KK(R_ij, R_ji, R_ik, R_ki))
    p = be.p_K(n)
    errors = []
    for dt in [1e-2, 5e-3, 2.5e-3, 1.25e-3]:
        step = be.p_K(be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt))
        errors.append(np.linalg.norm(step - expm(Q * dt) @ p))
    ratios = np.array(errors[:-1]) / np.array(errors[1:])
    assert np.all((ratios > 3.8) & (ratios < 4.2)), ratios


@pytest.mark.parametrize("sizes,dt", [([5], 1.0), ([6, 4, 1], 1e-4), ([6, 4, 1], 1e6), ([30, 15, 5], 10.0)])
def test_step_operator_is_stochastic_and_conserves(sizes, dt):
    n, R_ij, R_ji, R_ik, R_ki = element(sizes, seed=len(sizes), scale=1e3)
    Q = be.Q_KK(be.S_KK(R_ij, R_ji, R_ik, R_ki))
    P = be.P_KK(Q, dt)
    # I - Q dt is formed in double: its unit column sums hold to the rounding of its largest entry.
    tol = 16 * len(Q) * np.finfo(float).eps * max(1.0, np.abs(Q).max() * dt)
    assert P.min() >= -tol
    np.testing.assert_allclose(P.sum(axis=0), 1.0, rtol=0, atol=tol)
    out = be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt)
    assert [len(v) for v in out] == sizes
    total = sum(v.sum() for v in n)
    assert abs(sum(v.sum() for v in out) - total) <= tol * total


# Populations from the smallest subnormals to near double's largest value, and exact zeros.
POPULATIONS = st.one_of(st.just(0.0), st.floats(min_value=1e-320, max_value=1e308, allow_subnormal=True),
                        st.builds(lambda m, e: m * 10.0 ** e, st.floats(1.0, 9.99), st.integers(-320, 307)))


@settings(max_examples=150, deadline=None, derandomize=True, database=None)
@given(sizes=st.lists(st.integers(1, 5), min_size=1, max_size=3), data=st.data(), seed=st.integers(0, 2**32 - 1),
       scale=st.sampled_from([1e-300, 1.0, 1e300]))
def test_a_step_of_no_time_returns_the_populations_bit_for_bit(sizes, data, seed, scale):
    # fault: [1e300, 1e-20, 1e-300] came back as [1e300, 9.999e-21, 0] and [1, 1e-310] as
    # [1, 1.00000000000005e-310]: the step scaled the populations by their total and back
    n = [np.array(data.draw(st.lists(POPULATIONS, min_size=k, max_size=k))) for k in sizes]
    _, R_ij, R_ji, R_ik, R_ki = element(sizes, seed=seed, scale=scale)
    for out in [be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, 0.0),
                be.n_t_plus_Delta_t_XZK([0.0, 1.0], [n, n], [R_ij] * 2, [R_ji] * 2, [R_ik] * 2, [R_ki] * 2, 0.0)[1]]:
        assert [v.tobytes() for v in out] == [v.tobytes() for v in n]
    P = be.P_KK(be.Q_KK(be.S_KK(R_ij, R_ji, R_ik, R_ki)), 0.0)
    assert be.p_t_plus_Delta_t_K(be.p_K(n), P).tobytes() == be.p_K(n).tobytes()


@pytest.mark.parametrize("sizes", [[30, 15, 5], [158, 77, 5], [239, 89, 2], [7]])
@pytest.mark.parametrize("case", ["rates >= 0", "a negative rate"])
def test_solved_step_agrees_with_explicit_operator(sizes, case):
    # The step solves with LU factors (stage by stage when rates and dt are >= 0) instead of
    # multiplying by P: same values to rounding, population conserved at least as well.
    n, R_ij, R_ji, R_ik, R_ki = element(sizes, seed=sum(sizes), scale=1e4)
    dt = 1e-2
    if case == "a negative rate":
        R_ij[0][0, 1] = -10.0
    P = be.P_KK(be.Q_KK(be.S_KK(R_ij, R_ji, R_ik, R_ki)), dt)
    by_operator = be.p_t_plus_Delta_t_K(be.p_K(n), P)
    by_solve = be.p_K(be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt))
    np.testing.assert_allclose(by_solve, by_operator, rtol=1e-10, atol=1e-14)
    total = be.p_K(n).sum()
    K = sum(sizes)
    assert abs(by_solve.sum() - total) <= max(abs(by_operator.sum() - total), 4 * K * np.finfo(float).eps * total)


def dense_system(n, R_ij, R_ji, R_ik, R_ki, dt):
    """I - Q dt and p of the whole element, Q written out from its definition."""
    sizes = [len(m) for m in R_ij]
    first = np.concatenate([[0], np.cumsum(sizes)])
    K = first[-1]
    rate = np.zeros((K, K))  # rate[from, to]
    for z, k in enumerate(sizes):
        block = np.asarray(R_ij[z]) + np.asarray(R_ji[z])
        rate[first[z]:first[z] + k, first[z]:first[z] + k] = block - np.diag(np.diag(block))
        if z + 1 < len(sizes):
            rate[first[z]:first[z] + k, first[z + 1]] = R_ik[z]
            rate[first[z + 1], first[z]:first[z] + k] = R_ki[z]
    Q = rate.T - np.diag(rate.sum(axis=1))
    return np.eye(K) - Q * dt, np.concatenate([np.zeros(0)] + list(n))


def step_by_dense_solve(n, R_ij, R_ji, R_ik, R_ki, dt):
    """(I - Q dt) p' = p on the whole matrix, and the condition number of I - Q dt."""
    A, p = dense_system(n, R_ij, R_ji, R_ik, R_ki, dt)
    return np.linalg.solve(A, p), (np.linalg.cond(A, 1) if len(p) else 1.0)


def sparse_element(sizes, zero_fraction, seed):
    """Rates over many decades, a given fraction of them exactly 0."""
    n, R_ij, R_ji, R_ik, R_ki = element(sizes, seed=seed)
    rng = np.random.default_rng(seed + 1)

    def thin(a):
        a = np.asarray(a, dtype=float) * 10.0 ** rng.uniform(-3, 3, np.shape(a))
        a[rng.random(np.shape(a)) < zero_fraction] = 0.0
        return a

    return n, [thin(a) for a in R_ij], [thin(a) for a in R_ji], [thin(a) for a in R_ik], [thin(a) for a in R_ki]


@pytest.mark.parametrize("sizes", [[1], [1, 1, 1, 1], [3, 1, 4], [1, 5], [5, 1], [0, 3], [2, 2, 2, 2, 1]])
@pytest.mark.parametrize("zero_fraction", [0.0, 0.6, 1.0])
@pytest.mark.parametrize("dt", [1e-3, 1.0, 1e3])
def test_stage_by_stage_step_solves_the_whole_system(sizes, zero_fraction, dt):
    # The step eliminates stage after stage; it must solve (I - Q dt) p' = p for any legal element:
    # one-term stages, a stage without terms below the others, rates that are exactly 0.
    n, R_ij, R_ji, R_ik, R_ki = sparse_element(sizes, zero_fraction, seed=sum(sizes) + len(sizes))
    out = be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt)
    assert [len(v) for v in out] == sizes
    expected, condition = step_by_dense_solve(n, R_ij, R_ji, R_ik, R_ki, dt)
    np.testing.assert_allclose(be.p_K(out), expected, rtol=64 * np.finfo(float).eps * condition, atol=0)
    if zero_fraction == 1.0:
        for a, b in zip(out, n):
            np.testing.assert_array_equal(a, b)
    # Unit column sums of I - Q dt hold to the rounding of its largest entry.
    largest = max([np.abs(a).max() for a in R_ij + R_ji + R_ik + R_ki if np.size(a)] + [0.0])
    total = be.p_K(n).sum()
    K = sum(sizes)
    assert abs(be.p_K(out).sum() - total) <= 16 * K * np.finfo(float).eps * max(1.0, 2 * largest * dt) * total


# Stage sizes around the factorisation's block edges (4, 32) and its recursive halves.
DISPATCH_SIZES = [[1], [2], [1, 1], [4], [5, 1], [31, 1], [32], [33, 2], [64], [65, 3], [158, 1], [329, 1]]


def dispatch_cases():
    """(sizes, kind, arguments) for every size: well and ill conditioned, pivoting, singular."""
    cases = []
    for sizes in DISPATCH_SIZES:
        seed = sum(sizes)
        cases.append((sizes, "plain", (*element(sizes, seed=seed, scale=1e3), 1e-2)))
        cases.append((sizes, "decades", (*sparse_element(sizes, 0.3, seed=seed), 1e4)))
        n, R_ij, R_ji, R_ik, R_ki = element(sizes, seed=seed)
        R_ij[0][0, -1] = -3.0  # a negative rate: one LU of the whole matrix, with row swaps
        cases.append((sizes, "negative rate", (n, R_ij, R_ji, R_ik, R_ki, 0.7)))
    # Singular in any rounding: equal rates -1 between K terms and dt = 1 / K give I - Q dt = J / K
    # (all ones over K), exact for K a power of 2.
    for K in [2, 4, 32, 64]:
        ones = np.ones((K, K))
        cases.append(([K], "singular", ([np.full(K, 1.0 / K)], [-np.triu(ones, 1)], [-np.tril(ones, -1)], [[]], [],
                                        1.0 / K)))
    cases.append(([2], "too long", (*element([2], scale=1e20), 1.0)))
    return cases


def run_dispatch_cases():
    out = []
    for _, _, args in dispatch_cases():
        try:
            out.append(be.p_K(be.n_t_plus_Delta_t_ZK(*args)))
        except ValueError as error:
            out.append(str(error))
    return out


def dispatch_cases_under(simd):
    """run_dispatch_cases in a process whose QUORAL_SIMD is `simd`."""
    script = ("import pickle, sys; sys.path.insert(0, sys.argv[1]); import test_balance_equation as t; "
              "sys.stdout.buffer.write(pickle.dumps(t.run_dispatch_cases()))")
    env = dict(os.environ, QUORAL_SIMD=simd)
    run = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], env=env, capture_output=True,
                         check=True)
    return pickle.loads(run.stdout)


def test_forced_baseline_factorisation_agrees_within_the_backward_error_bound():
    # The LU runs AVX2 code where the CPU has it; QUORAL_SIMD=baseline forces the portable one.
    # Both must solve every system to the forward error a backward-stable LU allows, and refuse
    # the same systems with the same message.
    baseline = dispatch_cases_under("baseline")
    best = run_dispatch_cases()
    eps = np.finfo(float).eps
    differ = False
    for (sizes, kind, args), a, b in zip(dispatch_cases(), best, baseline, strict=True):
        assert type(a) is type(b), (sizes, kind, a, b)
        if isinstance(a, str):
            assert a == b
            continue
        condition = np.linalg.cond(dense_system(*args)[0])  # inf where I - Q dt is singular in double
        assert np.abs(a - b).max() <= 64 * eps * condition * np.abs(b).max(), (sizes, kind)
        differ = differ or a.tobytes() != b.tobytes()
    if {"avx2", "fma"} <= cpu_flags():  # the variable did select the other code
        assert differ


def test_wider_products_give_the_same_bits():
    # The elimination's products take AVX-512 where the CPU has it, AVX2 under QUORAL_SIMD=avx2:
    # each entry sums the same products in the same order, so every result is the same bits.
    wide = run_dispatch_cases()
    narrow = dispatch_cases_under("avx2")
    for (sizes, kind, _), a, b in zip(dispatch_cases(), wide, narrow, strict=True):
        assert type(a) is type(b), (sizes, kind)
        assert (a == b) if isinstance(a, str) else (a.tobytes() == b.tobytes()), (sizes, kind)


def cpu_flags():
    try:
        with open("/proc/cpuinfo") as info:
            return set(next(line for line in info if line.startswith("flags")).split(":")[1].split())
    except (OSError, StopIteration):
        return set()


def test_ionization_reaches_only_the_first_term_of_the_next_stage():
    zero3 = np.zeros((3, 3))
    n = [np.array([0.5, 0.3, 0.2]), np.array([0.1, 0.2, 0.3])]
    out = be.n_t_plus_Delta_t_ZK(n, [zero3, zero3], [zero3, zero3], [[2.0, 3.0, 4.0], []], [[0.0, 0.0, 0.0], []], 0.7)
    # Terms 1 and 2 of the upper stage neither gain nor lose; term 0 gets all the ionizations.
    np.testing.assert_array_equal(out[1][1:], n[1][1:])
    np.testing.assert_allclose(out[0], n[0] / (1.0 + 0.7 * np.array([2.0, 3.0, 4.0])), rtol=1e-15)
    assert abs(out[1][0] - (n[1][0] + (n[0] - out[0]).sum())) < 1e-15
    # Recombination from that first term alone, into each term of the stage below.
    out = be.n_t_plus_Delta_t_ZK(n, [zero3, zero3], [zero3, zero3], [[0.0, 0.0, 0.0], []], [[1.0, 0.0, 2.0], []], 0.5)
    np.testing.assert_array_equal(out[1][1:], n[1][1:])
    np.testing.assert_array_equal(out[0][1], n[0][1])
    lost = n[1][0] - out[1][0]
    np.testing.assert_allclose(out[1][0], n[1][0] / (1.0 + 0.5 * 3.0), rtol=1e-15)
    np.testing.assert_allclose(out[0][[0, 2]] - n[0][[0, 2]], lost * np.array([1.0, 2.0]) / 3.0, rtol=1e-14)


# --- physics references ------------------------------------------------------------------------

def detailed_balance_rates(T, g_ZK, E_ZK, I_Z, N_e, seed=7):
    """Collisional rates that obey detailed balance at T, N_e: upward from downward by Boltzmann
    within a stage, recombination from ionization by Saha between stages."""
    rng = np.random.default_rng(seed)
    R_ij, R_ji, R_ik, R_ki = [], [], [], []
    for z, (g, E) in enumerate(zip(g_ZK, E_ZK)):
        k = len(g)
        down = np.tril(rng.uniform(1e-9, 1e-8, (k, k)), -1) * N_e  # j -> i, j > i
        boltz = g[None, :] / g[:, None] * np.exp(-(E[None, :] - E[:, None]) / (K_B_EV * T))
        R_ji.append(down)
        R_ij.append(np.triu(down.T * boltz, 1))  # C_ij = C_ji g_j / g_i exp(-dE / kT)
        if z + 1 < len(g_ZK):
            ion = rng.uniform(0.1, 1.0, k)
            # LTE ratio n_k(z) / n_0(z+1) = N_e Phi_z (g_k e^-E_k/kT / U_z) / (g_0 e^-E_0/kT / U_z+1)
            U = saha.Sigma_Z(T, g_ZK, E_ZK)
            phi = saha.Phi_Z(T, I_Z, g_ZK, E_ZK)[z]
            w_k = g * np.exp(-E / (K_B_EV * T)) / U[z]
            w_0 = g_ZK[z + 1][0] * np.exp(-E_ZK[z + 1][0] / (K_B_EV * T)) / U[z + 1]
            R_ik.append(ion)
            R_ki.append(ion * N_e * phi * w_k / w_0)
        else:
            R_ik.append(np.array([]))
            R_ki.append(np.array([]))
    return R_ij, R_ji, R_ik, R_ki


def test_detailed_balance_steady_state_is_lte():
    g_ZK = [np.array([1.0, 3.0, 5.0, 1.0, 5.0]), np.array([2.0, 4.0, 2.0]), np.array([1.0])]
    E_ZK = [np.array([0.0, 0.002, 0.005, 1.26, 2.68]), np.array([0.0, 0.008, 5.33]), np.array([0.0])]
    I_Z = np.array([11.26, 24.38, 47.89])
    T, N_e = 1.5e4, 1e10
    R_ij, R_ji, R_ik, R_ki = detailed_balance_rates(T, g_ZK, E_ZK, I_Z, N_e)
    n = [np.full(len(g), 1.0 / 9.0) for g in g_ZK]
    for _ in range(40):
        n = be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, 100.0)
    boltzmann = bd.n_ZK(T, g_ZK, E_ZK)
    lte = saha.n_ZK(boltzmann, T, N_e, I_Z, g_ZK, E_ZK)
    for z in range(3):
        np.testing.assert_allclose(n[z], lte[z], rtol=1e-8)
        np.testing.assert_allclose(n[z] / n[z].sum(), boltzmann[z], rtol=1e-8)


@pytest.mark.parametrize("density_over_critical", [1e-3, 1.0, 1e3])
def test_two_level_atom_with_critical_density(density_over_critical):
    g1, g2, dE, T, A21, q21 = 2.0, 6.0, 2.1, 8e3, 1e6, 3e-8
    n_crit = A21 / q21
    N_e = density_over_critical * n_crit
    q12 = q21 * g2 / g1 * np.exp(-dE / (K_B_EV * T))
    R_ij = [np.array([[0.0, N_e * q12], [0.0, 0.0]])]
    R_ji = [np.array([[0.0, 0.0], [N_e * q21 + A21, 0.0]])]
    dt = 100.0 / (A21 + N_e * (q12 + q21))  # long against the relaxation time, not beyond rounding
    n = [np.array([1.0, 0.0])]
    for _ in range(10):
        n = be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, [[]], [], dt)
    n = n[0]
    # n2/n1 = (g2/g1) exp(-dE/kT) / (1 + n_crit / N_e)
    expected = g2 / g1 * np.exp(-dE / (K_B_EV * T)) / (1.0 + n_crit / N_e)
    np.testing.assert_allclose(n[1] / n[0], expected, rtol=1e-10)
    assert abs(n.sum() - 1.0) < 1e-13


def test_per_point_form_steps_each_point():
    points = [element([4, 2, 1], seed=s) for s in range(3)]
    out = be.n_t_plus_Delta_t_XZK(np.zeros(3), *[[p[i] for p in points] for i in range(5)], 0.5)
    for x, p in enumerate(points):
        for a, b in zip(out[x], be.n_t_plus_Delta_t_ZK(*p, 0.5)):
            np.testing.assert_array_equal(a, b)
    # points with different term counts share no state
    mixed = [element([3, 1], seed=9), element([5, 2, 1], seed=10)]
    out = be.n_t_plus_Delta_t_XZK([0.0, 0.0], *[[p[i] for p in mixed] for i in range(5)], 0.5)
    assert [[len(v) for v in point] for point in out] == [[3, 1], [5, 2, 1]]
    assert be.n_t_plus_Delta_t_XZK([], [], [], [], [], [], 1.0) == []


# --- rejected input ----------------------------------------------------------------------------

N, RIJ, RJI, RIK, RKI = element([2, 2, 1], seed=5)
SING = [np.array([[0.0, 1.0], [0.0, 0.0]])], [np.array([[0.0, 0.0], [1.0, 0.0]])]


def replaced(items, index, value):
    items = list(items)
    items[index] = value
    return items


A2, B2 = np.array([[0.0, 1.0], [0.0, 0.0]]), np.array([[0.0, 0.0], [2.0, 0.0]])
ION = ([A2, np.zeros((1, 1))], [B2, np.zeros((1, 1))], [np.array([0.5, 0.5]), E0], [np.array([0.1, 0.1]), E0])
S_BEYOND = np.array([[0.0, 1.0, 0.0], [1e308, 0.0, 1e308], [0.0, 0.0, 0.0]])
S_INF = np.array([[0.0, 1.0, np.inf], [1.0, 0.0, 0.0], [0.0, 0.0, 0.0]])

REFUSALS = [
    # (call, error, the start of the message: the argument and its first bad entry)
    (lambda: be.S_KK(RIJ, RJI, RIK[:2], RKI), ValueError, "R_ik_ZK has 2 entries, one per stage, 3 expected"),
    (lambda: be.n_t_plus_Delta_t_ZK(N, RIJ, RJI, RIK[:2], RKI, 1.0), ValueError, "R_ik_ZK has 2 entries"),
    (lambda: be.S_KK(RIJ, RJI, RIK + [np.array([])], RKI), ValueError, "R_ik_ZK has 4 entries"),
    (lambda: be.S_KK([], [], [], []), ValueError, "R_ik_ZK is empty"),
    (lambda: be.S_KK(RIJ, RJI[:2], RIK, RKI), ValueError, "R_ji_ZKK has 2 entries, 3 expected"),
    (lambda: be.S_KK(RIJ, RJI, RIK, RKI[:1]), ValueError, "R_ki_ZK has 1 entry, at least 2 expected"),
    (lambda: be.S_KK(RIJ, RJI, replaced(RIK, 1, [1.0, 2.0, 3.0]), RKI), ValueError, "R_ik_ZK[1] has 3 entries"),
    (lambda: be.S_KK(RIJ, RJI, RIK, replaced(RKI, 0, [1.0])), ValueError, "R_ki_ZK[0] has 1 entry"),
    (lambda: be.S_KK(replaced(RIJ, 1, np.zeros((2, 3))), RJI, RIK, RKI), ValueError, "R_ij_ZKK[1] is 2 x 3"),
    (lambda: be.S_KK(RIJ, replaced(RJI, 0, np.zeros((3, 3))), RIK, RKI), ValueError, "R_ji_ZKK[0] is 3 x 3"),
    (lambda: be.S_KK(replaced(RIJ, 2, np.zeros((0, 0))), replaced(RJI, 2, np.zeros((0, 0))), RIK, RKI),
     ValueError, "R_ij_ZKK[2] is empty, but stage 1 ionizes into it"),
    (lambda: be.n_t_plus_Delta_t_ZK(N[:2], RIJ, RJI, RIK, RKI, 1.0), ValueError,
     "n_ZK holds 4 populations, the rates 5 terms"),
    # fault: stages in the wrong order were stepped as each other's terms, the count alone checked
    (lambda: be.n_t_plus_Delta_t_ZK([np.array([0.2]), np.array([0.5, 0.3])], *ION, 1.0), ValueError,
     "n_ZK[0] holds 1 population, but the rates of stage 0 are for 2 terms"),
    (lambda: be.n_t_plus_Delta_t_XZK([0.0, 1.0], [[np.ones(2), np.ones(1)], [np.ones(1), np.ones(2)]],
                                     *[[r, r] for r in ION], 1.0), ValueError, "n_t_XZK[1][0] holds 1 population,"),
    (lambda: be.n_t_plus_Delta_t_ZK([np.array([-1.0, 2.0]), np.ones(1)], *ION, 0.0), ValueError,
     "n_ZK[0][0] must not be negative"),
    (lambda: be.n_t_plus_Delta_t_ZK([np.ones(2), np.ones(1)], [np.where(A2 > 0, np.inf, 0.0), np.zeros((1, 1))],
                                    *ION[1:], 0.0),
     ValueError, "R_ij_ZKK[0][0, 1] must be finite"),
    # fault: Q_KK gave -inf on the diagonal, which P_KK then refused as its own input
    (lambda: be.Q_KK(S_BEYOND), ValueError, "the rates out of term 1 (row 1 of S_KK) add up beyond double's range"),
    (lambda: be.Q_KK(S_INF), ValueError, "S_KK[0, 2] must be finite"),
    (lambda: be.P_KK(np.zeros((2, 3)), 1.0), ValueError, "Q_KK is 2 x 3, a square matrix expected"),
    (lambda: be.P_KK(np.array([[-1.0, np.inf], [1.0, -1.0]]), 1.0), ValueError, "Q_KK[0, 1] must be finite"),
    (lambda: be.P_KK(np.array([[-1.0, 1.0], [np.nan, -1.0]]), 1.0), ValueError, "Q_KK[1, 0] must be finite"),
    (lambda: be.p_t_plus_Delta_t_K([1.0, 2.0], np.eye(3)), ValueError, "p_K has 2 entries, 3 expected"),
    (lambda: be.p_t_plus_Delta_t_K([1.0, -2.0], np.eye(2)), ValueError, "p_K[1] must not be negative"),
    (lambda: be.p_K([np.ones(2), np.array([-1e-300])]), ValueError, "n_ZK[1][0] must not be negative"),
    # I - Q dt singular: only with a negative step or negative rates
    (lambda: be.P_KK(np.array([[-1.0, 1.0], [1.0, -1.0]]), -0.5), ValueError, "Delta_t must not be negative"),
    (lambda: be.n_t_plus_Delta_t_ZK([np.array([0.5, 0.5])], *SING, [[]], [], -0.5), ValueError,  # finite but wrong
     "Delta_t must not be negative"),
    (lambda: be.n_t_plus_Delta_t_ZK([np.array([0.3, 0.7])], *SING, [[]], [], -0.5), ValueError,
     "Delta_t must not be negative"),
    (lambda: be.n_t_plus_Delta_t_ZK([np.array([0.3, 0.7])], *SING, [[]], [], np.nan), ValueError,
     "Delta_t must be finite"),
    (lambda: be.n_t_plus_Delta_t_XZK([0.0, 0.0], [N], [RIJ], [RJI], [RIK], [RKI], 1.0), ValueError,
     "n_t_XZK has 1 entry, at least 2 needed"),
    (lambda: be.n_t_plus_Delta_t_XZK([0.0], [N], [], [RJI], [RIK], [RKI], 1.0), ValueError, "R_ij_XZKK has 0 entries"),
    (lambda: be.n_t_plus_Delta_t_XZK([0.0], [N], [RIJ], [RJI], [RIK], [], 1.0), ValueError, "R_ki_XZK has 0 entries"),
    (lambda: be.n_t_plus_Delta_t_XZK([0.0, 0.0], [N, N], [RIJ, RIJ], [RJI, RJI], [RIK, RIK[:2]], [RKI, RKI], 1.0),
     ValueError, "R_ik_XZK[1] has 2 entries"),
]


@pytest.mark.parametrize("call, error, start", REFUSALS,
                         ids=[f"{i}-{start}" for i, (_, _, start) in enumerate(REFUSALS)])
def test_inconsistent_or_impossible_input_is_refused_by_name(call, error, start):
    # fault: inconsistent lengths were read or written out of bounds; a singular step came back as inf
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(start), str(raised.value)


def test_a_split_other_than_one_entry_per_stage_is_read_in_term_order():
    split = be.n_t_plus_Delta_t_ZK([np.array([0.5, 0.3]), np.array([0.2])], *ION, 1.0)
    flat = be.n_t_plus_Delta_t_ZK([np.array([0.5, 0.3, 0.2])], *ION, 1.0)
    assert be.p_K(flat).tobytes() == be.p_K(split).tobytes()


def threads_in_process():
    try:
        return len(os.listdir("/proc/self/task"))
    except OSError:
        return None


def big_element(X, terms):
    """X points of one element of one stage of `terms` terms: enough work for 8 threads."""
    n, R_ij, R_ji, R_ik, R_ki = element([terms], seed=2)
    return [np.zeros(X), [n] * X, [R_ij] * X, [R_ji] * X, [R_ik] * X, [R_ki] * X, 1.0]


def spoiled(args, at, value):
    """args with entry `at` (a path of indices) of a fresh copy replaced by `value`."""
    args = list(args)
    *outer, last = at
    holder = args
    for i in outer[:-1]:
        holder[i] = list(holder[i])
        holder = holder[i]
    holder[outer[-1]] = np.array(holder[outer[-1]], dtype=float, copy=True)
    holder[outer[-1]][last] = value
    return args


G30 = [np.linspace(1.0, 5.0, 10)] * 3
E30 = [np.linspace(0.0, 4.0, 10)] * 3
I30 = np.array([10.0, 20.0, 0.0])
WIDE_FIRST_BAD = [
    # (function, arguments, the two spoilt entries (path, value), the message of the first)
    (be.n_t_plus_Delta_t_XZK, big_element(1000, 10),
     [((1, 700, 0, 3), -1.0), ((2, 300, 0, (0, 1)), np.nan)], "R_ij_XZKK[300][0][0, 1] must be finite"),
    (be.n_t_plus_Delta_t_XZK, big_element(1000, 10),
     [((1, 700, 0, 3), np.nan), ((1, 300, 0, 3), -1.0)], "n_t_XZK[300][0][3] must not be negative"),
    (saha.n_XZK, [[bd.n_ZK(1e4, G30, E30)] * 2000, np.full(2000, 1e4), np.full(2000, 1e10), I30, G30, E30],
     [((1, 1999), -1.0), ((2, 1500), -1.0), ((0, 1200, 1, 2), -1e-300)], "n_XZK[1200][1][2] must not be negative"),
    (saha.n_XZK, [[bd.n_ZK(1e4, G30, E30)] * 2000, np.full(2000, 1e4), np.full(2000, 1e10), I30, G30, E30],
     [((1, 1700), 0.0), ((2, 1200), -1.0)], "N_e_X[1200] must not be negative"),
    (bd.n_XZK, [np.full(2000, 1e4), G30, E30], [((0, 1700), -1.0), ((0, 1200), 0.0)], "T_X[1200] must be positive"),
]


@pytest.mark.parametrize("threads", ["1", "8"])
@pytest.mark.parametrize("function, args, spoils, message", WIDE_FIRST_BAD,
                         ids=["step rate", "step population", "Saha population", "Saha N_e", "Boltzmann T"])
def test_a_wide_form_names_its_first_bad_point_at_any_thread_count(function, args, spoils, message, threads,
                                                                 monkeypatch):
    # the points run on the pool in chunks, in any order: the error of the lowest point must win
    monkeypatch.setenv("OMP_NUM_THREADS", threads)  # read at each call
    function(*args)  # fine before it is spoilt
    for at, value in spoils:
        args = spoiled(args, at, value)
    with pytest.raises(ValueError) as raised:
        function(*args)
    assert str(raised.value) == message
    if threads == "8" and threads_in_process() is not None:
        assert threads_in_process() >= 9  # the call was spread over the pool
# --- instruction sets --------------------------------------------------------------------------

def objects_with_the_kernel():
    """The module's compiled objects in the build tree that hold the LU kernel."""
    root = os.path.join(os.path.dirname(__file__), os.pardir, "build")
    for path in glob.glob(os.path.join(root, "*", "CMakeFiles", "quoral.dir", "**", "*.o"), recursive=True):
        symbols = subprocess.run(["nm", "-C", path], capture_output=True, text=True)
        if symbols.returncode == 0 and "quoral::detail::avx2::" in symbols.stdout:  # else still being written
            yield path


def functions_with_a_target():
    """The names of the functions the headers compile for an instruction set of their own, outside
    the namespaces of such functions (quoral::detail::avx2, ::avx512)."""
    root = os.path.join(os.path.dirname(__file__), os.pardir, "include")
    declared = re.compile(r'__attribute__\(\(target\("[^"]*"\)\)\)\s+(?:(?:static|inline)\s+)*[\w:<>]+\s+(\w+)\s*\(')
    names = set()
    for path in glob.glob(os.path.join(root, "**", "*.hpp"), recursive=True):
        within = []
        with open(path) as f:
            for line in f:
                if re.match(r"namespace ([\w:]+) \{", line):
                    within.append(line.split()[1])
                elif line.startswith("}  // namespace") and within:
                    within.pop()
                elif not (within and within[-1].endswith(("::avx2", "::avx512"))):
                    names.update(declared.findall(line))
    return names


def test_avx_instructions_stay_in_the_kernel():
    # An AVX instruction in code the portable path runs (an inline function shared with the
    # kernel, say) would crash a CPU without AVX. The objects are compiled several units to one, so
    # they hold the other kernels' functions for an instruction set too.
    targeted = re.compile(r"(^|::)(%s)[<(]" % "|".join(sorted(functions_with_a_target())))
    if shutil.which("objdump") is None or shutil.which("nm") is None:
        pytest.skip("no binutils")
    objects = list(objects_with_the_kernel())
    if not objects:
        pytest.skip("no build tree")
    for path in objects:
        listing = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", path], capture_output=True, text=True,
                                 check=True).stdout
        function, vex = None, set()
        for line in listing.splitlines():
            if line.endswith(">:"):
                function = line[line.index("<") + 1:-2]
            elif "\t" in line and function is not None:
                mnemonic = line.split("\t")[1].split(" ")[0]
                if mnemonic.startswith("v") and mnemonic not in ("verr", "verw"):  # VEX or EVEX encoded
                    vex.add(function)
        assert vex, path  # the kernel is there
        assert all(f.startswith(("quoral::detail::avx2::", "quoral::detail::avx512::")) or targeted.search(f)
                   for f in vex), sorted(vex)


# --- long steps ----------------------------------------------------------------------------------

def o_i_rates(N_e, T=8000.0, K=5):
    """O I's five lowest terms: collisions and spontaneous emission from the built-in tables."""
    from quoral.element import o_i
    from quoral.transition import collisional_deexcitation, collisional_excitation, spontaneous_emission
    g, E = np.asarray(o_i.g_K())[:K], np.asarray(o_i.E_K())[:K]
    f = np.asarray(o_i.f_KK())[:K, :K]
    f_vs_T = [[np.asarray(o_i.f_vs_T_KK()[i][j]) for j in range(K)] for i in range(K)]
    up = collisional_excitation.R_KK(T, N_e, g, E, f_vs_T)
    down = collisional_deexcitation.R_KK(T, up, g, E) + spontaneous_emission.R_KK(f, g, E)
    n = quoral.population.boltzmann_distribution.n_K(T, g, E)
    return [n], [up], [down], [np.zeros(K)], [np.zeros(0)]


def hydrogen_rates(N_e, T=1e4):
    """H I (19 terms) and H II: collisions, emission, collisional ionization by detailed balance."""
    from quoral.element import h_i
    from quoral.element.h_i import oscillator_strengths_doppler as doppler, oscillator_strengths_stark as stark
    from quoral.transition import (collisional_deexcitation, collisional_excitation, spontaneous_emission,
                                   three_body_recombination)
    g, E = np.asarray(h_i.g_K()), np.asarray(h_i.E_K())
    f = np.maximum(stark.f_KK(), doppler.f_KK())
    up = collisional_excitation.R_KK(T, N_e, g, E, h_i.f_vs_T_KK())
    down = collisional_deexcitation.R_KK(T, up, g, E) + spontaneous_emission.R_KK(f, g, E)
    kT = 8.617333262e-5 * T
    ionize = N_e * 1e-8 * np.exp(-(h_i.I() - E) / kT) * (h_i.I() - E) ** -2  # of physical size
    g_Z, E_Z = [g, np.array([1.0])], [E, np.array([0.0])]
    recombine = three_body_recombination.R_ZK([ionize, np.zeros(0)], T, [h_i.I(), 0.0], g_Z, E_Z)
    n = [np.full(19, 0.5 / 19), np.array([0.5])]
    return n, [up, np.zeros((1, 1))], [down, np.zeros((1, 1))], [ionize, np.zeros(0)], recombine


def steady_state(R_ij, R_ji, R_ik, R_ki, total):
    """The null vector of Q by NumPy's SVD, scaled to the total (one closed class)."""
    Q = be.Q_KK(be.S_KK(R_ij, R_ji, R_ik, R_ki))
    scale = np.abs(Q).max(axis=0)  # columns of very different size: balance them first
    _, _, v = np.linalg.svd(Q / scale)
    x = np.abs(v[-1]) / scale
    return x * total / x.sum()


STEP_CASES = [(rates, N_e, dt) for rates in (o_i_rates, hydrogen_rates)
              for N_e in (1e4, 1e8, 1e12, 1e16, 1e18) for dt in (1e2, 1e6, 1e10, 1e14, 1e16)]


@pytest.mark.parametrize("rates, N_e, dt", STEP_CASES, ids=[f"{r.__name__[:-6]}-{N:g}-{d:g}" for r, N, d in STEP_CASES])
def test_any_step_keeps_the_total_and_the_range(rates, N_e, dt):
    # fault: I - Q dt rounded the identity's 1 away beside rates x dt: O I lost 64 % of its
    # population at N_e = 1e12, dt = 1e14, and longer steps gave negative populations
    n, R_ij, R_ji, R_ik, R_ki = rates(N_e)
    total = be.p_K(n).sum()
    single = be.p_K(be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt))
    wide = be.n_t_plus_Delta_t_XZK([0.0, 1.0], [n, n], [R_ij] * 2, [R_ji] * 2, [R_ik] * 2, [R_ki] * 2, dt)
    P = be.P_KK(be.Q_KK(be.S_KK(R_ij, R_ji, R_ik, R_ki)), dt)
    by_operator = be.p_t_plus_Delta_t_K(be.p_K(n), P)
    np.testing.assert_allclose(P.sum(axis=0), 1.0, rtol=0, atol=1e-9)
    for p in [single, be.p_K(wide[0]), be.p_K(wide[1]), by_operator]:
        assert abs(p.sum() - total) <= 1e-9 * total
        assert p.min() >= -1e-12 * total and p.max() <= total * (1 + 1e-12)
    np.testing.assert_array_equal(be.p_K(wide[1]), single)
    out_rates = -np.diag(be.Q_KK(be.S_KK(R_ij, R_ji, R_ik, R_ki)))
    if out_rates.min() * dt >= 1e6:  # long past every term's time scale: the steady state
        np.testing.assert_allclose(single, steady_state(R_ij, R_ji, R_ik, R_ki, total), rtol=1e-6, atol=1e-12 * total)


def test_doubling_steps_converge_to_the_steady_state():
    # what a user does: step with a doubling dt from LTE until nothing changes
    n, R_ij, R_ji, R_ik, R_ki = o_i_rates(1e12)
    dt = 1e-6
    while dt < 1e20:
        n = be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt)
        dt *= 2
    np.testing.assert_allclose(n[0], steady_state(R_ij, R_ji, R_ik, R_ki, 1.0), rtol=1e-9)


def test_closed_classes_keep_what_reached_them():
    # two absorbing terms: however long the step, each keeps the share that flows to it, which the
    # identity's 1 alone decides (the long-step limit is not a single steady state)
    up = np.array([[0.0, 3.0, 1.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]])
    for dt in [1e3, 1e20, 1e290]:
        out = be.n_t_plus_Delta_t_ZK([np.array([1.0, 0.0, 0.0])], [up], [np.zeros((3, 3))], [[]], [], dt)[0]
        left = 1.0 / (1.0 + 4.0 * dt)
        np.testing.assert_allclose(out, [left, 0.75 * (1 - left), 0.25 * (1 - left)], rtol=4e-16, atol=1e-300)


def test_short_steps_agree_with_the_pivoting_solve():
    # where rates x dt stay small the step is the same to rounding as any LU solve
    for sizes in [[6], [20, 8, 1]]:
        n, R_ij, R_ji, R_ik, R_ki = element(sizes, seed=3, scale=10.0)
        for dt in [1e-3, 1.0, 100.0]:
            expected, _ = step_by_dense_solve(n, R_ij, R_ji, R_ik, R_ki, dt)
            out = be.p_K(be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt))
            np.testing.assert_allclose(out, expected, rtol=1e-12)


# --- the edges of double's range -----------------------------------------------------------------


def swap(rate=1.0):
    """Terms 1 and 2 exchange at `rate`; term 0 is isolated."""
    S = np.zeros((3, 3))
    S[1, 2] = S[2, 1] = rate
    return [np.triu(S, 1)], [np.tril(S, -1)], [E0], [E0]


def swap_across_stages(rate=1.0):
    """The same exchange between term 1 of stage 0 and the one term of stage 1."""
    z2, z1 = np.zeros((2, 2)), np.zeros((1, 1))
    return [z2, z1], [z2, z1], [np.array([0.0, rate]), E0], [np.array([0.0, rate]), E0]


def decay(rate=1.0):
    """Term 1 decays into term 0, which keeps what it gets."""
    return [np.zeros((2, 2))], [np.array([[0.0, 0.0], [rate, 0.0]])], [E0], [E0]


def both_ways_twice(rate):
    """Two terms exchanging at `rate` in both R_ij and R_ji (each direction twice)."""
    R = np.array([[0.0, rate], [rate, 0.0]])
    return [R], [R], [E0], [E0]


def both_forms(n_ZK, rates, Delta_t):
    """The step of one point, and the same point as point 1 of the wide form (point 0 ordinary)."""
    ordinary = [[np.ones_like(v) for v in n_ZK], *[[np.zeros_like(r) for r in rs] for rs in rates]]
    wide = be.n_t_plus_Delta_t_XZK([0.0, 1.0], *[[o, a] for o, a in zip(ordinary, [n_ZK, *rates])], Delta_t)
    return [be.n_t_plus_Delta_t_ZK(n_ZK, *rates, Delta_t), wide[1]]


def exchange_of_two(rate_dt, n0, n1):
    """(I - Q dt)^-1 n for two terms exchanging at rate_dt = rate x dt both ways, exactly."""
    a = Fraction(rate_dt)
    det = (1 + a) ** 2 - a * a
    return [float(((1 + a) * Fraction(n0) + a * Fraction(n1)) / det),
            float((a * Fraction(n0) + (1 + a) * Fraction(n1)) / det)]


DBL_MAX = sys.float_info.max
EDGE_STEPS = [
    # (id, populations, rates, Delta_t, new populations, ulps from them allowed)
    # fault: the back substitution overflowed once populations x rates x dt passed 1.8e308
    ("number densities at a long step", [[5.0, 1e10, 1e10]], swap(), 1e299, [[5.0, 1e10, 1e10]], 0),
    ("the same across two stages", [[5.0, 1e10], [1e10]], swap_across_stages(), 1e299, [[5.0, 1e10], [1e10]], 0),
    ("rates x dt 1e300, populations 8e307", [[5.0, 8e307, 8e307]], swap(), 1e300, [[5.0, 8e307, 8e307]], 0),
    ("populations whose total exceeds double", [[5.0, 0.95 * DBL_MAX, 0.95 * DBL_MAX]], swap(), 1e300,
     [[5.0, 0.95 * DBL_MAX, 0.95 * DBL_MAX]], 0),
    # fault: the flow out of a term below the normal range was lost, and with it the total
    ("1e-30 moved at a long step", [[0.0, 1e-30]], decay(), 1e299, [[1e-30, 0.0]], 1),  # a / b x b: two roundings
    ("1e-20 moved at a long step", [[0.0, 1e-20]], decay(), 1e299, [[1e-20, 1e-319]], 0),
    ("1e-30 kept", [[1e-30, 0.0]], decay(), 1e299, [[1e-30, 0.0]], 0),
    ("1e-20 kept", [[1e-20, 0.0]], decay(), 1e299, [[1e-20, 0.0]], 0),
    ("the smallest double moved", [[0.0, 5e-324]], decay(), 1e299, [[5e-324, 0.0]], 0),
    # fault: rates were added before the product with dt, overflowed, and were refused as too long
    ("rates 1e308 both ways at dt 1e-300", [[1.0, 2.0]], both_ways_twice(1e308), 1e-300,
     [exchange_of_two(2 * Fraction(1e308 * 1e-300), 1.0, 2.0)], 1),
]


@pytest.mark.parametrize("populations, rates, Delta_t, expected, ulps", [case[1:] for case in EDGE_STEPS],
                         ids=[case[0] for case in EDGE_STEPS])
def test_steps_at_the_edges_of_double_range(populations, rates, Delta_t, expected, ulps):
    n = [np.array(v) for v in populations]
    total = sum(sum(v) for v in populations)
    for out in both_forms(n, rates, Delta_t):
        for got, want in zip(out, expected, strict=True):
            assert len(got) == len(want)
            for g, w in zip(got.tolist(), want):
                assert abs(g - w) <= ulps * math.ulp(w), (g, w)
        if math.isfinite(total):  # kept to rounding
            assert math.fsum(v for stage in out for v in stage) == pytest.approx(total, rel=2 * np.finfo(float).eps)


def test_a_step_whose_population_exceeds_double_is_refused():
    # 0.8 and 0.9 of double's largest value, nearly all in one term after the step, have no double
    n = [np.array([0.8 * DBL_MAX, 0.9 * DBL_MAX])]
    with pytest.raises(ValueError) as error:
        be.n_t_plus_Delta_t_ZK(n, *decay(), 1e10)
    assert str(error.value) == ("the step takes n_ZK[0][0] beyond double's range (1.8e308); give the populations "
                                "in a larger unit")
    with pytest.raises(ValueError) as error:
        be.n_t_plus_Delta_t_XZK([0.0, 1.0], [[np.ones(2)], n], *[[r, r] for r in decay()], 1e10)
    assert str(error.value).startswith("the step takes n_t_XZK[1][0][0] beyond")
    # the same populations in a unit 2^10 larger step fine
    out = be.n_t_plus_Delta_t_ZK([v / 1024 for v in n], *decay(), 1e10)[0]
    unit = DBL_MAX / 1024
    np.testing.assert_allclose(out, [(0.8 + 0.9 * 1e10 / (1 + 1e10)) * unit, 0.9 / (1 + 1e10) * unit], rtol=1e-15)


def exact_step(n, R_ij, R_ji, R_ik, R_ki, dt):
    """(I - Q dt)^-1 p of the double inputs in rational arithmetic."""
    sizes = [len(m) for m in R_ij]
    first = np.concatenate([[0], np.cumsum(sizes)]).astype(int)
    K = int(first[-1])
    rate = [[Fraction(0)] * K for _ in range(K)]  # rate[from][to]
    for z, k in enumerate(sizes):
        for i in range(k):
            for j in range(k):
                if i != j:
                    rate[first[z] + i][first[z] + j] = Fraction(R_ij[z][i, j]) + Fraction(R_ji[z][i, j])
            if z + 1 < len(sizes):
                rate[first[z] + i][first[z + 1]] = Fraction(R_ik[z][i])
                rate[first[z + 1]][first[z] + i] = Fraction(R_ki[z][i])
    dt = Fraction(dt)
    A = [[(1 + dt * sum(rate[c])) if r == c else -rate[c][r] * dt for c in range(K)] for r in range(K)]
    x = [Fraction(v) for v in np.concatenate(n)]
    for k in range(K):  # the pivots of this M-matrix are >= 1: no pivoting needed
        for r in range(k + 1, K):
            f = A[r][k] / A[k][k]
            for c in range(k, K):
                A[r][c] -= f * A[k][c]
            x[r] -= f * x[k]
    for k in reversed(range(K)):
        x[k] = (x[k] - sum(A[k][c] * x[c] for c in range(k + 1, K))) / A[k][k]
    return x


@pytest.mark.parametrize("scale", [1e-300, 1e-30, 1.0, 1e10, 1e30, 1e300])
@pytest.mark.parametrize("dt", [1e-3, 1e3, 1e200])
def test_any_scale_of_the_populations_keeps_entries_and_total(scale, dt):
    # fault: populations of 1e300 at a long step overflowed; every entry of at least double's
    # smallest normal value times the total is as accurate at any scale as near 1, and the total
    n, R_ij, R_ji, R_ik, R_ki = sparse_element([3, 2, 1], 0.3, seed=11)
    n = [v * scale for v in n]
    exact = exact_step(n, R_ij, R_ji, R_ik, R_ki, dt)
    total = sum(exact)
    got = be.p_K(be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt))
    for g, e in zip(got, exact):
        if e >= max(total, 1) * Fraction(np.finfo(float).tiny):  # a normal double, not too far below the total
            assert abs(Fraction(g) - e) <= 32 * np.finfo(float).eps * e, (g, float(e))
    assert abs(Fraction(math.fsum(got)) - total) <= 8 * np.finfo(float).eps * total


@pytest.mark.parametrize("power", [-1000, -100, 100, 1000])
def test_populations_scaled_by_a_power_of_two_step_to_the_same_digits(power):
    n, R_ij, R_ji, R_ik, R_ki = element([6, 3, 1], seed=4, scale=10.0)
    for dt in [1e-2, 1e4]:
        plain = be.p_K(be.n_t_plus_Delta_t_ZK(n, R_ij, R_ji, R_ik, R_ki, dt))
        scaled = be.p_K(be.n_t_plus_Delta_t_ZK([np.ldexp(v, power) for v in n], R_ij, R_ji, R_ik, R_ki, dt))
        np.testing.assert_array_equal(scaled, np.ldexp(plain, power))


def test_operator_entries_below_the_normal_range_of_their_column():
    # P_KK keeps every column's sum; an entry reached only through a term whose share falls below
    # 2.2e-308 of the column (here 1e-100 x 1e-250) cannot be resolved and reads 0
    S = np.zeros((4, 4))
    S[1, 3], S[1, 2], S[2, 0] = 1.0, 1e-100, 1.0
    Q = be.Q_KK(S)
    far = be.P_KK(Q, 1e250)
    assert far[0, 1] == 0.0  # exactly 1e-100
    np.testing.assert_allclose(far.sum(axis=0), 1.0, rtol=0, atol=4 * np.finfo(float).eps)
    # at a step that keeps the share of term 2 (1e-200) in range the entry is resolved
    near = be.P_KK(Q, 1e100)
    assert near[0, 1] == pytest.approx(1e-100, rel=1e-15)
    np.testing.assert_allclose(near.sum(axis=0), 1.0, rtol=0, atol=4 * np.finfo(float).eps)
    # the step resolves it at both: it keeps what passes through a term apart from what stays
    for dt in [1e100, 1e250]:
        step = be.n_t_plus_Delta_t_ZK([np.array([0.0, 1.0, 0.0, 0.0])], [np.triu(S, 1)], [np.tril(S, -1)], [E0], [E0],
                                      dt)[0]
        assert step[0] == pytest.approx(1e-100, rel=1e-15) and math.fsum(step) == pytest.approx(1.0, rel=1e-15)


def through_a_fast_drain(order):
    """Term 0 (population 1) feeds a term that drains at once into a target: 2e-300 of the total
    reaches the target, while the drain keeps 2e-330. `order` numbers (source, target, drain)."""
    R = np.zeros((3, 3))
    source, target, drain = order
    R[source, drain], R[drain, target] = 2e-300, 1e30
    n = np.zeros(3)
    n[source] = 1.0
    return [n], [np.triu(R, 1)], [np.tril(R, -1)], [E0], [E0]


def across_stages():
    """The same with the drain the ion's one term, reached by ionization from the source and left
    by recombination into the target."""
    z2, z1 = np.zeros((2, 2)), np.zeros((1, 1))
    return ([np.array([1.0, 0.0]), np.zeros(1)], [z2, z1], [z2, z1], [np.array([2e-300, 0.0]), E0],
            [np.array([0.0, 1e30]), E0])


DRAINS = [("drain numbered last", through_a_fast_drain((0, 1, 2))),
          ("drain numbered between", through_a_fast_drain((0, 2, 1))),
          ("drain numbered first", through_a_fast_drain((1, 2, 0))),
          ("drain in the stage above", across_stages())]


@pytest.mark.parametrize("args", [a for _, a in DRAINS], ids=[name for name, _ in DRAINS])
def test_what_passes_through_a_fast_draining_term_does_not_depend_on_the_numbering(args):
    # fault: 2e-300 of the total, passed on by a term that keeps 2e-330, came out as 0 where the
    # drain was numbered after the term it feeds, and exact the other way round
    expected = exact_step(*args, 1.0)
    got = be.p_K(be.n_t_plus_Delta_t_ZK(*args, 1.0))
    for g, e in zip(got, expected):  # each to rounding; the drain's 2e-330 to the nearest double, 0
        assert abs(Fraction(g) - e) <= max(2 * np.finfo(float).eps * e, Fraction(5e-324))
    assert max(got) == 1.0 and sorted(got)[-2] == pytest.approx(2e-300, rel=4 * np.finfo(float).eps)


def extreme_element(rng, one_way):
    """One or two stages of 3 to 6 terms in all, numbered at random, with rates x dt (dt = 1) from
    1e-320 to 1e299, some exactly 0, and populations from 1e-320 to 1 (one of them 1). With
    `one_way` every rate leads forward in a hidden order of the terms: nothing flows back."""
    K = int(rng.integers(3, 7))
    K_0 = int(rng.integers(1, K)) if rng.random() < 0.5 else K  # terms of stage 0
    rank = rng.permutation(K)
    stage = np.arange(K) >= K_0
    # rates within a stage, and between the ion's first term and the terms below it
    allowed = (stage[:, None] == stage[None, :]) | ((np.arange(K) == K_0)[:, None] & ~stage[None, :])
    allowed |= allowed.T
    if one_way:
        allowed &= rank[:, None] < rank[None, :]
    R = 10 ** rng.uniform(-320, 299, (K, K)) * (rng.random((K, K)) < 0.7) * allowed  # R[from, to]
    np.fill_diagonal(R, 0.0)
    n = np.where(rng.random(K) < 0.5, 10 ** rng.uniform(-320, 0, K), 0.0)
    n[rng.integers(K)] = 1.0
    blocks = [slice(0, K_0), slice(K_0, K)] if K_0 < K else [slice(0, K)]
    R_ij = [np.triu(R[b, b], 1) for b in blocks]
    R_ji = [np.tril(R[b, b], -1) for b in blocks]
    R_ik = [R[:K_0, K_0], E0] if K_0 < K else [E0]
    R_ki = [R[K_0, :K_0], E0] if K_0 < K else [E0]
    return [n[b] for b in blocks], R_ij, R_ji, R_ik, R_ki


@pytest.mark.parametrize("one_way", [True, False], ids=["one way", "back and forth"])
def test_accuracy_at_the_foot_of_double_range_in_any_numbering(one_way):
    # The stated accuracy, in any numbering of the terms: a new population of at least 2.2e-308 x
    # the total x the largest rate x dt (where above 1) is as accurate as at any scale, from the
    # step and from P_KK; where nothing flows back, the step's is so down to 2.2e-308 x the total.
    # (Back and forth, a term whose throughput is far above the total passes on less than
    # 2.2e-308 of it with fewer digits.)
    rng = np.random.default_rng(12 if one_way else 13)
    eps, tiny = np.finfo(float).eps, Fraction(np.finfo(float).tiny)
    for _ in range(40):
        args = extreme_element(rng, one_way)
        exact = exact_step(*args, 1.0)
        total = sum(exact)
        largest = max([1.0] + [float(np.max(r)) for r in args[1] + args[2] + args[3] + args[4] if np.size(r)])
        step = be.p_K(be.n_t_plus_Delta_t_ZK(*args, 1.0))
        by_operator = be.p_t_plus_Delta_t_K(be.p_K(args[0]), be.P_KK(be.Q_KK(be.S_KK(*args[1:])), 1.0))
        checks = [(step, Fraction(largest)), (by_operator, Fraction(largest))] + ([(step, 1)] if one_way else [])
        for got, factor in checks:
            for g, e in zip(got, exact):
                if e >= total * tiny * factor:
                    assert abs(Fraction(g) - e) <= 8 * eps * e, (float(g), float(e))
            assert abs(Fraction(math.fsum(got)) - total) <= 8 * eps * total
