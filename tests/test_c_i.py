"""quoral.element.c_i: every stated property of the C I tables, checked from the values the
module returns (the expected values are written out here, independently of the generator)."""
import re

import numpy as np
import pytest

from quoral.element import c_i

K = 158

NAMES = """
    LS_He_2s2_2p2_3P0 LS_He_2s2_2p2_3P1 LS_He_2s2_2p2_3P2 LS_He_2s2_2p2_1D2 LS_He_2s2_2p2_1S0
    LS_He_2s_2p3_5So2 LS_He_2s2_2p_3s_3Po0 LS_He_2s2_2p_3s_3Po1 LS_He_2s2_2p_3s_3Po2
    LS_He_2s2_2p_3s_1Po1 LS_He_2s_2p3_3Do LS_He_2s2_2p_3p_1P1 LS_He_2s2_2p_3p_3D1
    LS_He_2s2_2p_3p_3D2 LS_He_2s2_2p_3p_3D3 LS_He_2s2_2p_3p_3S1 LS_He_2s2_2p_3p_3P0
    LS_He_2s2_2p_3p_3P1 LS_He_2s2_2p_3p_3P2 LS_He_2s2_2p_3p_1D2 LS_He_2s2_2p_3p_1S0
    LS_He_2s_2p3_3Po LS_He_2s2_2p_3d_1Do2 LS_He_2s2_2p_4s_3Po0 LS_He_2s2_2p_4s_3Po1
    LS_He_2s2_2p_4s_3Po2 LS_He_2s2_2p_3d_3Fo2 LS_He_2s2_2p_3d_3Fo3 LS_He_2s2_2p_3d_3Fo4
    LS_He_2s2_2p_3d_3Do1 LS_He_2s2_2p_3d_3Do2 LS_He_2s2_2p_3d_3Do3 LS_He_2s2_2p_4s_1Po1
    LS_He_2s2_2p_3d_1Fo3 LS_He_2s2_2p_3d_1Po1 LS_He_2s2_2p_3d_3Po2 LS_He_2s2_2p_3d_3Po1
    LS_He_2s2_2p_3d_3Po0 LS_He_2s2_2p_4p_1P1 LS_He_2s2_2p_4p_3D1 LS_He_2s2_2p_4p_3D2
    LS_He_2s2_2p_4p_3D3 LS_He_2s2_2p_4p_3S1 LS_He_2s2_2p_4p_3P0 LS_He_2s2_2p_4p_3P1
    LS_He_2s2_2p_4p_3P2 LS_He_2s2_2p_4p_1D2 LS_He_2s2_2p_4p_1S0 LS_He_2s2_2p_4d_1Do2
    LS_He_2s2_2p_5s_3Po0 LS_He_2s2_2p_5s_3Po2 LS_He_2s2_2p_5s_3Po1 LS_He_2s2_2p_4d_3Fo3
    LS_He_2s2_2p_4d_3Fo2 LS_He_2s2_2p_4d_3Fo4 LS_He_2s2_2p_4d_3Do1 LS_He_2s2_2p_4d_3Do2
    LS_He_2s2_2p_4d_3Do3 LS_He_2s2_2p_5s_1Po1 _10f57 LS_He_2s2_2p_4d_1Fo3 _3f579
    LS_He_2s2_2p_4d_1Po1 _3124f3 LS_He_2s2_2p_4d_3Po2 LS_He_2s2_2p_4d_3Po1 LS_He_2s2_2p_4d_3Po0
    LS_He_2s2_2p_5p_1P1 LS_He_2s2_2p_5p_3D1 LS_He_2s2_2p_5p_3D2 LS_He_2s2_2p_5p_3S1
    LS_He_2s2_2p_5p_3D3 LS_He_2s2_2p_5p_3P LS_He_2s2_2p_5p_1D2 LS_He_2s2_2p_5p_1S0
    LS_He_2s2_2p_5d_1Do2 LS_He_2s2_2p_5d_3Fo2 LS_He_2s2_2p_6s_3Po0 LS_He_2s2_2p_5d_3Fo3
    LS_He_2s2_2p_6s_3Po1 LS_He_2s2_2p_5d_3Do1 LS_He_2s2_2p_5d_3Fo4 LS_He_2s2_2p_6s_3Po2
    LS_He_2s2_2p_5d_3Do2 LS_He_2s2_2p_5d_3Do3 LS_He_2s2_2p_6s_1Po1 _335f7 LS_He_2s2_2p_5d_1Po1
    _315f3 LS_He_2s2_2p_5d_3Po LS_He_2s2_2p_6p_1P1 LS_He_2s2_2p_6p_3D1 LS_He_2s2_2p_6p_3S1
    LS_He_2s2_2p_6p_3D2 LS_He_2s2_2p_6p_3D3 LS_He_2s2_2p_6p_3P LS_He_2s2_2p_6p_1D2
    LS_He_2s2_2p_6p_1S0 LS_He_2s2_2p_6d_1Do2 LS_He_2s2_2p_6d_3Fo2 LS_He_2s2_2p_7s_3Po0
    LS_He_2s2_2p_6d_3Fo3 LS_He_2s2_2p_7s_3Po1 LS_He_2s2_2p_6d_3Do1 LS_He_2s2_2p_7s_3Po2
    LS_He_2s2_2p_6d_3Fo4 LS_He_2s2_2p_6d_3Do2 LS_He_2s2_2p_6d_3Do3 LS_He_2s2_2p_7s_1Po1
    LS_He_2s2_2p_6d_1Fo3 _336f7 LS_He_2s2_2p_6d_1Po1 LS_He_2s2_2p_6d_3Po LS_He_2s2_2p_7p_1P1
    LS_He_2s2_2p_7p_3S1 LS_He_2s2_2p_7p_3D LS_He_2s2_2p_7p_3P LS_He_2s2_2p_7p_1D2
    LS_He_2s2_2p_7p_1S0 LS_He_2s2_2p_7d_1Do2 LS_He_2s2_2p_7d_3Fo2 LS_He_2s2_2p_8s_3Po0
    LS_He_2s2_2p_7d_3Fo3 LS_He_2s2_2p_8s_3Po1 LS_He_2s2_2p_7d_3Do1 _127f5 LS_He_2s2_2p_8s_3Po2
    LS_He_2s2_2p_7d_3Fo4 LS_He_2s2_2p_7d_3Do2 LS_He_2s2_2p_7d_3Do3 LS_He_2s2_2p_8s_1Po1
    LS_He_2s2_2p_7d_1Fo3 _337f7 _37f5 LS_He_2s2_2p_7d_3Po2 LS_He_2s2_2p_7d_1Po1 _227f3
    LS_He_2s2_2p_7d_3Po1 LS_He_2s2_2p_7d_3Po0 LS_He_2s2_2p_8p_1P1 LS_He_2s2_2p_8p_3S1
    LS_He_2s2_2p_8p_3D LS_He_2s2_2p_8p_3P2 LS_He_2s2_2p_8p_1D2 LS_He_2s2_2p_8p_1S0
    LS_He_2s2_2p_8d_1Do2 LS_He_2s2_2p_9s_3Po0 LS_He_2s2_2p_9s_3Po1 LS_He_2s2_2p_8d_3Fo
    LS_He_2s2_2p_8d_3Do LS_He_2s2_2p_9s_1Po1 LS_He_2s2_2p_8d_1Fo3 LS_He_2s2_2p_8d_1Po1
    LS_He_2s2_2p_8d_3Po _SL3 _SL1 _SL3o _SL1o
""".split()

