"""Fe II: every stated constraint of its module, table by table, and iron through the kernels."""
import re

import numpy as np
import pytest

import quoral

fe_ii = quoral.element.fe_ii
fe_iii = quoral.element.fe_iii
K = 89


def leaf(package, name):
    return getattr(getattr(quoral, package), name)


def ranges(text):
    out = []
    for piece in text.split(","):
        a, _, b = piece.strip().partition(" to ")
        out += range(int(a), int(b or a) + 1)
    return out


# ----------------------------------------------------------------------------------------------
# Module

def test_public_names_are_exactly_the_registered_ones_in_order():
    names = [name for name in vars(fe_ii) if not name.startswith("_")]
    assert names == ["Lambda_vs_T", "f_vs_T_KK", "E_K", "i", "Z", "M", "I", "A_H_sun", "f_KK",
                     "sigma_vs_nu_K", "n_K", "g_K", "STRUCTURE"]


@pytest.mark.parametrize("name,value", [("i", 1.0), ("Z", 26.0), ("M", 55.845), ("I", 16.1350762267808),
                                        ("A_H_sun", 3.01995e-05)])
def test_scalars(name, value):
    assert getattr(fe_ii, name)() == value and type(getattr(fe_ii, name)()) is float


def test_abundance_is_iron_s():
    assert fe_ii.A_H_sun() == fe_iii.A_H_sun()


@pytest.mark.parametrize("name,title", [
    ("E_K", "Fe II energies by "), ("f_KK", "Fe II oscillator strengths by "), ("n_K", "Fe II principal quantum numbers by "),
    ("g_K", "Fe II statistical weights by "), ("f_vs_T_KK", "Fe II effective collision strengths by "),
    ("Lambda_vs_T", "Fe II cooling efficiency by Gnat & Ferland (2012, ApJS 199, 20).\n\n"),
    ("sigma_vs_nu_K", "Fe II photoionization cross sections.\n\n"),
])
def test_docstring_titles(name, title):
    # The generated signature line first, then the title.
    signature, text = getattr(fe_ii, name).__doc__.split("\n", 1)
    assert signature.startswith(name + "() -> ") and text.lstrip("\n").startswith(title)


def test_one_first_source_across_the_docstrings():
    # The same first source in the module, E_K, g_K, n_K, f_KK and f_vs_T_KK; the cooling source
    # last in the module's list, after the IRON project and the NIST database.
    def first(name):
        doc = getattr(fe_ii, name).__doc__
        return re.search(r" by (.*?)(\.\n\n|, IRON project,\n)", doc).group(1)
    source = first("E_K")
    assert all(first(name) == source for name in ("g_K", "n_K", "f_KK", "f_vs_T_KK"))
    assert fe_ii.__doc__.startswith("Fe II data by " + source + ", ")
    assert fe_ii.__doc__.endswith(", IRON project, NIST ASD, Gnat & Ferland (2012, ApJS 199, 20).\n")
    assert fe_ii.__doc__.count(", ") >= 5


# ----------------------------------------------------------------------------------------------
# Terms

def test_structure_members():
    S = fe_ii.STRUCTURE
    assert len(S.__members__) == K
    assert S.LS_Ar_3d6_5D_4s_a6D.value == 0 and S.LS_Ar_3d6_5D_5s_e4D.value == 88
    assert S(34).name == "LS_Ar_3d5_6S_4s_4p_3Po_z8Po" and int(S.LS_Ar_3d5_4s2_4F) == 75
    assert (S.LS_Ar_3d7_a2D2 == 7) is False and S.LS_Ar_3d7_a2D2 == S(7)
    assert S(0) != fe_iii.STRUCTURE.LS_Ar_3d6_5D
    with pytest.raises(TypeError):
        S.LS_Ar_3d7_a2D2 < S(8)
    assert not any(hasattr(fe_ii, name) for name in S.__members__)


