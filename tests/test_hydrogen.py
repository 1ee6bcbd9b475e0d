"""H I and H II: the stated values, the split of the oscillator strengths between the Stark and
Doppler tables, the exact docstrings, and checks of the tables against exact hydrogen and
textbook cooling curves."""
import importlib
import math
import sys

import numpy as np
import pytest
from scipy.special import eval_genlaguerre

import quoral
from quoral.element import h_i, h_ii

stark = h_i.oscillator_strengths_stark
doppler = h_i.oscillator_strengths_doppler

NDARRAY = 'typing.Annotated[numpy.typing.NDArray[numpy.float64], "{}"]'
LEVEL = "reference values and exact hydrogenic model"
COLLISION = "Anderson et al. (2000, 2002) and (n, dn) scaling model"
COOLING = "Gnat & Ferland (2012)"
COOLING_ADDRESS = "https://doi.org/10.1088/0067-0049/199/1/20"
NIST = "https://physics.nist.gov/asd"

E_K = [0.0, 10.198830319537477, 12.087506215813217, 12.748539388262216, 13.05450241198387,
       13.220705128239013, 13.320919225857136, 13.385962029699083, 13.43055516026361, 13.462452365859226,
       13.486052690043485, 13.504002670645084, 13.517971980104596, 13.529056198151366, 13.537998376064667,
       13.545316899111853, 13.551382306575816, 13.556465182786901, 13.560766816068242]

STARK = {
    (0, 1): 0.416, (0, 2): 0.0791, (0, 3): 0.029,
    (1, 2): 0.641, (1, 3): 0.119, (1, 4): 0.0447, (1, 5): 0.0221, (1, 6): 0.0127, (1, 7): 0.00803,
    (1, 8): 0.00543, (1, 9): 0.00385,
    (2, 3): 0.843, (2, 4): 0.151, (2, 5): 0.0558, (2, 6): 0.0277, (2, 7): 0.016, (2, 8): 0.0102, (2, 9): 0.00698,
    (3, 4): 1.04, (3, 5): 0.179, (3, 6): 0.0654,
}
DOPPLER_STATED = {
    (0, 1): 0.416, (0, 4): 0.0139, (0, 5): 0.0078, (0, 18): 0.000229, (1, 10): 0.00284, (1, 18): 0.000515,
    (2, 10): 0.005, (3, 7): 0.0323, (3, 18): 0.0012, (4, 6): 0.207, (17, 18): 2.8,
    **{(i, i + 1): v for i, v in zip(range(4, 18), [1.23, 1.09, 1.62, 1.81, 2.0, 1.66, 1.8, 1.94, 2.08, 2.23,
                                                     2.37, 2.51, 2.65, 2.8])},
}
DOPPLER_ROWS = {0: [1] + list(range(4, 19)), 1: list(range(10, 19)), 2: list(range(10, 19)),
                3: list(range(7, 19)), **{i: list(range(i + 1, 19)) for i in range(4, 18)}}

COLLISION_GRID = [2500, 5000, 7500, 10000, 15000, 20000, 25000, 30000, 40000, 50000, 60000, 80000]
COLLISION_ROWS = {
    (0, 1): [0.64, 0.698, 0.757, 0.809, 0.897, 0.978, 1.06, 1.15, 1.32, 1.51, 1.68, 2.02],
    (0, 2): [0.22, 0.24, 0.25, 0.261, 0.288, 0.322, 0.359, 0.396, 0.464, 0.526, 0.579, 0.67],
    (1, 2): [23.5, 27.8, 30.9, 33.8, 40.1, 47.1, 54.5, 62.0, 77.1, 91.4, 105.0, 129.0],
    (1, 6): [5.25, 7.26, 8.47, 9.27, 10.3, 10.8, 11.2, 11.4, 11.7, 11.8, 11.9, 11.9],
    (2, 3): [150.0, 190.0, 228.0, 270.0, 364.0, 466.0, 570.0, 672.0, 866.0, 1040.0, 1190.0, 1460.0],
    (5, 6): [6810.0, 11700.0, 15000.0, 17300.0, 20300.0, 22100.0, 23300.0, 24100.0, 25200.0, 26000.0, 26900.0,
             29000.0],
}

# Stated cooling efficiencies, grid entry: value.
H_I_COOLING = {0: 4.59e-24, 1: 7.93e-24, 2: 1.33e-23, 46: 3.12e-19, 122: 8.76e-19, 138: 7.15e-19, 188: 3.1e-19}
H_II_COOLING = {0: 6.26e-25, 46: 1.25e-24, 91: 2.39e-24, 122: 4.33e-24, 138: 5.75e-24, 188: 1.37e-23}

