"""quoral.element.n_i: every stated property of the N I tables, checked from the values the module
returns (the expected values are written out here, independently of the generator)."""
import numpy as np
import pytest

from quoral.element import n_i

K = 59
I = 14.534134552992018

# Members whose names end in a full term but carry more than its weight (2S+1)(2L+1).
HEAVIER = {15: 60, 26: 90, 30: 38, 34: 52, 35: 218, 37: 42, 39: 270, 41: 46, 44: 330, 48: 548, 51: 374,
           53: 86, 55: 114, 57: 212}
IRREGULAR = {27: "LS_He_2s2_2p2_3P_4f_D", 36: "LS_He_2s2_2p2_3P2_5f", 40: "LS_He_2s2_2p2_3Po_6f"}
SHORT = {38: "_k2o", 42: "_k1e", 43: "_k3o", 45: "_k4o", 46: "_k5o", 47: "_k6o", 49: "_k7o", 50: "_k8o",
         52: "_k9o", 54: "_k10o", 56: "_k11o", 58: "_k12o"}
# n_K in steps: (first term, last term, n).
N_STEPS = [(0, 5, 1), (6, 16, 2), (17, 26, 3), (27, 34, 4), (35, 40, 5), (41, 44, 6), (45, 48, 7), (49, 51, 8),
           (52, 54, 9), (55, 55, 10), (56, 56, 11), (57, 57, 12), (58, 58, 13)]
L_LETTERS = "SPDFGHIK"


def term_weight(name):
    """(2S + 1)(2L + 1) of the term that ends a regular member name."""
    term = name.rsplit("_", 1)[1].rstrip("o")
    return int(term[0]) * (2 * L_LETTERS.index(term[1]) + 1)


def test_levels_rise_below_the_ionization_energy():
    E = n_i.E_K()
    assert E.shape == (K,) and not E.flags.writeable
    assert E[0] == 0.0 and E[-1] == 14.4543854678428 and E[-1] < I
    assert np.all(np.diff(E) > 0)
    assert np.argmin(np.diff(E)) == 35   # terms 35 and 36 are the closest neighbours


def test_weights_follow_the_names_except_the_stated_ones():
    g = n_i.g_K()
    names = list(n_i.STRUCTURE.__members__)
    assert np.all(g % 2 == 0) and g.min() == 2.0 and g.max() == 548.0
    assert np.flatnonzero(g == 2.0).tolist() == [6, 18, 29] and g.argmax() == 48
    for k, name in enumerate(names):
        if k in SHORT or k in IRREGULAR:
            continue
        assert g[k] == HEAVIER.get(k, term_weight(name)), name
        assert k not in HEAVIER or g[k] > term_weight(name)
    assert g[46] == 8.0 and g[52] == 450.0 and min(g[k] for k in SHORT) == 8.0 and max(g[k] for k in SHORT) == 450.0


def test_principal_quantum_numbers_rise_in_the_stated_steps():
    n = n_i.n_K()
    expected = np.zeros(K)
    for first, last, value in N_STEPS:
        expected[first:last + 1] = value
    assert n.tolist() == expected.tolist()
    assert (n[3], n[13], n[51]) == (1.0, 2.0, 8.0)   # not the shell of the outer electron


def test_structure_members():
    S = n_i.STRUCTURE
    names = list(S.__members__)
    assert len(names) == K and [S.__members__[name].value for name in names] == list(range(K))
    assert (S.LS_He_2s2_2p3_4So.value, S._k2o.value, int(S._k1e), S._k12o.value) == (0, 38, 42, 58)
    assert all(names[k] == name for k, name in {**IRREGULAR, **SHORT}.items())
    assert not any(hasattr(n_i, name) for name in names)
    # The numbers of the "o" members rise with their energies; _k1e lies between _k2o and _k3o.
    E = n_i.E_K()
    odd = sorted((int(name[2:-1]), k) for k, name in SHORT.items() if name.endswith("o"))
    assert [k for _, k in odd] == sorted(k for _, k in odd)
    assert E[S._k2o.value] < E[S._k1e.value] < E[S._k3o.value]


def test_scalars_and_cooling():
    assert (n_i.i(), n_i.Z(), n_i.M(), n_i.I(), n_i.A_H_sun()) == (0.0, 7.0, 14.0, I, 7.24436e-05)
    L = n_i.Lambda_vs_T()
    assert L.shape == (2, 189) and L.flags.writeable
    row = L[1]
    assert (row[0], row[121], row[188], row[46], row[91], row[138]) == (2.88e-21, 3.63e-18, 3.51e-18, 4.42e-19, 2.68e-18, 3.55e-18)
    assert np.all(np.diff(row[:130]) >= 0) and np.flatnonzero(row == row.max()).tolist() == list(range(121, 130))
    assert np.all(np.diff(row[129:164]) <= 0) and np.all(row[163:173] == 3.32e-18)
    L[1, 0] = 0.0
    assert n_i.Lambda_vs_T()[1, 0] == 2.88e-21


def test_docstrings_frame_their_citations():
    assert n_i.__doc__.startswith("N I data by ") and n_i.__doc__.endswith(".\n")
    assert "N I energies by " in n_i.E_K.__doc__
    assert "N I principal quantum numbers by " in n_i.n_K.__doc__
    assert "N I statistical weights by " in n_i.g_K.__doc__
    assert "N I cooling efficiency by Gnat & Ferland (2012)" in n_i.Lambda_vs_T.__doc__


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