def test_member_names_follow_the_stated_scheme():
    names = list(fe_ii.STRUCTURE.__members__)
    # Irregular names: the 3d7 2D terms carry their digit after the term, two 3d5 4s2 terms no letter.
    assert (names[7], names[31], names[75], names[81]) == (
        "LS_Ar_3d7_a2D2", "LS_Ar_3d7_d2D1", "LS_Ar_3d5_4s2_4F", "LS_Ar_3d5_4s2_2H")
    longest = max(map(len, names))
    assert longest == 27 and [k for k, n in enumerate(names) if len(n) == longest] == [34, 47, 64, 87]
    configurations = {"3d7": 8, "3d5_4s2": 6, "4s": 22, "4p": 46, "5s": 3, "4s_4p": 4}
    def configuration(name):
        if "_4s_4p_" in name:
            return "4s_4p"
        if name.startswith("LS_Ar_3d7_"):
            return "3d7"
        if name.startswith("LS_Ar_3d5_4s2_"):
            return "3d5_4s2"
        return name.split("_")[4]
    counts = {}
    for name in names:
        counts[configuration(name)] = counts.get(configuration(name), 0) + 1
    assert counts == configurations
    odd = [k for k, n in enumerate(names) if n.endswith("o")]
    assert odd == ranges("24 to 28, 30, 34, 40, 42 to 74, 76 to 80, 82, 85 to 87")
    assert all(("_4p_" in n) == n.endswith("o") for n in names)
    # Lettered odd terms use z, y, x, w, v; even ones a to e.
    for n in names:
        label = n.rsplit("_", 1)[1]
        if label[0].islower():
            assert label[0] in ("zyxwv" if n.endswith("o") else "abcde")


def test_energies():
    E = fe_ii.E_K()
    assert E.shape == (K,) and E[0] == 0.0 and E[88] == 9.843762091664924
    assert (np.diff(E) > 0).all() and (E < fe_ii.I()).all()
    assert (E[42], E[43]) == (7.488847990953922, 7.488969993150158)
    assert int(np.argmin(np.diff(E))) == 42 and np.diff(E).min() == pytest.approx(0.000122, abs=5e-7)
    assert (E[1], E[24], E[47]) == (0.24799283037098357, 4.747789494955757, 7.646198152323132)


def test_weights_are_the_whole_terms():
    g = fe_ii.g_K()
    assert g.sum() == 1740 and g.min() == 2 and g.max() == 52 and (g % 2 == 0).all()
    assert (g[0], g[45], g[22], g[59]) == (30, 52, 2, 2)
    for k, name in enumerate(fe_ii.STRUCTURE.__members__):
        term = re.match(r"[a-z]?(\d)([SPDFGHIK])", name.rsplit("_", 1)[1])
        assert g[k] == int(term.group(1)) * (2 * "SPDFGHIK".index(term.group(2)) + 1), name


def test_principal_quantum_numbers():
    n = fe_ii.n_K()
    assert [k for k in range(K) if n[k] == 3] == [1, 3, 4, 5, 6, 7, 18, 31]
    assert [k for k in range(K) if n[k] == 5] == [83, 88]
    assert n[84] == 4 and (np.isin(n, [3, 4, 5])).all() and (n == 4).sum() == 79


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