LAMBDA_AXES = ("\n\n- Axis 0: Bivariate data (row).\n  - 0: Temperature in K.\n"
               "  - 1: Cooling efficiency in erg s-1 cm3.\n- Axis 1: Bivariate pair index (column).\n")
F_VS_T_AXES = ("\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n- Axis 2: Bivariate data (row).\n"
               "  - Row 0: Temperature in K.\n  - Row 1: Effective collision strength in 1.\n"
               "- Axis 3: Bivariate pair index (column).\n")
F_KK_AXES = "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n  - Oscillator strength in 1.\n"
VECTOR = NDARRAY.format("[m, 1]")

DOCSTRINGS = [
    (h_i.Lambda_vs_T, NDARRAY.format("[2, 189]"), f"H I cooling efficiency by {COOLING}({COOLING_ADDRESS})." + LAMBDA_AXES),
    (h_i.f_vs_T_KK, f"list[list[{NDARRAY.format('[2, n]')}]]",
     f"H I effective collision strengths by {LEVEL}, {COLLISION}." + F_VS_T_AXES),
    (h_i.E_K, VECTOR, f"H I energies by {LEVEL}.\n\n- Axis 0: Term.\n  - Energy in eV.\n"),
    (doppler.f_KK, NDARRAY.format("[m, n]"), f"H I oscillator strengths (Doppler profile) by {LEVEL}." + F_KK_AXES),
    (stark.f_KK, NDARRAY.format("[m, n]"), f"H I oscillator strengths (Stark profile) by {LEVEL}." + F_KK_AXES),
    (h_i.n_K, VECTOR, f"H I principal quantum numbers by {LEVEL}.\n\n- Axis 0: Term.\n  - Principal quantum number in 1.\n"),
    (h_i.g_K, VECTOR, f"H I statistical weights by {LEVEL}.\n\n- Axis 0: Term.\n  - Statistical weight in 1.\n"),
    (h_ii.Lambda_vs_T, NDARRAY.format("[2, 189]"),
     f"H II cooling efficiency by {COOLING}\n({COOLING_ADDRESS})." + LAMBDA_AXES),
    (h_ii.f_vs_T_KK, f"list[list[{NDARRAY.format('[2, 0]')}]]", "H II effective collision strengths." + F_VS_T_AXES),
    (h_ii.E_K, VECTOR, f"H II energies from NIST ({NIST}).\n\n- Axis 0: Term.\n  - Energy in eV.\n"),
    (h_ii.f_KK, NDARRAY.format("[m, n]"), "H II oscillator strengths." + F_KK_AXES),
    (h_ii.n_K, VECTOR, f"H II principal quantum numbers by {LEVEL}.\n\n- Axis 0: Term.\n  - Principal quantum number in 1.\n"),
    (h_ii.g_K, VECTOR, f"H II statistical weights by {LEVEL}.\n\n- Axis 0: Term.\n  - Statistical weight in 1.\n"),
]


# Exact hydrogen oscillator strengths by Gauss-Laguerre quadrature of the radial dipole integrals
# of the textbook wave functions (exact for these polynomial-times-exponential integrands).
_X, _W = np.polynomial.laguerre.laggauss(60)


def _radial(n, l, r):
    norm = math.sqrt((2.0 / n) ** 3 * math.factorial(n - l - 1) / (2 * n * math.factorial(n + l)))
    rho = 2.0 * r / n
    return norm * rho ** l * eval_genlaguerre(n - l - 1, 2 * l + 1, rho)


def exact_f(n, m):
    """Absorption oscillator strength n -> m of hydrogen, summed over l, l' (Bethe-Salpeter)."""
    a = 1.0 / n + 1.0 / m
    r = _X / a
    total = 0.0
    for l in range(n):
        for lp in (l - 1, l + 1):
            if 0 <= lp < m:
                integral = np.sum(_W * _radial(n, l, r) * _radial(m, lp, r) * r ** 3) / a
                total += max(l, lp) * integral ** 2
    return 2.0 / 3.0 * 0.5 * (1.0 / n ** 2 - 1.0 / m ** 2) / n ** 2 * total


def three_figures(x):
    return float(f"{x:.2e}")


@pytest.mark.parametrize("f, annotation, doc", DOCSTRINGS, ids=lambda p: getattr(p, "__qualname__", None))
def test_docstrings(f, annotation, doc):
    assert f.__doc__ == f"{f.__name__}() -> {annotation}\n\n{doc}\n"


def test_module_docstrings():
    assert h_i.__doc__ == f"H I data by {LEVEL}, {COLLISION}, NIST\n({NIST}).\n"
    assert h_ii.__doc__ == f"H II data by {LEVEL}, NIST\n({NIST}).\n"


