"""quoral.element.mg_i: every stated property of the Mg I tables, checked from the values the
module returns (the expected values are written out here, independently of the generator)."""
import re

import numpy as np
import pytest

import quoral
from quoral.element import mg_i

K = 70
I_MG_I = 7.6451952529134
H_EV = 4.135667696e-15

NAMES = """
    LS_Ne_3s2_1S LS_Ne_3s_2S_3p_3Po0 LS_Ne_3s_2S_3p_3Po1 LS_Ne_3s_2S_3p_3Po2
    LS_Ne_3s_2S_3p_1Po LS_Ne_3s_2S_4s_3S LS_Ne_3s_2S_4s_1S LS_Ne_3s_2S_3d_1D
    LS_Ne_3s_2S_4p_3Po LS_Ne_3s_2S_3d_3D LS_Ne_3s_2S_4p_1Po LS_Ne_3s_2S_5s_3S
    LS_Ne_3s_2S_5s_1S LS_Ne_3s_2S_4d_1D LS_Ne_3s_2S_4d_3D LS_Ne_3s_2S_5p_3Po
    LS_Ne_3s_2S_4f LS_Ne_3s_2S_5p_1Po LS_Ne_3s_2S_6s_3S LS_Ne_3s_2S_6s_1S
    LS_Ne_3s_2S_5d_1D LS_Ne_3s_2S_5d_3D LS_Ne_3s_2S_6p_3Po LS_Ne_3s_2S_5f
    LS_Ne_3s_2S_6p_1Po LS_Ne_3s_2S_5g LS_Ne_3p2_3P LS_Ne_3s_2S_7s_3S
    LS_Ne_3s_2S_7s_1S LS_Ne_3s_2S_6d_1D LS_Ne_3s_2S_6d_3D LS_Ne_3s_2S_7p_3Po
    LS_Ne_3s_2S_6f LS_Ne_3s_2S_7p_1Po LS_Ne_3s_2S_6g LS_Ne_3s_2S_6h_Ho
    LS_Ne_3s_2S_8s_3S LS_Ne_3s_2S_7d_1D LS_Ne_3s_2S_8s_1S LS_Ne_3s_2S_7d_3D
    LS_Ne_3s_2S_8p_3Po LS_Ne_3s_2S_7f LS_Ne_3s_2S_8p_1Po LS_Ne_3s_2S_7g
    LS_Ne_3s_2S_7h_Ho LS_Ne_3s_2S_7i_I LS_Ne_3s_2S_9s_3S LS_Ne_3s_2S_8d_1D
    LS_Ne_3s_2S_9s_1S LS_Ne_3s_2S_8d_3D LS_Ne_3s_2S_9p_3Po LS_Ne_3s_2S_8f
    LS_Ne_3s_2S_9p_1Po LS_Ne_3s_2S_8g LS_Ne_3s_2S_8h_Ho LS_Ne_3s_2S_8i
    LS_Ne_3s_2S_8k LS_Ne_3s_2S_10s_3S LS_Ne_3s_2S_9d_1D LS_Ne_3s_2S_10s_1S
    LS_Ne_3s_2S_9d_3D LS_Ne_3s_2S_9f LS_Ne_3s_2S_10p_1Po LS_Ne_3s_2S_9g
    LS_Ne_3s_2S_9h_Ho LS_Ne_3s_2S_9i_I LS_Ne_3s_2S_9k_Ko LS_Ne_3s_2S_9l_L
    LS_Ne_3s_2S_10d_Ne_3s_2S_15f LS_Ne_3s_2S_16p_Ne_3s_2S_59p
""".split()

G_K = [1, 1, 3, 5, 3, 3, 1, 5, 9, 15, 3, 3, 1, 5, 15, 9, 28, 3, 3, 1, 5, 15, 9, 28, 3, 25, 9, 3, 1, 5, 15, 9, 28, 3, 36, 44, 1, 5, 1, 15, 9, 30, 3, 36, 44, 52, 3, 5, 1, 15, 9, 28, 3, 30, 44, 52, 60, 3, 5, 1, 15, 28, 3, 30, 44, 52, 60, 68, 211, 189]