ROWS = (
    "0: 30, 46 to 48, 87; 1: 25, 26, 43, 44, 46, 48 to 54, 56 to 58, 60, 62, 63, 68, 70, 71, 73; "
    "2: 24, 42, 46, 48, 53, 54, 58, 62, 64, 68, 70, 71; 3: 27, 43, 53, 55, 59, 60, 62, 70 to 74, "
    "78, 80, 82, 85, 86; 4: 43, 51, 52, 60, 71, 77 to 79, 82, 85; 5: 28, 30, 42, 43, 46 to 48, "
    "50, 52 to 55, 58 to 60, 62, 65, 68, 71, 72, 74, 78 to 80, 82, 85, 86; 6: 43 to 45, 48, 49, "
    "51 to 54, 56 to 58, 61, 63, 65 to 67, 69 to 71, 73, 76, 77, 79; 7: 40, 42, 43, 46, 48 to 50, "
    "52 to 56, 58 to 60, 62, 65, 66, 68, 70 to 74, 78 to 80, 82, 85, 86; 8: 27, 28, 30, 40, 42 to "
    "44, 46 to 50, 52 to 55, 59, 60, 62, 65, 68, 70, 71, 74, 78 to 80, 85, 86; 9: 43 to 46, 48 to "
    "51, 53, 54, 56 to 58, 60, 61, 63; 10: 27, 28, 43 to 58, 60 to 63, 65, 68, 70, 71, 73, 74; "
    "11: 24, 26, 28, 47, 64, 87; 12: 27, 43 to 46, 48 to 54, 56 to 58, 60 to 63, 65, 66, 68 to "
    "73, 76; 13: 40, 42, 43, 46 to 48, 50, 52, 55, 58 to 60, 62, 65, 68, 71, 74, 78, 80, 86; 14: "
    "43 to 45, 48, 49, 51 to 54, 56 to 58, 60, 61, 63, 65, 66, 69, 70, 73, 76, 77; 15: 42 to 46, "
    "48 to 50, 52 to 58, 60 to 62, 65, 66, 69 to 73, 78, 79, 82, 85; 16: 44, 45, 48, 49, 52 to "
    "54, 56 to 58, 60, 61, 63, 65, 66, 69 to 73, 76 to 79, 82, 85; 17: 28, 30, 42, 44 to 46, 48 "
    "to 50, 52 to 54, 58, 60, 62, 64 to 66, 68, 70 to 74, 78 to 80; 18: 43 to 46, 48 to 50, 52 to "
    "54, 56 to 58, 60, 62, 63, 65, 66, 69 to 73, 76, 78, 79, 82, 85; 19: 51, 56 to 58, 63, 67, "
    "69, 73, 76, 77; 20: 44, 45, 48, 49, 52 to 54, 56 to 58, 60, 61, 63, 65, 66, 69 to 73, 76, "
    "77, 79, 82, 85; 21: 43, 46, 50, 53 to 55, 62, 65, 66, 68, 70 to 74, 78 to 80, 82, 85, 86; "
    "22: 42, 50, 55, 59, 68, 71, 74, 78, 80, 85, 86; 23: 53 to 55, 59, 62, 65, 66, 68, 70 to 74, "
    "78 to 80, 82, 85, 86; 24: 83, 88; 25: 83, 88; 26: 83, 88; 27: 35, 41, 75, 83, 88; 28: 41, "
    "75, 83, 88; 29: 43, 46, 49, 50, 54, 56, 62, 65, 66, 72, 73, 78, 79, 82, 85, 86; 30: 38, 41, "
    "83, 88; 31: 55, 60, 62, 65, 66, 70 to 74, 78, 79, 82, 85, 86; 32: 40, 42, 50, 52, 68, 70, "
    "71, 73, 74; 33: 43, 44, 48, 52 to 54, 57, 58, 60, 70, 71; 35: 43 to 45, 48, 53, 54, 57, 58, "
    "60, 70, 71; 36: 55, 59, 62, 68, 71, 74, 78, 80, 85, 86; 37: 49, 53, 54, 60, 62, 65, 66, 78, "
    "82, 85; 38: 40, 42, 52, 64, 68, 71; 39: 57, 65, 69, 73, 76, 77, 79, 82; 41: 58, 60, 64, 68, "
    "70, 71; 42: 88; 43: 75; 46: 75, 88; 47: 83; 48: 75, 88; 49: 81, 84; 50: 88; 52: 88; 54: 81, "
    "84, 88; 56: 81, 84; 57: 81; 58: 75, 88; 60: 75, 88; 62: 88; 63: 84; 64: 88; 66: 81, 84; 68: "
    "88; 69: 81; 71: 88; 73: 84; 76: 84; 83: 87"
)
LISTED = {int(row): ranges(cols) for row, cols in (piece.split(": ") for piece in "".join(ROWS).split("; "))}
F = fe_ii.f_KK()


def test_oscillator_strengths_stand_exactly_where_listed():
    assert F.shape == (K, K) and np.count_nonzero(F) == 645
    assert {i: list(np.nonzero(F[i])[0]) for i in range(K) if F[i].any()} == LISTED
    assert not np.tril(F).any() and not F[:, :24].any() and not F[34].any() and not F[:, 34].any()
    empty = ranges("34, 40, 44, 45, 51, 53, 55, 59, 61, 65, 67, 70, 72, 74, 75, 77 to 82, 84 to 88")
    assert not F[empty].any()
    assert sorted({int(j) for j in np.nonzero(F.any(axis=0))[0]}) == ranges("24 to 28, 30, 35, 38, 40 to 88")


def test_every_line_changes_parity_and_rises():
    E, names = fe_ii.E_K(), list(fe_ii.STRUCTURE.__members__)
    multiplicity = [int(re.search(r"(\d)[SPDFGHIK]o?\d?$", n).group(1)) for n in names]
    pairs = list(zip(*np.nonzero(F)))
    assert all(E[i] < E[j] and names[i].endswith("o") != names[j].endswith("o") for i, j in pairs)
    same = sum(multiplicity[i] == multiplicity[j] for i, j in pairs)
    assert (same, len(pairs) - same) == (410, 235)
    up = [(i, j) for i, j in pairs if not names[i].endswith("o")]
    assert len(up) == 595 and sorted({j for i, j in pairs if names[i].endswith("o")}) == [35, 38, 41, 75, 81, 83, 84, 88]


