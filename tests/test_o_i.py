"""O I data against their stated constraints, and oxygen (O I with O II) through every kernel."""
import numpy as np
import pytest

import quoral
from quoral.element import o_i, o_ii

K = 51
# Filled oscillator-strength pairs: lower term and its upper terms.
F_PAIRS = {
    0: [1, 2, 3, 4, 8, 10, 13, 15, 17, 23, 25, 31, 33, 39, 41, 46, 48],
    1: [2, 3, 4, 13],
    2: [4, 13],
    3: [5, 11, 20, 28, 36, 44],
    4: [6, 12, 21, 29, 37, 45],
    5: [7, 9, 14, 16, 22, 24, 30, 32, 38, 40, 47],
    6: [8, 10, 13, 15, 17, 23, 25, 31, 33, 39, 41, 46, 48],
    7: [11, 20, 28, 36, 44],
    8: [12, 21, 29, 37, 45],
    9: [11, 18, 20, 26, 28, 34, 36, 42, 44, 49],
    10: [12, 19, 21, 27, 29, 35, 37, 43, 45, 50],
    11: [14, 16, 22, 24, 30, 32, 38, 40, 47],
    12: [13, 15, 17, 23, 25, 31, 33, 39, 41, 46, 48],
    13: [19, 21, 27, 29, 35, 37, 43, 45, 50],
    14: [20, 28, 36, 44],
    15: [21, 29, 37, 45],
    16: [18, 20, 26, 28, 34, 36, 42, 44, 49],
    17: [21, 27, 29, 35, 37, 43, 45, 50],
    18: [24, 32, 40, 47],
    19: [25, 33, 41, 48],
    20: [22, 24, 30, 32, 38, 40, 47],
    21: [23, 25, 31, 33, 39, 41, 46, 48],
    22: [28, 36, 44],
    23: [29, 37, 45],
    24: [28, 34, 36, 42, 44, 49],
    25: [29, 35, 37, 43, 45, 50],
    26: [32, 40, 47],
    27: [33, 41, 48],
    28: [30, 32, 38, 40, 47],
    29: [31, 33, 39, 41, 46, 48],
    30: [36, 44],
    31: [37, 45],
    32: [36, 42, 44, 49],
    33: [37, 43, 45, 50],
    34: [40, 47],
    35: [41, 48],
    36: [38, 40, 47],
    37: [39, 41, 46, 48],
    38: [44],
    39: [45],
    40: [44, 49],
    41: [45, 50],
    42: [47],
    43: [48],
    44: [47],
    45: [46, 48],
}
# Per term: N, first and last frequency (s-1).
LAYOUT = [
    (650, 3.275323e15, 6.022235e16),
    (392, 3.572598e15, 5.793609e16),
    (728, 3.000271e15, 5.531929e16),
    (305, 1.03194e15, 4.009793e16),
    (862, 9.407321e14, 4.954809e16),
    (178, 6.587893e14, 3.170841e16),
    (727, 5.988237e14, 4.79848e16),
    (411, 3.992165e14, 1.919591e16),
    (945, 3.763836e14, 4.696774e16),
    (298, 3.431192e14, 1.828752e16),
    (897, 3.406014e14, 4.680414e16),
    (244, 2.93039e14, 3.592074e16),
    (826, 2.749058e14, 4.650377e16),
    (948, 2.044129e14, 4.618145e16),
    (389, 2.03329e14, 1.688005e16),
    (956, 1.942709e14, 4.613509e16),
    (294, 1.815748e14, 1.333397e16),
    (811, 1.79867e14, 4.606923e16),
    (260, 1.794849e14, 7.15522e15),
    (458, 1.794772e14, 4.515525e16),
    (295, 1.58847e14, 3.02065e16),
    (878, 1.511949e14, 4.593815e16),
    (328, 1.173138e14, 1.108435e16),
    (962, 1.128246e14, 4.57627e16),
    (299, 1.066465e14, 1.06212e16),
    (913, 1.057642e14, 4.573043e16),
    (260, 1.054541e14, 5.188547e15),
    (492, 1.054476e14, 4.572898e16),
    (322, 9.457578e13, 2.770587e16),
    (898, 9.068193e13, 4.566147e16),
    (296, 7.863342e13, 7.432473e15),
    (955, 7.608779e13, 4.556432e16),
    (299, 7.261662e13, 8.649427e15),
    (938, 7.20826e13, 4.554603e16),
    (261, 7.188826e13, 4.425758e15),
    (505, 7.188366e13, 4.464323e16),
    (329, 6.547864e13, 2.448499e16),
    (910, 6.324101e13, 4.55056e16),
    (274, 5.840909e13, 5.71317e15),
    (951, 5.68282e13, 4.544621e16),
    (302, 5.468315e13, 9.930947e15),
    (950, 5.433741e13, 4.453512e16),
    (261, 5.421002e13, 4.384134e15),
    (507, 5.420677e13, 4.453453e16),
    (317, 5.012419e13, 2.123935e16),
    (928, 4.872366e13, 4.540916e16),
    (948, 4.021235e13, 4.537024e16),
    (304, 4.52876e13, 8.609034e15),
    (947, 4.505184e13, 4.446442e16),
    (266, 4.496439e13, 4.374264e15),
    (512, 4.496206e13, 4.35836e16),
]
# Flat steps per term of 24 .. 50 and the terms whose column after the last step stands twice.
STEPS = {k: 1 for k in (24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 47, 49)}
STEPS.update({k: 7 for k in (25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 46, 48, 50)})
TWICE = {27, 29, 31, 33, 35, 37, 39, 41} | set(range(43, 51))
GRID = [1000.0, 3000.0, 5000.0, 8000.0, 12000.0, 20000.0, 50000.0, 100000.0]
S = list(range(14)) + [16, 17, 18, 19]
ZERO = {(1, j) for j in (3, 5, 7, 9, 11, 16, 18)} | {(2, j) for j in (3, 4, 5, 7, 8, 9, 11, 16, 18)}
ROWS = {
    (0, 1): [0.001387, 0.0331, 0.0957, 0.1979, 0.327, 0.542, 0.9955, 1.308],
    (0, 2): [0.01973, 0.02573, 0.037, 0.05374, 0.07158, 0.0974, 0.1446, 0.18],
    (1, 2): [0.05551, 0.07164, 0.0883, 0.1068, 0.1247, 0.1494, 0.2135, 0.2798],
    (2, 13): [4.219e-05, 0.001117, 0.003231, 0.005175, 0.006202, 0.007188, 0.009233, 0.009117],
    (16, 18): [154.0, 164.7, 160.6, 153.4, 145.2, 132.9, 107.9, 89.18],
}
F_VALUES = {
    (0, 1): 2.478e-11, (0, 2): 1.161e-11, (0, 3): 9.599e-07, (0, 4): 0.05111, (0, 8): 0.009089,
    (0, 10): 0.01889, (0, 13): 0.05422, (0, 15): 0.003278, (0, 17): 0.01544, (0, 23): 0.001567,
    (0, 25): 0.006267, (0, 31): 0.0008689, (0, 33): 0.003611, (0, 39): 0.0005333, (0, 41): 0.002278,
    (0, 46): 0.0003511, (0, 48): 0.001533, (1, 2): 1.175e-09, (1, 3): 7.78e-10, (1, 4): 4.44e-07,
    (1, 13): 2.845e-06, (2, 4): 1.12e-08, (2, 13): 8.97e-06,
}
F_LARGEST = {(39, 45): 3.203, (38, 44): 3.18, (31, 37): 2.783, (30, 36): 2.74, (23, 29): 2.363, (22, 28): 2.32,
             (45, 48): 2.089, (15, 21): 1.937, (14, 20): 1.894, (37, 41): 1.889}