E_K = [
    0.0, 2.7087382531649298, 2.71121965376633, 2.7162651683225096,
    4.345205407117554, 5.107127733112762, 5.392985082394041, 5.7524614518511905,
    5.931560675924905, 5.94510085187321, 6.117380359960744, 6.430495894848403,
    6.515248132389219, 6.586956474102011, 6.718069546212318, 6.7254020849894545,
    6.778107033763191, 6.781820863329952, 6.928756999941854, 6.9653369804741585,
    6.980399082124657, 7.062198452949808, 7.068414361456314, 7.091454166040314,
    7.092789986697401, 7.098708127131739, 7.171963208552737, 7.172153449265511,
    7.191268505231628, 7.1929848073142635, 7.245003235254946, 7.249285305559428,
    7.261448304173957, 7.26203350114912, 7.265822599867459, 7.266832529912228,
    7.3094522395083406, 7.319156583693649, 7.3207062183692235, 7.353588912005443,
    7.356531853118703, 7.363753142435544, 7.3640529783415465, 7.3665765627531705,
    7.367235374612842, 7.367441744429525, 7.394545256065084, 7.399608140425473,
    7.401730151506437, 7.423308824702978, 7.425377072104245, 7.430027216831269,
    7.43018313150239, 7.4319486480302865, 7.432401503640042, 7.432580991616876,
    7.432633101029506, 7.450931776197764, 7.453812682295989, 7.45579490780974,
    7.470714742492425, 7.475388460525162, 7.475514598389066, 7.4767561258233,
    7.477076640067647, 7.477178377492304, 7.477218079901927, 7.477234209005836,
    7.546273804371822, 7.62456075264569,
]

# Filled oscillator-strength columns of each row.
F_COLUMNS = {
    0: [1, 2, 3, 10, 17, 24, 33, 42, 52, 62, 68],
    1: [7, 11, 13, 14, 18, 20, 21, 26, 27, 29, 30, 36, 39, 46, 49, 57, 60, 68],
    2: [7, 11, 13, 14, 18, 20, 21, 26, 27, 29, 30, 36, 39, 46, 49, 57, 60, 68],
    3: [7, 11, 13, 14, 18, 20, 21, 26, 29, 30, 36, 39, 46, 49, 57, 60, 68],
    4: [19, 28, 29, 37, 38, 47, 48, 58, 59, 68],
    5: [8, 15, 22, 31, 40, 50, 68],
    6: [10, 17, 24, 33, 42, 52, 62, 68],
    7: [10, 16, 17, 23, 24, 32, 33, 41, 42, 51, 52, 61, 62, 68],
    8: [9, 11, 14, 18, 21, 26, 27, 30, 36, 39, 46, 49, 57, 60, 68],
    9: [15, 16, 22, 23, 31, 32, 40, 41, 50, 51, 61, 68],
    10: [12, 13, 19, 20, 28, 29, 37, 38, 47, 48, 58, 59, 68],
    11: [15, 22, 31, 40, 50, 68],
    12: [17, 24, 33, 42, 52, 62, 68],
    13: [16, 17, 23, 24, 32, 33, 41, 42, 51, 52, 61, 62, 68],
    14: [15, 16, 22, 23, 31, 32, 40, 41, 50, 51, 61, 68],
    15: [18, 21, 26, 27, 30, 36, 39, 46, 49, 57, 60, 68],
    16: [20, 21, 25, 29, 30, 34, 37, 39, 43, 47, 49, 53, 58, 60, 63, 68],
    17: [19, 20, 28, 29, 37, 38, 47, 48, 58, 59, 68],
    18: [22, 31, 40, 50, 68],
    19: [24, 33, 42, 52, 62, 68],
    20: [23, 24, 32, 33, 41, 42, 51, 52, 61, 62, 68],
    21: [22, 23, 31, 32, 40, 41, 50, 51, 61, 68],
    22: [26, 27, 30, 36, 39, 46, 49, 57, 60, 68],
    23: [25, 29, 30, 34, 37, 39, 43, 47, 49, 53, 58, 60, 68],
    24: [28, 29, 37, 38, 47, 48, 58, 59, 68],
    25: [32, 35, 41, 44, 51, 61, 64, 68],
    26: [31, 40, 50, 68],
    27: [31, 40, 50, 68],
    28: [33, 42, 52, 62, 68],
    29: [32, 33, 41, 42, 51, 52, 61, 62, 68],
    30: [31, 32, 40, 41, 50, 51, 61, 68],
    31: [36, 39, 46, 49, 57, 60, 68],
    32: [34, 37, 39, 43, 47, 49, 53, 58, 60, 63, 68],
    33: [37, 38, 47, 48, 58, 59, 68],
    34: [35, 41, 44, 51, 61, 64, 68],
    35: [43, 45, 53, 63, 65],
    36: [40, 50, 68],
    37: [41, 42, 51, 52, 61, 62, 68],
    38: [42, 52, 62, 68],
    39: [40, 41, 50, 51, 61, 68],
    40: [46, 49, 57, 60, 68],
    41: [43, 47, 49, 53, 58, 60, 68],
    42: [47, 48, 58, 59, 68],
    43: [51, 54, 61, 64, 68],
    44: [53, 55, 63, 65],
    45: [54, 56, 64, 66],
    46: [50, 68],
    47: [51, 52, 61, 62, 68],
    48: [52, 62, 68],
    49: [50, 51, 61, 68],
    50: [57, 60, 68],
    51: [53, 58, 60, 68],
    52: [58, 59, 68],
    53: [54, 61, 64, 68],
    54: [63, 65],
    55: [66],
    56: [67],
    57: [68],
    58: [61, 62, 68],
    59: [62, 68],
    60: [61, 68],
    61: [63, 68],
    62: [68],
    63: [64, 68],
    64: [65, 68],
    65: [66, 68],
    66: [67, 68],
    67: [68],
}