@pytest.mark.parametrize("i,j,f", [
    (0, 30, 0.0001915), (0, 46, 0.0001445), (0, 47, 0.0635), (0, 48, 0.0001164), (0, 87, 0.0198),
    (11, 24, 0.0001035), (11, 26, 0.02187), (11, 28, 0.0002195), (11, 47, 0.006169), (11, 64, 0.0008224),
    (11, 87, 1.885), (24, 83, 0.1532), (25, 83, 0.1681), (26, 83, 0.1649), (27, 88, 0.1648), (28, 88, 0.1805),
    (30, 88, 0.1619), (22, 80, 0.4511), (8, 50, 0.4238), (83, 87, 0.0006261), (6, 70, 0.0001011),
    (0, 24, 0.0), (0, 25, 0.0), (0, 26, 0.0),
])
def test_stated_oscillator_strengths(i, j, f):
    assert F[i, j] == f


def test_oscillator_strength_values():
    v = F[F != 0]
    order = sorted(zip(*np.nonzero(F)), key=lambda p: -F[p])
    assert [tuple(map(int, p)) for p in order[:3]] == [(11, 87), (22, 80), (8, 50)] and F[order[3]] < 0.4238
    assert v.min() == 0.0001011 and (v == v.min()).sum() == 1 and (v >= 0.0001).all()
    assert np.histogram(v, [0, 0.001, 0.01, 0.1, 1, 10])[0].tolist() == [281, 200, 118, 45, 1]
    assert all(float(f"{x:.3e}") == x for x in v)


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

GRID_1 = [1000, 2000, 3000, 5000, 7000, 9000, 10000, 12000, 15000, 17000, 20000]
GRID_2 = [1000, 3000, 5000, 7000, 10000, 12000, 15000, 17000, 20000, 25000, 35000]
SEXTETS, DOUBLETS = [0, 11, 24, 25, 26], ranges("4 to 7, 13 to 16")
FIRST = ranges("0 to 17, 24 to 28")
QUARTETS = [30, 32, 33, 40, 42, 43, 44, 45, 48, 50, 52, 53, 58, 60, 61, 68, 70, 71]
INITIAL = [0, 1, 2, 3, 8, 9, 10, 12, 17, 24, 25, 26, 27, 28]
UPS = fe_ii.f_vs_T_KK()


def expected_cells():
    first = {(i, j) for i in FIRST for j in FIRST if i < j and not (
        (i in SEXTETS and j in DOUBLETS) or (j in SEXTETS and i in DOUBLETS))}
    second = {(i, j) for j in QUARTETS for i in QUARTETS + INITIAL if i < j}
    return first, second


def test_collision_cells_stand_exactly_where_stated():
    first, second = expected_cells()
    assert (len(first), len(second)) == (213, 405)
    filled = {(i, j) for i in range(K) for j in range(K) if UPS[i][j].shape[1]}
    assert filled == first | second
    assert len(UPS) == K and all(len(row) == K for row in UPS)
    assert all(UPS[i][j].shape == ((2, 11) if (i, j) in filled else (2, 0)) for i in range(K) for j in range(K))
    for i, j in first:
        assert UPS[i][j][0].tolist() == GRID_1
    for i, j in second:
        assert UPS[i][j][0].tolist() == GRID_2
    used = sorted({k for p in filled for k in p})
    assert used == ranges("0 to 17, 24 to 28, 30, 32, 33, 40, 42 to 45, 48, 50, 52, 53, 58, 60, 61, 68, 70, 71")
    for i, j in [(0, 29), (29, 30), (0, 4), (11, 13), (11, 30), (0, 72)]:
        assert UPS[i][j].shape == (2, 0)