# Filled pairs: lower terms | upper terms (a-b inclusive).
F_PAIRS = """
    0 | 3-5 13-17 24-26 34 35 39 44 48 51 53 55 57
    1 2 | 3-5 12-17 24-26 34 35 39 44 48 51 53 55 57
    3 | 6-11 19-23 27 30 31 36-38 40 41 43 45-47 49 50 52 54 56 58
    4 | 6-11 18-23 27 29-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    5 | 7-11 18-23 27 29-31 33 36-38 40 41 43 45-47 49 50 52 54 56 58
    6-9 | 13-17 24-26 34 35 39 44 48 51 53 55 57
    10 11 | 12-17 24-26 34 35 39 44 48 51 53 55 57
    12 | 18-23 27-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    13 | 18-23 27 30-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    14 | 18-23 27-30 32 33 36-38 40 41 43 45-47 49 50 52 54 56 58
    15 | 18-23 27-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    16 | 18-23 27 28 30-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    17 | 18-23 27-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    18-23 | 24-26 34 35 39 44 48 51 53 55 57
    24 | 27-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    25 | 28-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    26 | 29-33 36-38 40 41 43 45-47 49 50 52 54 56 58
    27 | 34 35 39 42 44 48 51 53 55 57
    28 | 34 35 39 44 48 53 55 57
    29-31 | 34 35 39 44 48 51 53 55 57
    32 | 34 35 39 42 44 48 51 53 55 57
    33 | 34 35 39 44 48 51 53 55 57
    34 35 | 37 38 40 41 43 45-47 49 50 52 54 56 58
    36 | 39 42 44 48 51 53 55 57
    37 | 39 44 48 51 53 55 57
    38 | 39 42 44 48 51 53 55 57
    39 | 43 45-47 49 50 52 54 56 58
    40 | 42 44 48 51 53 55 57
    41 | 44 48 51 53 55 57
    42 | 47 49 50 52 54 56
    43 | 48 51 53 55 57
    44 | 49 50 52 54 56 58
    45 | 48 51 53 55 57
    46 47 | 51 53 55 57
    48 | 52 54 56 58
    49 | 53 55 57
    50 | 55 57
    51 | 56 58
    52 | 55 57
    53 | 56 58
    54 | 57
    55 | 58
"""
ROW_0 = {3: 0.369, 4: 2.46e-05, 5: 0.263, 13: 0.0267, 14: 6.35e-05, 15: 0.124, 16: 0.00803, 17: 0.000305, 24: 0.011, 25: 0.0002, 26: 0.0665, 34: 0.00723, 35: 0.0355, 39: 0.026, 44: 0.0171, 48: 0.012, 51: 0.00102, 53: 0.00783, 55: 0.00695, 57: 0.0114}
TEN_LARGEST = {(52, 57): 2.49, (31, 35): 2.3, (42, 47): 2.12, (22, 26): 1.91, (24, 30): 1.81, (37, 39): 1.63, (32, 35): 1.62, (54, 57): 1.54, (44, 49): 1.42, (29, 34): 1.37}


def ranges(tokens):
    out = []
    for token in tokens:
        a, _, b = token.partition("-")
        out += list(range(int(a), int(b or a) + 1))
    return out


def filled_pairs():
    out = set()
    for line in F_PAIRS.strip().splitlines():
        lower, upper = line.split("|")
        out |= {(i, j) for i in ranges(lower.split()) for j in ranges(upper.split())}
    return out


def test_oscillator_strengths_fill_the_stated_pairs():
    f = n_i.f_KK()
    assert f.shape == (K, K) and not f.flags.writeable
    assert set(zip(*map(list, np.nonzero(f)))) == filled_pairs()
    assert np.count_nonzero(f) == 743 and not np.tril(f).any()
    assert not f[56:].any() and not f[:, :3].any()
    assert all(f[k].any() or f[:, k].any() for k in range(K))
    assert np.array_equal(np.nonzero(f[6:10])[1].reshape(4, 17), np.tile(np.nonzero(f[6])[0], (4, 1)))


def test_oscillator_strength_values():
    f = n_i.f_KK()
    values = f[f > 0]
    assert {j: f[0, j] for j in np.flatnonzero(f[0])} == ROW_0
    assert (f[1, 3], f[1, 4], f[1, 12]) == (8.05e-06, 0.0994, 0.102)
    top = sorted(((f[i, j], (i, j)) for i, j in filled_pairs()), reverse=True)[:10]
    assert {p: v for v, p in top} == TEN_LARGEST
    assert (values > 1).sum() == 21
    assert values.min() == 1.22e-06 and np.argwhere(f == values.min()).tolist() == [[3, 36]]
    assert values.max() == 2.49 and np.argwhere(f == values.max()).tolist() == [[52, 57]]
    assert all(float(f"{v:.2e}") == v for v in values)   # three significant digits
    for i, j in [(0, 1), (1, 2), (0, 6), (3, 4)]:
        assert f[i, j] == 0.0


def test_oscillator_strengths_take_nist_where_it_lists_the_multiplet():
    # The 4P -> 4D multiplet 3s -> 3p at 8680-8730 A: NIST's g-weighted sum over its lines, 0.478.
    assert n_i.f_KK()[3, 7] == 0.478