# Filled collision-strength columns of each row.
COLLISION_COLUMNS = {
    0: [4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 24, 26, 27, 28, 29, 30, 31, 33, 36, 38],
    1: [4, 5, 6, 7, 10, 12, 13, 17, 19, 20, 24, 28, 29, 33, 38],
    2: [4, 5, 6, 7, 10, 12, 13, 17, 19, 20, 24, 28, 29, 33, 38],
    3: [4, 5, 6, 7, 10, 12, 13, 17, 19, 20, 24, 28, 29, 33, 38],
    4: [5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 24, 26, 27, 28, 29, 30, 31, 33, 36, 38],
    5: [6, 7, 10, 12, 13, 17, 19, 20, 24, 28, 29, 33, 38],
    6: [7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 24, 26, 27, 28, 29, 30, 31, 33, 36, 38],
    7: [8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 26, 27, 28, 29, 30, 31, 32, 33, 36, 38],
    8: [10, 12, 13, 16, 17, 19, 20, 23, 24, 28, 29, 33, 38],
    9: [10, 12, 13, 16, 17, 19, 20, 23, 24, 28, 29, 33, 38],
    10: [11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33, 36, 38],
    11: [12, 13, 16, 17, 19, 20, 23, 24, 28, 29, 33, 38],
    12: [13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33, 36, 38],
    13: [14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33, 36, 38],
    14: [17, 19, 20, 23, 24, 28, 29, 33, 38],
    15: [16, 17, 19, 20, 23, 24, 28, 29, 33, 38],
    17: [18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33, 36, 38],
}