SHORT_WEIGHTS = {"_10f57": 28, "_3f579": 48, "_3124f3": 8, "_335f7": 48, "_315f3": 8, "_336f7": 28,
                 "_127f5": 28, "_337f7": 16, "_37f5": 12, "_227f3": 8, "_SL3": 84, "_SL1": 27,
                 "_SL3o": 66, "_SL1o": 48}
WHOLE_TERMS = {10: "LS_He_2s_2p3_3Do", 21: "LS_He_2s_2p3_3Po", 72: "LS_He_2s2_2p_5p_3P",
               89: "LS_He_2s2_2p_5d_3Po", 95: "LS_He_2s2_2p_6p_3P", 112: "LS_He_2s2_2p_6d_3Po",
               115: "LS_He_2s2_2p_7p_3D", 116: "LS_He_2s2_2p_7p_3P", 141: "LS_He_2s2_2p_8p_3D",
               148: "LS_He_2s2_2p_8d_3Fo", 149: "LS_He_2s2_2p_8d_3Do", 153: "LS_He_2s2_2p_8d_3Po"}

STATED_E = {0: 0.0, 1: 0.0020678338344999997, 2: 0.0053763679697, 3: 1.2638600396464,
            4: 2.684048317181, 5: 4.1828142804266, 6: 7.48026482627368, 9: 7.684608165798969,
            81: 10.70836022531163, 82: 10.70836022531163, 133: 10.989631119147989,
            134: 10.989449149770552, 153: 11.055040839000892, 154: 11.105144452810828,
            155: 11.108903774721949, 156: 11.127241325166294, 157: 11.132084192006694}