@pytest.fixture(scope="module")
def f():
    return o_i.f_KK()


@pytest.fixture(scope="module")
def ups():
    return o_i.f_vs_T_KK()


@pytest.fixture(scope="module")
def sig():
    return o_i.sigma_vs_nu_K()


# (what, expression, expected): the stated level data, scalars and cooling course.
LEVELS = [
    ("shapes", lambda: (o_i.E_K().shape, o_i.g_K().shape, o_i.n_K().shape), ((K,), (K,), (K,))),
    ("first and last energy", lambda: (o_i.E_K()[0], o_i.E_K()[50]), (0.0, 13.395783276260207)),
    ("energies ascend", lambda: bool((np.diff(o_i.E_K()) > 0).all()), True),
    ("n = 9 only at 46", lambda: np.flatnonzero(o_i.n_K() == 9).tolist(), [46]),
    ("g = 35 at the 5F terms", lambda: np.flatnonzero(o_i.g_K() == 35).tolist(), [18, 26, 34, 42, 49]),
    ("g = 1 only at 2", lambda: np.flatnonzero(o_i.g_K() == 1).tolist(), [2]),
    ("g is (2S+1)(2L+1)", lambda: o_i.g_K().tolist(),
     [float(int(m.name[-2 - m.name.endswith("o")]) * (2 * "SPDF".index(m.name.rstrip("o")[-1]) + 1))
      for m in o_i.STRUCTURE.__members__.values()]),
    ("STRUCTURE", lambda: (o_i.STRUCTURE.LS_He_2s2_2p3_2Do_3s_3Do.value, int(o_i.STRUCTURE.LS_He_2s2_2p3_4So_8f_3F),
                           len(o_i.STRUCTURE.__members__)), (13, 50, 51)),
    ("scalars", lambda: (o_i.i(), o_i.Z(), o_i.M(), o_i.I(), o_i.A_H_sun()), (0.0, 8.0, 16.0, 13.618055, 0.000537032)),
    ("abundance as O II's", lambda: o_i.A_H_sun() == o_ii.A_H_sun(), True),
    ("cooling grid", lambda: o_i.Lambda_vs_T()[0, [0, 122, 123, 188]].tolist(), [1e4, 5e6, 5.01e6, 1e8]),
    ("cooling ends", lambda: o_i.Lambda_vs_T()[1, [0, 188]].tolist(), [1.12e-21, 3.79e-18]),
    ("cooling dips", lambda: np.flatnonzero(np.diff(o_i.Lambda_vs_T()[1]) < 0).tolist(), [138, 147]),
    ("cooling dip sizes", lambda: o_i.Lambda_vs_T()[1, [138, 139, 147, 148]].tolist(), [3.13e-18, 3.12e-18, 3.12e-18, 3.11e-18]),
    ("cooling window", lambda: bool(((o_i.Lambda_vs_T()[1, 130:160] >= 3.11e-18) & (o_i.Lambda_vs_T()[1, 130:160] <= 3.14e-18)).all()), True),
    ("cooling extremes", lambda: (int(np.argmax(o_i.Lambda_vs_T()[1])), int(np.argmin(o_i.Lambda_vs_T()[1]))), (188, 0)),
    ("module docstring", lambda: (o_i.__doc__.startswith("O I data by "), o_i.__doc__.endswith(".\n")), (True, True)),
]