# k: (N, column 0, lowest frequency, column of the lowest (-1: last), windows, a column twice)
CROSS_SECTIONS = {
    0: (743, 3.706485e+16, 1.836045e+15, -1, 0, False),
    1: (742, 2.167961e+16, 1.185961e+15, -1, 0, False),
    2: (742, 2.167961e+16, 1.185961e+15, -1, 0, False),
    3: (742, 2.167961e+16, 1.185961e+15, -1, 0, False),
    4: (701, 3.303903e+16, 7.706954e+14, -1, 0, False),
    5: (1026, 1.744924e+16, 5.93011e+14, -1, 0, False),
    6: (944, 1.859169e+16, 5.349248e+14, -1, 0, False),
    7: (740, 1.821402e+16, 4.430057e+14, -1, 0, False),
    8: (1003, 1.650145e+16, 3.898232e+14, -1, 0, False),
    9: (1062, 1.650434e+16, 3.904381e+14, -1, 0, False),
    10: (803, 1.773086e+16, 3.394263e+14, -1, 0, False),
    11: (1379, 1.593845e+16, 2.800798e+14, -1, 0, False),
    12: (891, 1.583937e+16, 2.6966e+14, -1, 0, False),
    13: (796, 1.57808e+16, 2.353286e+14, -1, 0, False),
    14: (933, 1.562081e+16, 2.010266e+14, -1, 0, False),
    15: (962, 1.562177e+16, 2.01234e+14, -1, 0, False),
    16: (1190, 1.555915e+16, 2.095868e+14, -1, 0, False),
    17: (796, 1.554852e+16, 1.855324e+14, -1, 0, False),
    18: (1320, 1.685668e+16, 1.737942e+14, -1, 0, False),
    19: (939, 1.5348e+16, 1.643213e+14, -1, 0, False),
    20: (909, 1.533817e+16, 1.404366e+14, -1, 0, False),
    21: (979, 1.52385e+16, 1.408464e+14, -1, 0, False),
    22: (941, 1.523333e+16, 1.289154e+14, -1, 0, False),
    23: (1195, 1.667196e+16, 1.233714e+14, -1, 7, False),
    24: (812, 1.520224e+16, 1.112955e+14, -1, 7, False),
    25: (1109, 1.519666e+16, 1.210538e+14, -1, 7, False),
    27: (1248, 1.65796e+16, 1.035708e+14, -1, 7, False),
    28: (931, 1.509276e+16, 9.877942e+13, -1, 7, False),
    29: (889, 1.559384e+16, 8.801191e+13, -1, 7, False),
    30: (967, 1.503253e+16, 8.586836e+13, -1, 7, False),
    31: (924, 1.502877e+16, 8.506105e+13, -1, 7, False),
    32: (1264, 1.501477e+16, 9.288232e+13, -1, 7, False),
    33: (743, 1.501266e+16, 9.243125e+13, -1, 7, False),
    34: (1171, 1.354417e+16, 9.157171e+13, -1, 7, False),
    36: (1161, 1.684708e+16, 7.029331e+13, -1, 7, False),
    37: (852, 1.897922e+16, 7.897839e+13, -1, 7, False),
    38: (906, 1.494682e+16, 7.831613e+13, -1, 7, False),
    39: (975, 1.491011e+16, 7.044433e+13, -1, 6, False),
    40: (939, 1.490753e+16, 5.907051e+13, -1, 6, False),
    41: (1230, 1.489907e+16, 6.807903e+13, -1, 6, False),
    42: (748, 2.010594e+16, 6.786917e+13, -1, 6, False),
    43: (1168, 1.489528e+16, 6.726615e+13, -1, 6, False),
    46: (1168, 1.675671e+16, 6.054456e+13, -1, 6, False),
    47: (860, 1.890154e+16, 4.860931e+13, -1, 6, False),
    48: (934, 1.48556e+16, 4.793636e+13, -1, 6, False),
    49: (973, 1.483153e+16, 4.277764e+13, -1, 6, True),
    50: (940, 1.482973e+16, 4.239105e+13, -1, 6, True),
    51: (1184, 1.482423e+16, 4.121197e+13, -1, 6, True),
    52: (753, 2.003865e+16, 4.109979e+13, -1, 6, True),
    53: (1129, 1.48217e+16, 4.067017e+13, -1, 6, True),
    58: (865, 1.847606e+16, 4.629131e+13, -1, 6, True),
    60: (964, 1.477812e+16, 4.214909e+13, -1, 6, True),
    61: (1139, 1.477304e+16, 4.105998e+13, 1137, 6, True),
    63: (1629, 1.330678e+16, 4.067975e+13, 1627, 6, True),
}

WINDOWS_23 = [(2.912776e+15, 2.91243e+15), (2.898058e+15, 2.897854e+15), (2.882574e+15, 2.882166e+15), (2.518773e+15, 2.518037e+15), (2.243916e+15, 2.243848e+15), (2.193997e+15, 2.193206e+15), (1.171877e+15, 1.171741e+15)]

WINDOWS_39 = [(2.865681e+15, 2.848204e+15), (2.834645e+15, 2.816262e+15), (2.473292e+15, 2.453667e+15), (2.20277e+15, 2.17934e+15), (2.14593e+15, 2.128482e+15), (1.130798e+15, 1.107787e+15)]

STATED_F = {(0, 1): 6.27e-06, (0, 2): 6.27e-06, (0, 3): 6.27e-06, (0, 10): 0.123, (1, 11): 0.0154,
            (2, 11): 0.017, (3, 11): 0.017, (1, 18): 0.00533, (2, 18): 0.00533, (3, 18): 0.00532,
            (1, 26): 0.632, (2, 26): 0.622, (3, 26): 0.622, (1, 27): 0.002478, (2, 27): 0.002478,
            (6, 42): 2.24e-09, (26, 68): 1.889e-07, (53, 64): 1.2911, (53, 68): 0.01544, (54, 65): 1.6749,
            (59, 62): 3.9, (63, 68): 0.1156}