I_C = 11.2601823623863

GRID_A = [1000, 2500, 5000, 10000, 20000, 30000, 40000, 50000, 100000, 200000, 500000]
GRID_B = [1000, 1780, 3160, 5620, 10000, 17780, 31622, 56230, 100000, 177830, 316230]
GRID_B_CELLS = [
    ([0, 1, 2, 6, 7, 8, 10, 12, 13, 15, 16, 17, 18, 21, 26, 27, 28],
     [39, 40, 41, 42, 43, 44, 45, 49, 50, 51, 53, 55]),
    ([14], list(range(39, 46)) + list(range(49, 56))),
    ([29, 35], list(range(39, 46)) + [49, 50, 51, 53, 55, 56, 57]),
    ([36, 37], list(range(39, 46)) + list(range(49, 58))),
    ([3, 4, 9, 11, 19, 20, 22, 33, 34], [38, 46, 47, 48, 58]),
]
STATED_CELLS = {
    (0, 1): [0.0357, 0.17, 0.319, 0.424, 0.473, 0.488, 0.495, 0.5, 0.506, 0.488, 0.4],
    (0, 2): [0.0315, 0.136, 0.218, 0.257, 0.269, 0.276, 0.283, 0.289, 0.31, 0.329, 0.349],
    (1, 2): [0.115, 0.519, 0.891, 1.11, 1.2, 1.23, 1.26, 1.28, 1.33, 1.35, 1.29],
    (0, 3): [0.0265, 0.0676, 0.122, 0.196, 0.275, 0.315, 0.336, 0.349, 0.359, 0.327, 0.24],
    (28, 29): [0.492, 1.0, 1.36, 1.5, 1.37, 1.23, 1.13, 1.07, 0.945, 0.933, 1.07],
    (0, 39): [1.68e-14, 6.24e-09, 6.37e-06, 0.000248, 0.00154, 0.00394, 0.00772, 0.0127, 0.0175,
              0.0189, 0.0155],
}

F_ROWS = {
    0: [(21, 0.058), (24, 0.0261), (29, 0.0923), (36, 0.0394), (51, 0.0125), (55, 0.0409),
        (65, 0.0124), (79, 0.00656), (80, 0.0212), (85, 0.000872), (89, 0.00493), (102, 0.00357),
        (103, 0.0123), (112, 0.00241), (123, 0.00199), (124, 0.00772), (130, 0.000342),
        (135, 0.00105), (137, 0.00136), (147, 0.00115), (149, 0.00512), (150, 0.000225),
        (153, 0.00084), (156, 0.05922)],
    4: [(7, 1.74e-05), (24, 1.51e-05), (29, 0.0011), (32, 0.00342), (34, 0.115), (58, 0.00616),
        (62, 0.0521), (85, 0.00653), (87, 0.0237), (108, 0.00418), (157, 0.3344)],
    49: [(154, 0.001701)], 50: [(154, 0.001195)], 51: [(154, 0.003964)],
}
F_ENTRIES = {(1, 21): 0.0581, (2, 21): 0.0582, (11, 157): 0.02345, (32, 155): 0.005356,
             (85, 144): 0.0132, (39, 53): 1.11, (74, 85): 1.69, (97, 108): 2.13}
F_ROWS_EXCEPT = {5, 68, 69, 70, 71, 72, *range(75, 85), 86, 88, 89, *range(91, 96), *range(98, 108)}
F_COLS_EXCEPT = {8, 9, 10, 19, 70, 86, 88, 92, 110, 114, 125, 132, 133, 136, 140, 142}

EMPTY_SIGMA = [50, 51, 59, 61, 63, 86, 88, 110, 125, 132, 133, 136, 154, 155, 156, 157]
SIGMA_GROUPS = [(0, 1, 2), (6, 7, 8), (12, 13, 14), (16, 17, 18), (23, 24, 25), (26, 27, 28),
                (29, 30, 31), (35, 36, 37), (39, 40, 41), (43, 44, 45), (52, 53, 54), (55, 56, 57),
                (64, 65, 66), (68, 69, 71), (76, 78, 81), (77, 79, 82), (80, 83, 84), (91, 93, 94),
                (99, 101, 105), (100, 102, 104), (103, 106, 107), (120, 122, 127), (121, 123, 126),
                (124, 128, 129), (134, 137, 138), (146, 147)]