@pytest.mark.parametrize("what, expression, expected", LEVELS, ids=[c[0] for c in LEVELS])
def test_levels_and_cooling(what, expression, expected):
    assert expression() == expected


def test_arrays_are_read_only_but_the_cooling_table_is_a_copy(f, ups, sig):
    for a in (o_i.E_K(), o_i.g_K(), o_i.n_K(), f, ups[0][1], sig[0]):
        with pytest.raises(ValueError):
            a[0] = 1.0
    L = o_i.Lambda_vs_T()
    L[1, 0] = 1.0
    assert o_i.Lambda_vs_T()[1, 0] == 1.12e-21


def test_docstrings_frame_their_citations():
    cases = [(o_i.E_K, "O I energies by ", ".\n\n- Axis 0: Term.\n  - Energy in eV.\n"),
             (o_i.n_K, "O I principal quantum numbers by ", ".\n\n- Axis 0: Term.\n  - Principal quantum number in 1.\n"),
             (o_i.g_K, "O I statistical weights by ", ".\n\n- Axis 0: Term.\n  - Statistical weight in 1.\n"),
             (o_i.f_KK, "O I oscillator strengths by ", ".\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n  - Oscillator strength in 1.\n"),
             (o_i.f_vs_T_KK, "O I effective collision strengths by ", " (transformed\nfrom collision rate coefficients).\n\n- Axis 0: Initial term (i-index).\n"),
             (o_i.sigma_vs_nu_K, "O I photoionization cross sections by ", ".\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Bivariate data (row)\n"),
             (o_i.Lambda_vs_T, "O I cooling efficiency by ", ".\n\n- Axis 0: Bivariate data (row).\n")]
    for fn, before, after in cases:
        doc = fn.__doc__.split("\n", 2)[2]  # after the generated signature line
        assert doc.startswith(before) and after in doc, fn.__name__
    # The energy, quantum-number and weight titles cite the same three papers.
    titles = {fn.__doc__.split("\n", 2)[2].split(" by ", 1)[1].split(".\n\n")[0] for fn in (o_i.E_K, o_i.n_K, o_i.g_K)}
    assert len(titles) == 1
    # O II repeats the O I sources.
    assert o_ii.__doc__[len("O II data by "):] == o_i.__doc__[len("O I data by "):]