@pytest.mark.parametrize("i,j,row", [
    (0, 1, [1.79, 1.75, 1.73, 1.68, 1.64, 1.62, 1.61, 1.6, 1.59, 1.59, 1.57]),
    (0, 2, [10.4, 9.57, 8.78, 7.68, 7.0, 6.59, 6.45, 6.23, 5.98, 5.84, 5.66]),
    (11, 26, [125, 127, 130, 134, 138, 142, 144, 148, 152, 155, 158]),
    (17, 27, [0.285, 0.262, 0.285, 0.486, 0.903, 1.53, 1.92, 2.83, 4.41, 5.55, 7.23]),
    (27, 28, [6.72, 6.76, 6.78, 6.82, 6.85, 6.87, 6.87, 6.87, 6.87, 6.86, 6.82]),
    (0, 30, [0.655, 0.661, 0.658, 0.653, 0.648, 0.644, 0.638, 0.634, 0.628, 0.618, 0.608]),
    (9, 45, [17.3, 28.0, 30.8, 32.3, 33.9, 34.8, 35.9, 36.6, 37.6, 39.1, 40.5]),
    (70, 71, [9.19, 9.06, 9.05, 9.04, 9.0, 8.97, 8.92, 8.89, 8.84, 8.78, 8.73]),
])
def test_stated_collision_strengths(i, j, row):
    assert UPS[i][j][1].tolist() == row


def test_collision_strength_values():
    first, second = expected_cells()
    values = np.concatenate([UPS[i][j][1] for i, j in first | second])
    assert (values > 0).all() and np.isfinite(values).all()
    assert all(float(f"{x:.2e}") == x for x in values)
    assert values.min() == 2.26e-05 and values.max() == 158
    where = {(i, j, c) for i, j in first | second for c in range(11) if UPS[i][j][1, c] in (values.min(), values.max())}
    assert where == {(9, 11, 0), (11, 26, 10)}


# ----------------------------------------------------------------------------------------------
# Cooling efficiency and cross sections

def test_cooling_efficiency_course():
    T, L = fe_ii.Lambda_vs_T()
    assert (T[0], T[122], T[123], T[138], T[188]) == (1e4, 5e6, 5.01e6, 1e7, 1e8)
    assert (L[0], L[188], L.max()) == (1.22e-19, 1.33e-18, 4.72e-18)
    assert np.nonzero(L == L.max())[0].tolist() == [64, 65, 66, 67, 68]
    d = np.diff(L)
    assert ((d > 0).sum(), (d < 0).sum(), (d == 0).sum()) == (64, 118, 6)
    assert np.nonzero(d == 0)[0].tolist() == [64, 65, 66, 67, 69, 122]
    assert (L[69], L[122]) == (4.71e-18, 3.5e-18)


def test_no_cross_sections_one_empty_table():
    tables = fe_ii.sigma_vs_nu_K()
    assert len(tables) == 1 and tables[0].shape == (2, 0)


# ----------------------------------------------------------------------------------------------
# Iron through the kernels

def iron_stages():
    """Fe I, Fe II and Fe III."""
    return [quoral.element.fe_i, fe_ii, fe_iii]


def photoionization_rates(stages, spectrum):
    """Per stage, the rate out of each term; Fe II offers no cross sections (one empty table for
    89 terms), so its 89 rates are the caller's zeros. The highest stage has none."""
    pi = leaf("transition", "photoionization")
    out = []
    for m in stages[:-1]:
        if m is fe_ii:
            out.append(np.zeros(fe_ii.E_K().size))
        else:
            out.append(pi.R_K(m.sigma_vs_nu_K(), spectrum, 0.0))
    return out + [np.zeros(0)]