SIGMA_SIZES = {0: 555, 1: 555, 2: 555, 3: 523, 4: 540, 5: 129, 6: 1210, 7: 1210, 8: 1210, 9: 1118,
               10: 721, 49: 1257, 152: 1381, 153: 1338}

LAMBDA_ANCHORS = {0: 6.6e-21, 27: 9.87e-20, 28: 8.9e-20, 46: 5.45e-19, 91: 3.01e-18, 103: 3.24e-18,
                  104: 3.24e-18, 105: 3.24e-18, 106: 3.24e-18, 107: 3.24e-18, 138: 2.48e-18,
                  188: 1.24e-18}

HEAD_1D = 'typing.Annotated[numpy.typing.NDArray[numpy.float64], "[m, 1]"]'
HEAD_2N = 'typing.Annotated[numpy.typing.NDArray[numpy.float64], "[2, n]"]'


@pytest.fixture(scope="module")
def E():
    return c_i.E_K()


@pytest.fixture(scope="module")
def f():
    return c_i.f_KK()


@pytest.fixture(scope="module")
def ups():
    return c_i.f_vs_T_KK()


@pytest.fixture(scope="module")
def sig():
    return c_i.sigma_vs_nu_K()


def filled(ups):
    return {(i, j) for i in range(K) for j in range(K) if ups[i][j].shape[1]}


def grid_b_cells():
    return {(i, j) for rows, cols in GRID_B_CELLS for i in rows for j in cols}


# ---------------------------------------------------------------------------------------------
# Module, registrations, docstrings

def test_registrations_in_binder_order():
    own = [k for k in vars(c_i) if not k.startswith("__")]
    assert own == ["Lambda_vs_T", "f_vs_T_KK", "E_K", "i", "Z", "M", "I", "A_H_sun", "f_KK",
                   "sigma_vs_nu_K", "g_K", "STRUCTURE"]
    assert not hasattr(c_i, "n_K")


LEVEL = "NIST ASD levels and Rydberg-Ritz model"
COOLING = "Gnat & Ferland (2012)"
COOLING_LINK = "(https://doi.org/10.1088/0067-0049/199/1/20)"
CROSS_SECTIONS = "Verner et al. (1996) and Lightweaver tables"
CROSS_SECTION_LINKS = "(https://doi.org/10.1086/177435, https://arxiv.org/abs/2107.00475)"


def test_module_docstring_names_the_sources_over_four_lines():
    # Six names; the last three each followed by a line break and a link in parentheses.
    assert c_i.__doc__ == (
        f"C I data by {LEVEL}, NIST ASD lines and LS model, Johnson et al. (1987) and Van Regemorter model, "
        f"NIST ASD\n(https://physics.nist.gov/asd), {CROSS_SECTIONS}\n"
        f"{CROSS_SECTION_LINKS}, {COOLING}\n{COOLING_LINK}.\n")


AXES_TERM = "\n\n- Axis 0: Term.\n"
AXES_PAIR = "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n"