def test_oscillator_strengths(f):
    pairs = {(i, j) for i, js in F_PAIRS.items() for j in js}
    assert f.shape == (K, K) and len(pairs) == 235
    assert {(int(i), int(j)) for i, j in zip(*np.nonzero(f))} == pairs
    for (i, j), v in {**F_VALUES, **F_LARGEST}.items():
        assert f[i, j] == v and f[j, i] == 0
    values = np.sort(f[f > 0])
    assert values[0] == 1.161e-11 and values[-1] == 3.203
    assert values[-10:].tolist() == sorted(F_LARGEST.values()) and values[-11] < 1.889
    assert (values > 1).sum() == 22
    assert f[0, 5] == f[1, 5] == f[3, 4] == 0
    assert not f[46:].any() and not f[:, 0].any()
    assert all(float(f"{v:.3e}") == v for v in values)


def test_collision_strengths(ups):
    assert len(ups) == K and all(len(row) == K for row in ups)
    filled = {(i, j) for i in range(K) for j in range(K) if ups[i][j].shape[1]}
    assert filled == {(i, j) for i in S for j in S if i < j} and len(filled) == 153
    assert all(ups[i][j].shape == (2, 8) and ups[i][j][0].tolist() == GRID for i, j in filled)
    zero = {p for p in filled if not ups[p[0]][p[1]][1].any()}
    assert zero == ZERO
    for (i, j), row in ROWS.items():
        assert ups[i][j][1].tolist() == row
    stored = {p: ups[p[0]][p[1]][1] for p in filled - ZERO}
    every = np.concatenate(list(stored.values()))
    assert (every > 0).all() and every.min() == 4.219e-05 and every.max() == 164.7
    assert [p for p, r in stored.items() if r.min() == every.min()] == [(2, 13)] and stored[(2, 13)][0] == 4.219e-05
    assert [p for p, r in stored.items() if r.max() == every.max()] == [(16, 18)] and stored[(16, 18)][1] == 164.7
    assert len({tuple(r) for r in stored.values()}) == 137
    for cell in ((1, 0), (0, 0), (19, 19), (0, 14), (13, 15), (14, 16), (0, 20), (19, 50), (50, 0)):
        assert ups[cell[0]][cell[1]].shape == (2, 0)


