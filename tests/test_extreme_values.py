"""Extreme but finite arguments whose answer is finite: the kernels give it, and keep their
results bit for bit where the ordinary arithmetic does not overflow."""
import numpy as np
import pytest

from quoral.math import interp1d_linear
from quoral.population import boltzmann_distribution as bd
from quoral.population import saha_ionization_equation as saha
from test_math import fma

SUBNORMAL = 5e-324


@pytest.mark.parametrize("T, g_K, E_K, expected", [
    (SUBNORMAL, [2.0, 6.0], [0.0, 10.2], [1.0, 0.0]),
    (SUBNORMAL, [2.0, 4.0, 6.0], [0.0, 0.0, 1.0], [1 / 3, 2 / 3, 0.0]),  # the ground level shared
    (SUBNORMAL, [1.0, 3.0], [1.0, 2.0], [1.0, 0.0]),  # energies not counted from 0
    (1e-310, [2.0, 6.0], [0.0, 10.2], [1.0, 0.0]),
])
def test_boltzmann_at_a_subnormal_temperature(T, g_K, E_K, expected):
    # fault: T k_B underflowed to 0 and 0 / 0 made every fraction NaN
    assert bd.n_K(T, g_K, E_K).tolist() == expected
    assert bd.n_XZK([1e4, T], [np.array(g_K)], [np.array(E_K)])[1][0].tolist() == expected


@pytest.mark.parametrize("T, I_Z", [
    (1e-250, [11.26, 24.38, 0.0]), (1e-300, [11.26, 24.38, 0.0]),
    (1e-310, [11.26, 24.38, 0.0]), (SUBNORMAL, [11.26, 24.38, 0.0]),  # I / kT itself exceeds double
    (SUBNORMAL, [0.0, 0.0, 0.0]),  # kT is 0: 0 / 0 would make the fractions NaN
    (SUBNORMAL, [0.0, 24.38, 0.0]),  # the two lower stages tie in I; the thermal wavelength decides
])
def test_saha_stage_fractions_at_a_tiny_temperature(T, I_Z):
    # fault: the thermal wavelength cubed (or I / kT) overflowed, and inf - inf made the fractions
    # NaN; at such a temperature every atom is neutral
    I_Z = np.array(I_Z)
    g_ZK = [np.array([1.0, 3.0, 5.0]), np.array([2.0, 4.0]), np.array([1.0])]
    E_ZK = [np.array([0.0, 0.002, 0.005]), np.array([0.0, 0.008]), np.array([0.0])]
    assert saha.N_Z(T, 1e10, I_Z, g_ZK, E_ZK).tolist() == [1.0, 0.0, 0.0]
    n = saha.n_ZK(g_ZK, T, 1e10, I_Z, g_ZK, E_ZK)
    assert [v.tolist() for v in n] == [[1.0, 3.0, 5.0], [0.0, 0.0], [0.0]]


@pytest.mark.parametrize("x_Y, y_Y, x, expected", [
    ([-1e308, 1e308], [0.0, 10.0], 0.0, 5.0),  # the width overflows
    ([-1e308, 1e308], [0.0, 10.0], 5e307, 7.5),
    ([-1e308, 1e308], [0.0, 10.0], -1e308, 0.0),
    ([-1e308, 0.0, 1e308], [4.0, 2.0, 0.0], 5e307, 1.0),
    ([0.0, 2.0], [1.7e308, 1.7e308], 1.0, 1.7e308),  # the weighted sum overflows
    ([-1.5e308, 1.5e308], [-1e308, 1e308], 0.75e308, 0.5e308),
])
def test_linear_interpolation_over_a_span_beyond_double(x_Y, y_Y, x, expected):
    # fault: the bracket width or the weighted sum overflowed and gave NaN or inf
    assert interp1d_linear.f(x_Y, y_Y, x) == pytest.approx(expected, rel=1e-15)
    assert interp1d_linear.f_X(x_Y, y_Y, [x])[0] == interp1d_linear.f(x_Y, y_Y, x)


@pytest.mark.parametrize("x_Y, y_Y, x", [
    ([-1e307, 1e307], [0.0, 10.0], 3e306),
    ([1.0, 2.0], [1e307, 3e307], 1.3),
    ([0.0, 1e-300], [1.0, 2.0], 3e-301),
])
def test_linear_interpolation_within_double_keeps_its_arithmetic(x_Y, y_Y, x):
    # one fused multiply-add over the width, as before: the overflow guard changes no bit here
    (x0, x1), (y0, y1) = x_Y, y_Y
    expected = fma(y0, x1 - x, y1 * (x - x0)) / (x1 - x0)
    assert interp1d_linear.f(x_Y, y_Y, x) == expected