T_GRID = [500.0, 1000.0, 2000.0, 4000.0, 6000.0, 8000.0, 10000.0, 15000.0, 20000.0]
STATED_ROWS = {
    (0, 4): [0.0163, 0.0374, 0.0964, 0.296, 0.598, 0.992, 1.47, 3.06, 5.21],
    (1, 4): [0.0378, 0.0845, 0.202, 0.543, 0.982, 1.47, 1.98, 3.26, 4.53],
    (2, 4): [0.0378, 0.0845, 0.202, 0.543, 0.982, 1.47, 1.98, 3.26, 4.53],
    (3, 4): [0.0378, 0.0845, 0.202, 0.543, 0.982, 1.47, 1.98, 3.26, 4.53],
    (17, 26): [3.1e-06, 1.66e-05, 9.34e-05, 0.000609, 0.00164, 0.00311, 0.00495, 0.0109, 0.0184],
    (13, 16): [0.224, 1.03, 5.6, 30.8, 78.7, 148.0, 238.0, 539.0, 936.0],
    (17, 38): [0.0115, 0.0483, 0.175, 0.624, 1.36, 2.37, 3.63, 7.74, 13.0],
}
# k: {column: (frequency, cross section)}
STATED_COLUMNS = {
    0: {0: (3.706485e+16, 2.678e-21), 742: (1.836045e+15, 2.934e-18)},
    4: {0: (3.303903e+16, 2.23e-21), 700: (7.706954e+14, 7.346e-17)},
    1: {0: (2.167961e+16, 2.469e-21), 741: (1.185961e+15, 1.619e-17)},
    23: {193: (2.912776e+15, 5.886e-21), 194: (2.912776e+15, 0.0), 195: (2.91243e+15, 0.0), 196: (2.91243e+15, 7.11e-21)},
    61: {1137: (4.105998e+13, 1.458e-16), 1138: (1.482423e+16, 2.161e-23)},
    63: {1627: (4.067975e+13, 5.237e-18), 1628: (1.335722e+16, 1.392e-24)},
    42: {625: (1.074723e+15, 1.953e-13)},
}
EMPTY_SIGMA = [26, 35, 44, 45, 54, 55, 56, 57, 59, 62, 64, 65, 66, 67, 68, 69]


def digits_at_most(x, n):
    return float(f"{x:.{n - 1}e}") == x


@pytest.fixture(scope="module")
def f():
    return mg_i.f_KK()


@pytest.fixture(scope="module")
def sigma():
    return mg_i.sigma_vs_nu_K()


@pytest.fixture(scope="module")
def ups():
    return mg_i.f_vs_T_KK()


# ----------------------------------------------------------------------------------------------
# Module, terms, levels


def test_structure_scalars_levels():
    S = mg_i.STRUCTURE
    assert list(S.__members__) == NAMES and [m.value for m in S.__members__.values()] == list(range(K))
    assert S(0).name == "LS_Ne_3s2_1S" and S(26).name == "LS_Ne_3p2_3P"
    assert int(S.LS_Ne_3s_2S_3p_3Po2) == 3 and int(S.LS_Ne_3s_2S_16p_Ne_3s_2S_59p) == 69
    assert hasattr(S, "LS_Ne_3s_2S_8i") and hasattr(S, "LS_Ne_3s_2S_7i_I")
    assert not any(hasattr(mg_i, name) for name in NAMES)
    assert [mg_i.i(), mg_i.Z(), mg_i.M(), mg_i.I(), mg_i.A_H_sun()] == [0.0, 12.0, 24.304, I_MG_I, 3.46737e-05]
    E, g = mg_i.E_K(), mg_i.g_K()
    assert E.tolist() == E_K and g.tolist() == [float(v) for v in G_K]
    assert not E.flags.writeable and (np.diff(E) > 0).all() and E[69] < mg_i.I()
    assert [g[k] for k in (1, 2, 3, 36, 25, 41, 53, 63, 68, 69)] == [1, 3, 5, 1, 25, 30, 30, 30, 211, 189]