def test_cross_section_layout(sig):
    assert len(sig) == K
    assert [t.shape[1] for t in sig] == [n for n, _, _ in LAYOUT] and sum(n for n, _, _ in LAYOUT) == 29186
    assert [(t[0, 0], t[0, -1]) for t in sig] == [(a, b) for _, a, b in LAYOUT]
    assert all((t[1] > 0).all() for t in sig)
    assert len({t[0].tobytes() for t in sig}) == K
    for k, t in enumerate(sig):
        d = np.diff(t[0])
        assert (d >= 0).all()
        equal = np.flatnonzero(d == 0).tolist()
        if k < 24:
            assert not equal, k
            continue
        starts = equal[:2 * STEPS[k]:2]
        assert len(equal) == 2 * STEPS[k] + (k in TWICE), k
        for c in starts:  # (a, s) (a, s) (b, s) (b, s')
            assert t[0, c] == t[0, c + 1] < t[0, c + 2] == t[0, c + 3] and t[1, c] == t[1, c + 1] == t[1, c + 2]
        if k in TWICE:
            c = starts[-1] + 4
            assert equal[-1] == c and (t[:, c] == t[:, c + 1]).all()
    t24 = sig[24]
    assert np.flatnonzero(np.diff(t24[0]) == 0).tolist() == [269, 271]
    assert t24[:, 268:274].T.tolist() == [[3.694089e15, 2.067e-20], [3.694227e15, 1.87e-20], [3.694227e15, 1.87e-20],
                                         [3.69497e15, 1.87e-20], [3.69497e15, 6.062e-21], [3.695036e15, 1.943e-21]]


def test_cross_section_values(sig):
    ground = sig[0]
    assert ground[:, 0].tolist() == [3.275323e15, 3.849e-18] and ground[:, -1].tolist() == [6.022235e16, 5.562e-20]
    assert int(np.argmax(ground[1])) == 61 and ground[:, 61].tolist() == [3.973005e15, 4.152e-16]
    nu = np.concatenate([t[0] for t in sig])
    s = np.concatenate([t[1] for t in sig])
    assert (nu.min(), nu.max()) == (4.021235e13, 6.022235e16)
    assert (s.min(), s.max()) == (3.607e-29, 2.177e-14)
    where = [(k, c) for k, t in enumerate(sig) for c in range(t.shape[1]) if t[1, c] in (s.min(), s.max())]
    assert [(k, sig[k][0, c]) for k, c in where] == [(46, 7.469351e14), (50, 3.595347e15)]
    assert all(float(f"{x:.6e}") == x for x in nu) and all(float(f"{x:.3e}") == x for x in s)


def test_calls_share_nothing():
    a, b = o_i.f_vs_T_KK(), o_i.f_vs_T_KK()
    a[0].clear()
    assert len(b[0]) == K and not np.shares_memory(o_i.sigma_vs_nu_K()[0], o_i.sigma_vs_nu_K()[0])


def leaf(package, name):
    return getattr(getattr(quoral, package), name)


@pytest.fixture(scope="module")
def oxygen():
    """O I with O II as the stages of one element."""
    stages = (o_i, o_ii)
    return dict(E=[m.E_K() for m in stages], g=[m.g_K() for m in stages], f=[m.f_KK() for m in stages],
                ups=[m.f_vs_T_KK() for m in stages], sig=[m.sigma_vs_nu_K() for m in stages],
                I=np.array([m.I() for m in stages]))