@pytest.mark.parametrize("T", [5000.0, 10000.0, 30000.0])
def test_iron_through_every_kernel_and_one_balance_step(T):
    stages = iron_stages()
    spectrum = leaf("spectrum", "sun_dravel").F_lambda_vs_lambda()
    N_e = 1e10
    E, g = [m.E_K() for m in stages], [m.g_K() for m in stages]
    I = np.array([m.I() for m in stages])
    R_ik = photoionization_rates(stages, spectrum)
    assert len(R_ik[stages.index(fe_ii)]) == K
    A = leaf("transition", "spontaneous_emission").R_ZKK([m.f_KK() for m in stages], g, E)
    P = leaf("transition", "photoexcitation_lorentz").R_ZKK(g, E, A, spectrum, 0.0)
    C = leaf("transition", "collisional_excitation").R_ZKK(T, N_e, g, E, [m.f_vs_T_KK() for m in stages])
    D = leaf("transition", "collisional_deexcitation").R_ZKK(T, C, g, E)
    rr = leaf("transition", "radiative_recombination").R_ZK(R_ik, T, I, g, E)
    tb = leaf("transition", "three_body_recombination").R_ZK(R_ik, T, I, g, E)
    # Collisional ionization out of every term but the highest stage's: a Lotz-shaped cross
    # section from each term's threshold under the electrons' Maxwellian, so that the stages meet.
    m_e, k_B, eV = 9.1093837015e-28, 1.380649e-16, 1.602176634e-12
    v = np.linspace(1.0, 3e4, 400)
    mb = 4 * np.pi * (v * 1e5) ** 2 * (m_e / (2 * np.pi * k_B * T)) ** 1.5 * np.exp(-m_e * (v * 1e5) ** 2 / (2 * k_B * T)) * 1e5
    energy = 0.5 * m_e * (v * 1e5) ** 2 / eV
    sigma, v_th = [], []
    for m, e in zip(stages[:-1], E[:-1]):
        binding = m.I() - e
        sigma.append([np.vstack([v, 4.5e-14 * np.log(np.maximum(energy / b, 1.0)) / (energy * b) + 1e-40]) for b in binding])
        v_th.append(np.sqrt(2 * binding * eV / m_e) / 1e5)
    ci = leaf("transition", "collisional_ionization").R_ZK(sigma + [[np.zeros((2, 0))]], np.vstack([v, mb]),
                                                           v_th + [np.zeros(1)], N_e)
    for s in range(len(stages)):
        for R in (A[s], P[s], C[s], D[s], rr[s], tb[s], ci[s], R_ik[s]):
            assert np.isfinite(R).all() and (R >= 0).all()
    # Fe I: photoionization out of the terms with a table only; its zero collision cells give zero rates.
    fe_i = stages[0]
    has_table = np.array([t.shape[1] > 0 for t in fe_i.sigma_vs_nu_K()])
    assert (R_ik[0][has_table] > 0).all() and not R_ik[0][~has_table].any()
    ups = fe_i.f_vs_T_KK()
    zero = [(i, j) for i in range(46) for j in range(i + 1, 46) if ups[i][j].shape[1] and not ups[i][j][1].any()]
    assert len(zero) == 213 and all(C[0][i, j] == 0 and D[0][j, i] == 0 for i, j in zero)
    assert C[0][0, 1] > 0 and D[0][1, 0] > 0 and (rr[0] > 0).any()
    z = stages.index(fe_ii)
    assert A[z][88, 24] > 0 and C[z][0, 1] > 0 and D[z][1, 0] > 0 and ci[z][0] > 0
    assert (rr[z] == 0).all() and (tb[z] == 0).all()   # no photoionization, no recombination by Milne
    n = [np.full(m.E_K().size, 1.0 / len(stages) / m.E_K().size) for m in stages]
    new = leaf("population", "balance_equation").n_t_plus_Delta_t_ZK(
        n, [c + p for c, p in zip(C, P)], [a + d for a, d in zip(A, D)],
        [r + c for r, c in zip(R_ik, ci)], [a + b for a, b in zip(rr, tb)], 1e-3)
    assert [x.shape for x in new] == [x.shape for x in n]
    assert all(np.isfinite(x).all() for x in new)
    assert sum(x.sum() for x in new) == pytest.approx(1.0, rel=1e-12)
    assert new[z + 1].sum() > n[z + 1].sum()     # Fe II ionizes into Fe III


def test_balance_step_refuses_fe_ii_s_one_cross_section_list_as_rates():
    # Fe II's single empty table gives one rate, not 89: a stage list of mismatched lengths was
    # read out of bounds; it must be refused with a ValueError naming the argument.
    stages = [fe_ii, fe_iii]
    spectrum = leaf("spectrum", "sun_dravel").F_lambda_vs_lambda()
    one = leaf("transition", "photoionization").R_K(fe_ii.sigma_vs_nu_K(), spectrum, 0.0)
    assert one.shape == (1,)
    zeros = [np.zeros((m.E_K().size,) * 2) for m in stages]
    n = [np.full(K, 0.5 / K), np.array([0.5])]
    with pytest.raises(ValueError, match=r"^R_ik_ZK\[0\] "):
        leaf("population", "balance_equation").n_t_plus_Delta_t_ZK(n, zeros, zeros, [one, np.zeros(0)],
                                                                    [np.zeros(K), np.zeros(0)], 1.0)