@pytest.mark.parametrize("name, head, text", [
    ("Lambda_vs_T", 'typing.Annotated[numpy.typing.NDArray[numpy.float64], "[2, 189]"]',
     # The cooling link follows its citation with no blank.
     f"C I cooling efficiency by {COOLING}{COOLING_LINK}."
     "\n\n- Axis 0: Bivariate data (row).\n  - 0: Temperature in K.\n  - 1: Cooling efficiency in erg "
     "s-1 cm3.\n- Axis 1: Bivariate pair index (column).\n"),
    ("f_vs_T_KK", f"list[list[{HEAD_2N}]]",
     # Three works: a blank after the first comma, a line break after the second.
     "C I effective collision strengths by Johnson et al. (1987), Pequignot & Aldrovandi (1976),\n"
     "Van Regemorter model scaled on Anderson et al. (2000)."
     + AXES_PAIR + "- Axis 2: Bivariate data (row).\n  - Row 0: Temperature in K.\n"
     "  - Row 1: Effective collision strength in 1.\n- Axis 3: Bivariate pair index (column).\n"),
    ("E_K", HEAD_1D, f"C I energies by {LEVEL}." + AXES_TERM + "  - Energy in eV.\n"),
    ("f_KK", 'typing.Annotated[numpy.typing.NDArray[numpy.float64], "[m, n]"]',
     "C I oscillator strengths by NIST ASD lines and LS model." + AXES_PAIR + "  - Oscillator strength in 1.\n"),
    ("sigma_vs_nu_K", f"list[{HEAD_2N}]",
     # No period after the title, none after the axis-1 line.
     f"C I photoionization cross sections by {LEVEL}, {CROSS_SECTIONS}\n{CROSS_SECTION_LINKS}"
     "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Bivariate data (row)\n  - Row 0: Frequency in s-1.\n"
     "  - Row 1: Cross section in cm2.\n- Axis 2: Bivariate pair index (column).\n"),
    ("g_K", HEAD_1D, f"C I statistical weights by {LEVEL}." + AXES_TERM + "  - Statistical weight in 1.\n"),
])
def test_data_docstrings(name, head, text):
    # pybind11 ends every docstring with one more line break.
    assert getattr(c_i, name).__doc__ == f"{name}() -> {head}\n\n{text}\n"


@pytest.mark.parametrize("name, value, doc", [
    ("i", 0.0, "State of ionization in 1."),
    ("Z", 6.0, "Atomic number in 1."),
    ("M", 12.0, "Mass number in 1 (mass in Da)."),
    ("I", 11.2601823623863, "Ionization energy in eV."),
    ("A_H_sun", 0.000316228, "Element solar abundance relative to H."),
])
def test_scalar_attributes(name, value, doc):
    fn = getattr(c_i, name)
    assert fn() == value and type(fn()) is float
    assert fn.__doc__ == f"{name}() -> float\n\n{doc}\n"


@pytest.mark.parametrize("name", ["Lambda_vs_T", "f_vs_T_KK", "E_K", "i", "Z", "M", "I", "A_H_sun", "f_KK",
                                  "sigma_vs_nu_K", "g_K"])
def test_argument_is_refused(name):
    with pytest.raises(TypeError):
        getattr(c_i, name)(1)


# ---------------------------------------------------------------------------------------------
# STRUCTURE

def test_structure_members_in_value_order():
    members = c_i.STRUCTURE.__members__
    assert list(members) == NAMES and len(NAMES) == K
    assert [m.value for m in members.values()] == list(range(K))
    assert c_i.STRUCTURE.__doc__ == "Members:\n\n" + "\n\n".join("  " + n for n in NAMES)


@pytest.mark.parametrize("name, value", [("LS_He_2s2_2p2_3P0", 0), ("LS_He_2s2_2p_3s_3Po1", 7),
                                         ("_10f57", 59), ("LS_He_2s2_2p_5s_3Po2", 50), ("_SL1o", 157)])
def test_structure_values(name, value):
    member = getattr(c_i.STRUCTURE, name)
    assert int(member) == value and member.value == value and member.name == name
    assert c_i.STRUCTURE(value) == member
    assert member != value


def test_structure_is_not_exported_or_ordered():
    assert not hasattr(c_i, "_SL1") and not hasattr(c_i, "LS_He_2s2_2p2_3P0")
    with pytest.raises(TypeError):
        c_i.STRUCTURE._SL1 < c_i.STRUCTURE._SL1o
    # A member indexes the per-term arrays.
    assert c_i.E_K()[c_i.STRUCTURE._SL1o] == STATED_E[157]


# ---------------------------------------------------------------------------------------------
# Energies and weights

@pytest.mark.parametrize("k, value", sorted(STATED_E.items()))
def test_stated_energies(E, k, value):
    assert E[k] == value


def test_energies_ascend_but_for_the_data_pairs(E):
    assert E.shape == (K,)
    steps = np.diff(E)
    assert steps[81] == 0.0 and E[81] == E[82]
    assert steps[133] < 0 and E[133] - E[134] == pytest.approx(0.000182, abs=5e-7)
    others = np.delete(steps, [81, 133])
    assert (others > 0).all()
    assert (E < c_i.I()).all() and round(c_i.I() - E[157], 3) == 0.128


def lj_weight(name):
    term = name.split("_")[-1]
    m = re.fullmatch(r"(\d)([SPDFGHI])(o?)(\d*)", term)
    S2, L, J = int(m.group(1)), "SPDFGHI".index(m.group(2)), m.group(4)
    return 2 * int(J) + 1 if J else S2 * (2 * L + 1)