@pytest.mark.parametrize("T", [1000.0, 4000.0, 10000.0, 30000.0, 200000.0])
def test_oxygen_through_every_kernel_gives_finite_rates(oxygen, T):
    # The flat steps of the cross sections (repeated frequencies) and the all-zero collision rows
    # once gave NaN; zero rows must give zero rates.
    spectrum = leaf("spectrum", "sun_dravel").F_lambda_vs_lambda()
    N_e = 1e10
    E, g = oxygen["E"], oxygen["g"]
    R_ik = leaf("transition", "photoionization").R_ZK(oxygen["sig"], spectrum, 0.0)
    A = leaf("transition", "spontaneous_emission").R_ZKK(oxygen["f"], g, E)
    P = leaf("transition", "photoexcitation_lorentz").R_ZKK(g, E, A, spectrum, 0.0)
    C = leaf("transition", "collisional_excitation").R_ZKK(T, N_e, g, E, oxygen["ups"])
    D = leaf("transition", "collisional_deexcitation").R_ZKK(T, C, g, E)
    rr = leaf("transition", "radiative_recombination").R_ZK(R_ik, T, oxygen["I"], g, E)
    tb = leaf("transition", "three_body_recombination").R_ZK(R_ik, T, oxygen["I"], g, E)
    # Collisional ionization out of each O I term: a Lotz-shaped cross section from the term's
    # threshold velocity, under a Maxwellian of the electrons.
    m_e, k_B = 9.1093837015e-28, 1.380649e-16
    v = np.linspace(1.0, 3e4, 400)                      # km s-1
    mb = 4 * np.pi * (v * 1e5) ** 2 * (m_e / (2 * np.pi * k_B * T)) ** 1.5 * np.exp(-m_e * (v * 1e5) ** 2 / (2 * k_B * T)) * 1e5
    binding = o_i.I() - E[0]
    v_th = np.sqrt(2 * binding * 1.602176634e-12 / m_e) / 1e5
    energy = 0.5 * m_e * (v * 1e5) ** 2 / 1.602176634e-12
    lotz = [np.vstack([v, 4.5e-14 * np.log(np.maximum(energy / b, 1.0)) / np.maximum(energy * b, 1e-30) + 1e-40])
            for b in binding]
    ci = leaf("transition", "collisional_ionization").R_ZK([lotz, [np.zeros((2, 0))]], np.vstack([v, mb]), [v_th, np.zeros(1)], N_e)
    for R in (A[0], P[0], C[0], D[0], R_ik[0], rr[0], tb[0], ci[0]):
        assert np.isfinite(R).all() and (R >= 0).all()
    zero = [(1, 3), (1, 5), (2, 4), (2, 8), (2, 18)]
    assert all(C[0][i, j] == 0 and D[0][j, i] == 0 for i, j in zero)
    assert C[0][0, 1] > 0 and R_ik[0][24] > 0 and R_ik[0][50] > 0
    # One implicit step over both stages keeps the total population.
    n = [np.full(K, 0.5 / K), np.array([0.5])]
    new = leaf("population", "balance_equation").n_t_plus_Delta_t_ZK(
        n, [C[0] + P[0], C[1]], [A[0] + D[0], D[1]], [R_ik[0] + ci[0], np.zeros(0)], [rr[0] + tb[0], np.zeros(0)], 1e-3)
    assert all(np.isfinite(x).all() for x in new)
    assert sum(x.sum() for x in new) == pytest.approx(1.0, rel=1e-12)


def test_ground_photoionization_rate_matches_verners_fit():
    # The ground table under the Sun at 1 au against the same spectrum through Verner et al.'s
    # (1996) fit of the O I ground state: within a factor 2.
    spectrum = leaf("spectrum", "sun_dravel").F_lambda_vs_lambda()
    pi = leaf("transition", "photoionization")
    E_th, E0, s0, ya, P, yw, y0, y1 = 13.62, 1.240, 1.745e3, 3.784, 17.64, 7.589e-2, 8.698, 1.271e-1
    E = np.geomspace(E_th, 538.0, 2000)
    x = E / E0 - y0
    y = np.sqrt(x ** 2 + y1 ** 2)
    sigma = s0 * ((x - 1) ** 2 + yw ** 2) * y ** (0.5 * P - 5.5) * (1 + np.sqrt(y / ya)) ** (-P) * 1e-18
    verner = pi.R_ik(np.vstack([E / 4.135667696e-15, sigma]), spectrum, 0.0)
    ours = pi.R_ik(o_i.sigma_vs_nu_K()[0], spectrum, 0.0)
    assert 0.5 < ours / verner < 2.0