def test_submodules_are_importable_by_dotted_name_without_docstring():
    for name in ("oscillator_strengths_doppler", "oscillator_strengths_stark"):
        dotted = f"quoral.element.h_i.{name}"
        sub = importlib.import_module(dotted)
        assert sub is getattr(h_i, name) and sys.modules[dotted] is sub
        assert sub.__doc__ is None
        assert [a for a in vars(sub) if not a.startswith("__")] == ["f_KK"]


def test_offered_functions():
    assert not hasattr(h_i, "f_KK") and not hasattr(h_i, "sigma_vs_nu_K")
    assert hasattr(h_ii, "f_KK") and not hasattr(h_ii, "sigma_vs_nu_K")


@pytest.mark.parametrize("m, expect", [
    (h_i, {"i": 0.0, "Z": 1.0, "M": 1.0, "I": 13.598434599702, "A_H_sun": 1.0}),
    (h_ii, {"i": 1.0, "Z": 1.0, "M": 1.0, "I": 0.0, "A_H_sun": 1.0}),
])
def test_scalars(m, expect):
    assert {name: getattr(m, name)() for name in expect} == expect


def test_h_i_terms():
    assert h_i.E_K().tolist() == E_K
    n = np.arange(1.0, 20.0)
    assert h_i.n_K().tolist() == n.tolist()
    assert h_i.g_K().tolist() == (2 * n ** 2).tolist()
    assert h_i.E_K()[-1] < h_i.I()
    # Bohr levels: I (1 - 1/n^2), up to the fine structure and the isotope mix of the data.
    np.testing.assert_allclose(h_i.E_K(), h_i.I() * (1 - 1 / n ** 2), rtol=1e-5)
    assert list(h_i.STRUCTURE.__members__) == [f"LS_{k}" for k in range(1, 20)]
    assert h_i.STRUCTURE.LS_19.value == 18 and h_i.STRUCTURE.LS_19.name == "LS_19"
    assert h_i.STRUCTURE(3) == h_i.STRUCTURE.LS_4
    assert h_i.E_K()[h_i.STRUCTURE.LS_2] == E_K[1]


def test_h_ii_terms():
    assert (h_ii.E_K().tolist(), h_ii.g_K().tolist(), h_ii.n_K().tolist()) == ([0.0], [1.0], [1.0])
    assert h_ii.f_KK().shape == (0, 0)
    assert list(h_ii.STRUCTURE.__members__) == ["LS_1"]
    assert h_i.STRUCTURE.LS_1 != h_ii.STRUCTURE.LS_1


def test_stark_table_is_exactly_the_stated_entries():
    expect = np.zeros((19, 19))
    for (i, j), v in STARK.items():
        expect[i, j] = v
    np.testing.assert_array_equal(stark.f_KK(), expect)


def test_doppler_table_structure_and_stated_entries():
    f = doppler.f_KK()
    assert f.shape == (19, 19) and np.count_nonzero(f) == 151
    for i in range(19):
        assert np.flatnonzero(f[i]).tolist() == DOPPLER_ROWS.get(i, [])
        row = f[i][f[i] > 0]
        assert np.all(np.diff(row) < 0), f"row {i} does not fall"
    for (i, j), v in DOPPLER_STATED.items():
        assert f[i, j] == v, (i, j)


def test_the_two_tables_split_the_pairs_sharing_only_lyman_alpha():
    s, d = stark.f_KK(), doppler.f_KK()
    assert (s[1, 2], d[1, 2], s[0, 2], d[0, 2]) == (0.641, 0.0, 0.0791, 0.0)
    assert s[0, 1] == d[0, 1] == 0.416
    lower = np.tril(np.ones((19, 19), bool))
    assert not s[lower].any() and not d[lower].any()
    both = (s > 0) & (d > 0)
    either = (s > 0) | (d > 0)
    assert np.argwhere(both).tolist() == [[0, 1]]
    assert np.array_equal(either, ~lower)


def test_textbook_hydrogen_line_strengths():
    # Lyman alpha and beta, Balmer alpha and beta, Paschen alpha: 0.4162, 0.07910, 0.6407, 0.1193, 0.8421.
    for (i, j), f in {(0, 1): 0.4162, (0, 2): 0.07910, (1, 2): 0.6407, (1, 3): 0.1193, (2, 3): 0.8421}.items():
        assert stark.f_KK()[i, j] == pytest.approx(f, rel=5e-3)
        assert exact_f(i + 1, j + 1) == pytest.approx(f, abs=6e-5)


def test_open_doppler_entries_are_exact_hydrogen_to_three_figures():
    f = doppler.f_KK()
    open_cells = [(i, j) for i, j in np.argwhere(f > 0).tolist() if (i, j) not in DOPPLER_STATED]
    assert len(open_cells) == 127
    for i, j in open_cells:
        assert f[i, j] == three_figures(exact_f(i + 1, j + 1)), (i, j)