def test_weights_follow_the_names():
    g = c_i.g_K()
    assert g.shape == (K,) and g.sum() == 1145.0
    for k, name in enumerate(NAMES):
        expected = SHORT_WEIGHTS[name] if name.startswith("_") else lj_weight(name)
        assert g[k] == expected, name
    assert [NAMES[k] for k in WHOLE_TERMS] == list(WHOLE_TERMS.values())
    assert sum(1 for n in NAMES if n.startswith("LS_He_") and n[-1].isdigit()) == 132
    assert (g[0], g[10], g[154]) == (1.0, 15.0, 84.0)


# ---------------------------------------------------------------------------------------------
# Oscillator strengths

def test_f_kk_pattern(f):
    assert f.shape == (K, K)
    nz = {(int(i), int(j)) for i, j in zip(*np.nonzero(f))}
    assert len(nz) == 1073
    assert all(i < j for i, j in nz)
    assert {i for i, _ in nz} == set(range(109)) - F_ROWS_EXCEPT
    assert {j for _, j in nz} == set(range(7, K)) - F_COLS_EXCEPT
    assert len({i for i, _ in nz}) == 75 and len({j for _, j in nz}) == 135
    assert not f[109:].any() and not f[:, :7].any()
    assert f[0, 1] == 0 and f[0, 2] == 0 and f[133, 134] == 0


def test_f_kk_range_and_largest(f):
    values = f[f != 0]
    assert (values > 0).all()
    assert values.min() == 5.5e-07 and values.max() == 2.13
    assert [tuple(p) for p in np.argwhere(f == 2.13)] == [(97, 108)]


@pytest.mark.parametrize("row", sorted(F_ROWS))
def test_f_kk_complete_rows(f, row):
    got = [(int(j), f[row, j]) for j in np.nonzero(f[row])[0]]
    assert got == F_ROWS[row]


@pytest.mark.parametrize("pair, value", sorted(F_ENTRIES.items()))
def test_f_kk_entries(f, pair, value):
    assert f[pair] == value


def test_f_kk_meets_the_collision_cells(f, ups):
    nz = {(int(i), int(j)) for i, j in zip(*np.nonzero(f))}
    cells = filled(ups)
    assert len(nz & cells) == 230
    assert len(nz - cells) == 843
    assert len(cells - nz) == 796


def test_f_kk_lines_go_upwards(f, E):
    # A stored line joins a lower term to a higher one: no line between equal or inverted energies.
    i, j = np.nonzero(f)
    assert (E[j] > E[i]).all()


# ---------------------------------------------------------------------------------------------
# Effective collision strengths

def test_collision_cells_and_grids(ups):
    assert len(ups) == K and all(len(row) == K for row in ups)
    a_cells = {(i, j) for i in range(38) for j in range(i + 1, 38)}
    b_cells = grid_b_cells()
    assert len(a_cells) == 703 and len(b_cells) == 323
    assert filled(ups) == a_cells | b_cells
    for i in range(K):
        for j in range(K):
            t = ups[i][j]
            if (i, j) in a_cells:
                assert t.shape == (2, 11) and t[0].tolist() == GRID_A
            elif (i, j) in b_cells:
                assert t.shape == (2, 11) and t[0].tolist() == GRID_B
            else:
                assert t.shape == (2, 0)
    lasts = [ups[i][j][0, -1] for i, j in a_cells | b_cells]
    assert lasts.count(500000.0) == 703 and lasts.count(316230.0) == 323


@pytest.mark.parametrize("cell", [(0, 0), (1, 0), (0, 38), (5, 39), (37, 58), (38, 39), (81, 82),
                                  (23, 39), (32, 58)])
def test_collision_empty_cells(ups, cell):
    assert ups[cell[0]][cell[1]].shape == (2, 0)


@pytest.mark.parametrize("cell, row", sorted(STATED_CELLS.items()))
def test_collision_stated_cells(ups, cell, row):
    assert ups[cell[0]][cell[1]][1].tolist() == row


def test_collision_values(ups):
    rows = {p: ups[p[0]][p[1]][1] for p in filled(ups)}
    values = np.concatenate(list(rows.values()))
    assert (values > 0).all()
    assert values.min() == 8.23e-15 and values.max() == 652.0
    at_max = sorted((p, int(m)) for p, r in rows.items() for m in np.nonzero(r == 652.0)[0])
    assert at_max == [((28, 39), 9), ((28, 40), 9), ((28, 41), 9)]
    at_min = [(p, int(m)) for p, r in rows.items() for m in np.nonzero(r == 8.23e-15)[0]]
    assert at_min == [((0, 42), 0)]
    assert len({tuple(r) for r in rows.values()}) == 1026