def test_weights_follow_the_names_with_the_stated_exceptions():
    g = mg_i.g_K()
    assert (g[0], g[26]) == (1.0, 9.0)
    for k, name in enumerate(NAMES):
        if k in (0, 26, 25, 36, 41, 53, 63, 68, 69):
            continue
        m = re.search(r"_(\d+)([spdfghikl])(?:_([13])?([SPDFGHIKL])o?(\d)?)?$", name)
        l = "spdfghikl".index(m.group(2))
        if m.group(5):
            assert g[k] == 2 * int(m.group(5)) + 1
        elif m.group(3):
            assert g[k] == int(m.group(3)) * (2 * "SPDFGHIKL".index(m.group(4)) + 1)
        else:
            assert g[k] == 4 * (2 * l + 1), name


def test_cooling_efficiency():
    T, L = mg_i.Lambda_vs_T()
    assert (T[0], T[188]) == (10000.0, 100000000.0)
    assert (L[0], L[1], L[2], L[122], L[123], L[138], L[188]) == (9.12e-21, 1.18e-20, 1.5e-20, 1.76e-17, 1.76e-17, 2.18e-17, 5.05e-17)
    assert (np.diff(L) >= 0).all()


# ----------------------------------------------------------------------------------------------
# Oscillator strengths


def test_oscillator_strength_cells(f):
    assert f.shape == (K, K) and not f.flags.writeable
    filled = {i: np.flatnonzero(f[i]).tolist() for i in range(K) if f[i].any()}
    assert filled == F_COLUMNS
    assert (f != 0).sum() == 461 and not np.tril(f).any()
    assert not f[[68, 69]].any() and not f[:, [0, 4, 5, 6, 69]].any()
    assert sorted(i for i in range(K) if f[i, 68]) == sorted(set(range(68)) - {35, 44, 45, 54, 55, 56})


@pytest.mark.parametrize("pair, value", sorted(STATED_F.items()))
def test_stated_oscillator_strengths(f, pair, value):
    assert f[pair] == value


def test_oscillator_strength_values(f):
    values = f[f != 0]
    assert values.min() == 2.24e-09 and values.max() == 3.9
    assert np.argwhere(f == 3.9).tolist() == [[59, 62]] and np.argwhere(f == 2.24e-09).tolist() == [[6, 42]]
    assert f[0, 4] == 0.0 and f[3, 27] == 0.0
    five = {(53, 64), (54, 65)}
    assert all(digits_at_most(f[i, j], 5 if (i, j) in five else 4) for i, j in np.argwhere(f != 0))
    # The three 3Po levels take equal strengths upward except at the stated cells.
    for j in range(K):
        if j not in (11, 18, 26, 27):
            assert f[1, j] == f[2, j] == f[3, j], j


# ----------------------------------------------------------------------------------------------
# Photoionization cross sections


def test_cross_section_entries(sigma):
    assert len(sigma) == K and [k for k, t in enumerate(sigma) if t.shape[1] == 0] == EMPTY_SIGMA
    assert {k: t.shape[1] for k, t in enumerate(sigma) if t.shape[1]} == {k: v[0] for k, v in CROSS_SECTIONS.items()}
    assert sum(t.shape[1] for t in sigma) == 53053
    assert np.array_equal(sigma[1], sigma[2]) and np.array_equal(sigma[1], sigma[3])
    distinct = {t.tobytes() for t in sigma if t.shape[1]}
    assert len(distinct) == 52
    nu = np.concatenate([t[0] for t in sigma])
    s = np.concatenate([t[1] for t in sigma])
    assert (nu.min(), nu.max()) == (4.067017e13, 3.706485e16)
    assert (s[s > 0].min(), s.max(), (s == 0).sum(), (s < 0).sum()) == (3.827e-27, 1.953e-13, 400, 0)
    assert all(digits_at_most(x, 7) for x in nu) and all(digits_at_most(x, 4) for x in s)