# The stated nearest-neighbour Doppler entries from n = 6 on lie below the exact values (the
# source's own); every other stated entry is within 1 % of exact hydrogen.
OFF_EXACT = {(i, i + 1) for i in range(5, 18)}


def test_stated_oscillator_strengths_are_near_exact_hydrogen():
    stated = {**STARK, **{p: v for p, v in DOPPLER_STATED.items() if p not in OFF_EXACT}}
    for (i, j), v in stated.items():
        assert v == pytest.approx(exact_f(i + 1, j + 1), rel=0.01), (i, j)


def test_collision_strength_cells():
    table = h_i.f_vs_T_KK()
    values = []
    for i in range(19):
        for j in range(19):
            cell = table[i][j]
            if i < j <= 6:
                assert cell.shape == (2, 12)
                assert cell[0].tolist() == COLLISION_GRID
                assert np.all(np.diff(cell[1]) >= 0), (i, j)
                values.extend(cell[1])
            else:
                assert cell.shape == (2, 0), (i, j)
    for (i, j), row in COLLISION_ROWS.items():
        assert table[i][j][1].tolist() == row
    assert (min(values), max(values)) == (0.0297, 29000.0)


def test_collision_strengths_of_a_series_fall_with_the_upper_level():
    # From one lower level, weaker (smaller f) and wider transitions have smaller strengths.
    table = h_i.f_vs_T_KK()
    lyman = np.array([table[0][j][1] for j in range(1, 7)])
    assert np.all(np.diff(lyman, axis=0) < 0)


def test_h_i_cooling_shape():
    T, lam = h_i.Lambda_vs_T()
    for k, v in H_I_COOLING.items():
        assert lam[k] == v, k
    peak = np.flatnonzero(lam == lam.max()).tolist()
    assert lam.max() == 1.1e-18 and peak == list(range(88, 96))
    assert (T[88], T[95]) == (8.74e5, 1.25e6)
    assert np.all(np.diff(lam[:89]) >= 0) and np.all(np.diff(lam[95:]) <= 0)
    assert np.all(lam > 0)


def test_h_i_cooling_near_1e4_K_follows_collisional_excitation():
    # Collisional excitation dominates at 1e4 - 1.5e4 K: Lambda = 7.5e-19 exp(-118348/T) / (1 + sqrt(T/1e5)).
    T, lam = h_i.Lambda_vs_T()
    near = T <= 1.5e4
    fit = 7.5e-19 * np.exp(-118348.0 / T[near]) / (1 + np.sqrt(T[near] / 1e5))
    np.testing.assert_allclose(lam[near], fit, rtol=0.25)


def test_h_ii_cooling_shape():
    T, lam = h_ii.Lambda_vs_T()
    for k, v in H_II_COOLING.items():
        assert lam[k] == v, k
    assert np.all(lam > 0) and np.all(np.diff(lam) >= 0)
    # Free-free emission takes over at high temperature: Lambda grows about as sqrt(T).
    slope = np.log(lam[188] / lam[138]) / np.log(T[188] / T[138])
    assert 0.3 < slope < 0.5


def test_built_in_h_i_data_drive_the_balance_equation():
    g, E = h_i.g_K(), h_i.E_K()
    f = np.maximum(stark.f_KK(), doppler.f_KK())  # each line once
    T, N_e = 1e4, 1e10
    A = quoral.transition.spontaneous_emission.R_KK(f, g, E)
    wavelength = np.geomspace(50.0, 1e6, 2000)  # nm, past the 18 -> 19 line; flat 1e-3 W m-2 nm-1
    spectrum = np.vstack([wavelength, np.full_like(wavelength, 1e-3)])
    photo = quoral.transition.photoexcitation_lorentz.R_KK(g, E, A, spectrum, 0.0)
    up = quoral.transition.collisional_excitation.R_KK(T, N_e, g, E, h_i.f_vs_T_KK())
    down = quoral.transition.collisional_deexcitation.R_KK(T, up, g, E)
    n = np.zeros(19)
    n[0] = 1.0
    for R in (A, photo, up, down):
        assert R.shape == (19, 19) and np.all(np.isfinite(R)) and np.all(R >= 0)
    result = quoral.population.balance_equation.n_t_plus_Delta_t_ZK(
        [n], [up + photo], [A + down], [np.zeros(0)], [np.zeros(0)], 1.0)
    populations = result[0]
    assert populations.shape == (19,) and np.all(np.isfinite(populations))
    assert populations.sum() == pytest.approx(1.0, rel=1e-6)