# ---------------------------------------------------------------------------------------------
# Photoionization cross sections

def test_sigma_layout(sig):
    assert len(sig) == K
    assert [k for k in range(K) if sig[k].shape == (2, 0)] == EMPTY_SIGMA
    assert all(t.shape[0] == 2 and t.shape[1] >= 129 for k, t in enumerate(sig) if k not in EMPTY_SIGMA)
    for group in SIGMA_GROUPS:
        for k in group[1:]:
            assert np.array_equal(sig[k], sig[group[0]])
            assert sig[k] is not sig[group[0]]
    distinct = {t.tobytes(): t for t in sig if t.shape[1]}
    assert len(distinct) == 91
    assert sum(t.shape[1] for t in distinct.values()) == 107639
    assert sum(t.shape[1] for t in sig) == 168209
    sizes = [t.shape[1] for t in distinct.values()]
    assert len(set(sizes)) == 79 and min(sizes) == 129 and max(sizes) == 1381
    assert sizes.count(129) == 1 and sizes.count(1381) == 1


@pytest.mark.parametrize("k, n", sorted(SIGMA_SIZES.items()))
def test_sigma_sizes(sig, k, n):
    assert sig[k].shape == (2, n)


def test_sigma_values(sig):
    nu = np.concatenate([t[0] for t in sig])
    s = np.concatenate([t[1] for t in sig])
    assert (nu > 0).all() and nu.min() == 5.13527e13 and nu.max() == 3.28978e17
    assert (s >= 0).all()
    assert s[s > 0].min() == 5.77e-23 and s.max() == 4.06e-14


@pytest.mark.parametrize("k, col, point", [
    (0, 0, (3.28978e17, 1.73e-20)), (0, -1, (2.76836e15, 1.78e-17)),
    (152, 0, (2.52071e16, 9.72e-23)), (152, -1, (5.13527e13, 6.59e-17)),
    (5, 128, (2.44693e16, 6.47e-23)),
])
def test_sigma_stated_columns(sig, k, col, point):
    assert tuple(sig[k][:, col]) == point


def zero_intervals(t):
    """Start columns a of the zero intervals (nu_a, s>0), (nu_a, 0), (nu_b, 0), (nu_b, s>0)."""
    nu, s = t
    zeros = np.nonzero(s == 0)[0]
    starts = zeros[::2] - 1
    assert len(zeros) % 2 == 0 and (zeros[1::2] == zeros[::2] + 1).all()
    for a in starts:
        assert nu[a] == nu[a + 1] > nu[a + 2] == nu[a + 3] and s[a] > 0 and s[a + 3] > 0
    return [int(a) for a in starts]


def test_sigma_zero_intervals(sig):
    tables = {}
    for k, t in enumerate(sig):
        if t.shape[1] and t.tobytes() not in tables:
            tables[t.tobytes()] = (k, t)
    total = 0
    with_zeros = 0
    for k, t in tables.values():
        starts = zero_intervals(t)
        if k < 87:
            assert not starts, k
            continue
        with_zeros += 1
        assert len(starts) in (7, 9), k
        total += len(starts)
        a = starts[0]
        assert 77 <= a + 1 <= 80
        assert np.array_equal(t[:, a - 1], t[:, a])
    assert with_zeros == 44 and total == 352


def test_sigma_term_87(sig):
    t = sig[87]
    assert (t[1] == 0).sum() == 14
    assert zero_intervals(t)[0] == 78
    assert t[0, 78] == 5.48401e15 and t[0, 81] == 5.28811e15
    assert np.array_equal(t[:, 77], t[:, 78])


def test_sigma_order_and_irregularities(sig):
    strict = 0
    seen = set()
    for k, t in enumerate(sig):
        if not t.shape[1] or t.tobytes() in seen:
            continue
        seen.add(t.tobytes())
        nu = t[0]
        assert nu[0] == nu.max()
        if k != 5:
            assert nu[-1] == nu.min()
        d = np.diff(nu)
        allowed_rise = {5: {127}, 152: {759}}.get(k, set())
        assert {int(c) for c in np.nonzero(d > 0)[0]} == allowed_rise, k
        repeats = {int(c) for c in np.nonzero(d == 0)[0]}
        starts = zero_intervals(t)
        expected = {a for a in starts} | {a + 2 for a in starts} | ({starts[0] - 1} if starts else set())
        if k == 0:
            expected |= {12, 21}
        assert repeats == expected, k
        strict += not repeats and not allowed_rise
    assert strict == 45