@pytest.mark.parametrize("k", sorted(CROSS_SECTIONS))
def test_cross_section_table(sigma, k):
    N, first, lowest, lowest_column, windows, twice = CROSS_SECTIONS[k]
    nu, s = sigma[k]
    last = N - 1 if lowest_column < 0 else lowest_column
    assert nu[0] == first and nu[last] == lowest and nu.min() == lowest
    body = nu[:last + 1]
    assert (np.diff(body) <= 0).all()
    if lowest_column >= 0:
        assert nu[-1] > nu[0]
    zero = np.flatnonzero(s == 0)
    assert len(zero) == 2 * windows
    starts = zero[::2]
    assert (zero[1::2] == starts + 1).all()
    for c in starts:
        assert nu[c - 1] == nu[c] > nu[c + 1] == nu[c + 2] and s[c - 1] > 0 and s[c + 2] > 0
    if windows:
        reference = WINDOWS_23 if k < 39 else WINDOWS_39
        edges = [(nu[c], nu[c + 1]) for c in starts]
        tolerance = 0.05 if k < 39 else 0.03
        for q, ((a, b), (ra, rb)) in enumerate(zip(edges, reference)):
            assert abs(b / rb - 1) <= tolerance
            if q == 0 and twice and k != 63:
                assert 3.167061e15 <= a <= 3.179601e15
            else:
                assert abs(a / ra - 1) <= tolerance
        if twice:
            c = starts[0] - 2
            assert nu[c] == nu[c + 1] and s[c] == s[c + 1]
    else:
        assert (np.diff(nu) < 0).all()
    ratio = lowest / ((I_MG_I - mg_i.E_K()[k]) / H_EV)
    assert 0.7888 <= round(ratio, 4) <= 1.0032
    for c, value in STATED_COLUMNS.get(k, {}).items():
        assert (nu[c], s[c]) == value


def test_stray_column_of_entry_61_is_column_0_of_entry_51(sigma):
    assert tuple(sigma[61][:, -1]) == tuple(sigma[51][:, 0]) == (1.482423e16, 2.161e-23)


# ----------------------------------------------------------------------------------------------
# Effective collision strengths


def test_collision_cells(ups):
    filled = {i: [j for j in range(K) if ups[i][j].shape[1]] for i in range(K)}
    assert {i: c for i, c in filled.items() if c} == COLLISION_COLUMNS
    assert sum(len(c) for c in filled.values()) == 305
    for i, cols in COLLISION_COLUMNS.items():
        for j in cols:
            assert ups[i][j].shape == (2, 9) and ups[i][j][0].tolist() == T_GRID
    for i, j in [(0, 0), (4, 0), (16, 17), (0, 25), (69, 68)]:
        assert ups[i][j].shape == (2, 0)


@pytest.mark.parametrize("pair, row", sorted(STATED_ROWS.items()))
def test_stated_collision_rows(ups, pair, row):
    assert ups[pair[0]][pair[1]][1].tolist() == row


def test_collision_values(ups):
    cells = {(i, j): ups[i][j][1] for i, cols in COLLISION_COLUMNS.items() for j in cols}
    for j in COLLISION_COLUMNS[1]:
        assert np.array_equal(cells[(1, j)], cells[(2, j)]) and np.array_equal(cells[(1, j)], cells[(3, j)])
    assert len({tuple(r) for r in cells.values()}) == 275
    values = np.concatenate(list(cells.values()))
    assert values.min() == 3.1e-06 and values.max() == 936.0
    assert [(p, int(r.argmin())) for p, r in cells.items() if r.min() == 3.1e-06] == [((17, 26), 0)]
    assert [(p, int(r.argmax())) for p, r in cells.items() if r.max() == 936.0] == [((13, 16), 8)]
    assert all((np.diff(r) > 0).all() for r in cells.values())
    assert all(digits_at_most(v, 3) for v in values)


def test_ground_photoionization_rate_agrees_with_the_verner_fit(sigma):
    # Verner et al. (1996), Mg I ground state: E_th 7.646 eV, E_max 54.9 eV, E0 11.97 eV,
    # sigma0 1.372e8 Mb, y_a 0.2228, P 15.74, y_w 0.2805.
    E = np.geomspace(7.646, 54.9, 400)
    y = E / 11.97
    verner = 1.372e8 * 1e-18 * ((y - 1) ** 2 + 0.2805 ** 2) * y ** (0.5 * 15.74 - 5.5) * (1 + np.sqrt(y / 0.2228)) ** -15.74
    spectrum = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    pi = quoral.transition.photoionization
    ratio = pi.R_ik(sigma[0], spectrum, 0.0) / pi.R_ik(np.vstack([E / H_EV, verner]), spectrum, 0.0)
    assert 0.5 < ratio < 2.0


def test_continuum_oscillator_strengths_keep_the_sum_rule(sigma):
    # Two valence electrons: the continuum oscillator strength of each term, the integral of sigma
    # over frequency divided by pi e^2 / (m c), stays below the Thomas-Reiche-Kuhn sum of 2.
    for t in sigma:
        if t.shape[1]:
            order = np.argsort(t[0], kind="stable")
            assert 0 < np.trapezoid(t[1][order], t[0][order]) / 0.026540 < 2.0