def test_sigma_ground_table_repeats_and_step(sig):
    t = sig[0]
    assert np.array_equal(t[:, 12], t[:, 13])
    assert t[0, 21] == t[0, 22] and (t[1, 21], t[1, 22]) == (3.33e-19, 1.45e-19)


def test_sigma_stated_stray_points(sig):
    assert sig[5][0, 128] > sig[5][0, 127] == 3.02514e15
    assert sig[152][0, 758:761].tolist() == [3.25985e15, 2.2566e15, 3.25494e15]
    assert sig[49].shape == (2, 1257)


def test_ground_photoionization_rate_in_numpy(sig):
    # The rate of the ground term under a flat spectrum, with the table sorted ascending first:
    # R = int sigma(nu) F_nu / (h nu) dnu, F_lambda = 1e-3 W m-2 nm-1 (a solar-like EUV level).
    t = sig[0]
    order = np.argsort(t[0], kind="stable")
    nu, s = t[0][order], t[1][order]
    F_lambda = 1e-3
    F_nu = F_lambda * 2.99792458e17 / nu ** 2                     # W m-2 Hz-1
    y = s * F_nu / (6.62607015e-34 * nu) * 1e-4                  # s-1 Hz-1 (cm2 per m2)
    rate = np.trapezoid(y, nu)
    assert np.isfinite(rate) and 1e-9 < rate < 1e-3
    # Bounded by the largest cross section times the photon flux over the table's band.
    flux = np.trapezoid(F_nu / (6.62607015e-34 * nu) * 1e-4, nu)
    assert rate < s.max() * flux


# ---------------------------------------------------------------------------------------------
# Cooling efficiency

def test_cooling_efficiency():
    L = c_i.Lambda_vs_T()
    assert L.shape == (2, 189) and L.flags.writeable
    T, lam = L
    assert T[0] == 1e4 and T[27] == 38400.0 and T[28] == 40400.0 and T[103] == 1.89e6 and T[107] == 2.32e6
    assert T[138] == 1e7 and T[188] == 1e8
    for c, v in LAMBDA_ANCHORS.items():
        assert lam[c] == v, c
    assert (lam > 0).all()
    assert all(float(f"{v:.2e}") == v for v in lam)
    d = np.diff(lam)
    assert (d[:27] >= 0).all() and d[27] < 0 and (d[28:103] >= 0).all() and (d[107:] <= 0).all()
    assert list(np.nonzero(lam == lam.max())[0]) == [103, 104, 105, 106, 107]


def test_cooling_efficiency_is_a_new_writable_copy():
    L = c_i.Lambda_vs_T()
    L[1, 0] = -1.0
    assert c_i.Lambda_vs_T()[1, 0] == 6.6e-21


# ---------------------------------------------------------------------------------------------
# Results: read-only, new on every call

def arrays(value):
    if isinstance(value, np.ndarray):
        yield value
    elif isinstance(value, list):
        for v in value:
            yield from arrays(v)


@pytest.mark.parametrize("name", ["E_K", "g_K", "f_KK", "sigma_vs_nu_K", "f_vs_T_KK"])
def test_results_are_read_only(name):
    result = getattr(c_i, name)()
    for a in arrays(result):
        assert not a.flags.writeable
    first = next(a for a in arrays(result) if a.size)
    with pytest.raises(ValueError):
        first.flat[0] = 1.0
    if isinstance(result, list):
        result.append(None)      # the lists themselves are ordinary lists


@pytest.mark.parametrize("name", ["Lambda_vs_T", "E_K", "g_K", "f_KK", "sigma_vs_nu_K", "f_vs_T_KK"])
def test_two_calls_give_distinct_equal_results(name):
    a, b = getattr(c_i, name)(), getattr(c_i, name)()
    assert a is not b
    xa, xb = list(arrays(a)), list(arrays(b))
    assert len(xa) == len(xb)
    for u, v in zip(xa, xb):
        assert u is not v and np.array_equal(u, v) and u.shape == v.shape
        assert not np.shares_memory(u, v)
