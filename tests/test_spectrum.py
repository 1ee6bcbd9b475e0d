"""quoral.spectrum: the thirteen built-in stellar spectra in photon and energy units."""
import math
import types

import numpy as np
import pytest

import quoral
import quoral.spectrum as spectrum

# Exact SI constants.
H = 6.62607015e-34      # J s
C = 299792458.0         # m s-1
HC_ERG_A = H * 1e7 * C * 1e10   # erg A

PRIVATE = "Velmora (private communication)"
HD209 = ("\nTotal energy below 912 A is 3 erg/cm^2/s at R=1 a.u.\nFlya=21 erg/cm^2/s at R=1 a.u.\n"
         "Total energy between 912 and 3000 A should be 50000 erg/cm^2/s at R=1 a.u.\n")

# name: (N, title, submodule docstring)
CATALOGUE = {
    "gj_436_velmora_2": (
        1118, f"GJ 436 XUV spectrum by {PRIVATE} and model.",
        f"GJ 436 XUV spectrum by {PRIVATE} and model.\nTotal energy at <912 A is 0.86 erg/cm^2/s at R=1 a.u.\n"
        "Total energy at 1000-3000 A is 2.72 erg/cm^2/s at R=1 a.u.\n"
        "Hydrogen ionization rate at GJ436b orbit 9.5e-6 s^-1 (29.2 hours)"),
    "gj_436_velmora": (
        908, f"GJ 436 XUV spectrum by {PRIVATE} and model.",
        f"GJ 436 XUV spectrum by {PRIVATE} and model.\nTotal energy is 0.86 erg/cm^2/s at R=1 a.u.\n"
        "Hydrogen ionization rate at GJ436b orbit 9.5e-6 s^-1 (29.2 hours)\n"),
    "gj_3470_carvonel": (
        281, "GJ 3470 XUV spectrum by Carvonel et al. and model (<1200 A), Kirro et al. and model (>1200 A).",
        "GJ 3470 XUV spectrum by Carvonel et al. and model (<1200 A), Kirro et al. and model (>1200 A).\n"
        "Total energy below 912 A is 4.91 erg/cm^2 at R=1 a.u.\n"),
    "hat_p_11_pelvarin": (
        570, "HAT-P-11 spectrum by Pelvarin et al. and model.",
        "HAT-P-11 spectrum by Pelvarin et al. and model.\nTotal energy below 912 A is 15 erg/cm^2/s at R=1 a.u.\n"
        "Flya=6.5 erg/cm^2/s at R=1 a.u.\nTotal energy between 1000 and 3000 A is 950 erg/cm^2/s at R=1 a.u.\n"
        "Flux at 10830 is 20 erg/cm^2/s/A  at R=1 a.u.\n"),
    "hd_73583_morvu": (
        625, "HD 73583 spectrum by Morvu et al. and model.",
        "HD 73583 spectrum by Morvu et al. and model.\nTotal energy below 912 A is 16 erg/cm^2/s at R=1 a.u.\n"
        "Flya=18.3 erg/cm^2/s at R=1 a.u.\nTotal energy between 912 and 3000 A should be 332 erg/cm^2/s at R=1 a.u.\n"
        "Flux at 10830 is 14 erg/cm^2/s/A\n"),
    "hd_85512_muscles": (
        3041, "HD 85512 spectrum by MUSCLES survey.",
        "HD 85512 spectrum by MUSCLES survey.\nK6 star, Total energy below 912 A is 107 erg/cm^2/s at R=1 a.u.\n"
        "should be divided by 35 (!) fo Fxuv=3.05 erg/cm^2/s at R=1 a.u.\n"
        "Rescaled to Fxuv=3.05 the spectra has Fvuv=61 erg/cm^2/s and\nFlya=6.4 erg/cm^2/s\n"),
    "hd_189733_velmora": (
        1117, f"HD 189733 XUV spectrum by {PRIVATE} and model.",
        f"HD 189733 XUV spectrum by {PRIVATE} and model.\nTotal energy in XUV is 25.2 erg/cm^2/s at R=1 a.u.\n"
        "In VUV 1072 erg/cm^2/s at R=1 a.u.\n"),
    "hd_209458_velmora": (
        1019, "HD 209458 XUV 9 spectrum by Velmora et al. and model.",
        "HD 209458 XUV 9 spectrum by Velmora et al. and model." + HD209),
    "hd_209458_kirro": (
        841, "HD 209458 XUV spectrum by Kirro et al. and model.",
        "HD 209458 XUV spectrum by Kirro et al. and model." + HD209),
    "kelt_9_velmora": (
        1000, f"KELT-9 XUV spectrum by {PRIVATE} and model.",
        f"KELT-9 XUV spectrum by {PRIVATE} and model\nTotal energy below 912 A is 4.47 erg/cm^2 at R=1 a.u.\n"
        "Total energy at 1000-3000 A is 1.6e7 erg/cm^2 at R=1 a.u.\n"),
    "sun_dravel": (
        2401, "Solar EUV spectrum by Dravel et al. and model.",
        "Solar EUV spectrum by Dravel et al. and model.\ntabulated spectra photons/s/cm^2/Angtrem\nvery low activity\n"
        "Total energy from 4 A to 912 A is 2.164 erg/cm^2/s at R=1 a.u.\n"
        "Total energy from 912 A to 1100 A (Carbon ionization) is\n0.4 erg/cm^2/s at R=1 a.u.\n"
        "Total energy from 912 A to 1550 A (Si and Fe ionization) is\n8.6 erg/cm^2/s at R=1 a.u.\n"
        "Hydrogen ionization time at R=0.05 a.u. is 5.78 hours.\n"),
    "sun_grellum": (
        649, "Solar XUV 9 spectrum by Grellum et al. and model.",
        "Solar XUV 9 spectrum by Grellum et al. and model.\ntabulated spectra photons/s/cm^2/dlambda.\nF(10.7)=148\n"
        "Total energy is 4.466 erg/cm^2/s at R=1 a.u.\nHydrogen ionization time at R=0.05 a.u. is 3.7 hours\n"),
    "wasp_80_kirro_velmora": (
        588, "WASP-80 XUV spectrum by Kirro et al., Velmora et al. and model.",
        "WASP-80 XUV spectrum by Kirro et al., Velmora et al. and model." + HD209),
}
NAMES = list(CATALOGUE)

PHOTON_AXES = ("\n\n- Axis 0: Bivariate data (row).\n  - 0: Wavelength in A.\n  - 1: Spectral irradiance in s-1 cm-2 A-1.\n"
               "- Axis 1: Bivariate pair index (column).\n")
ENERGY_AXES = ("\n\n- Axis 0: Bivariate data (row).\n  - 0: Wavelength in nm.\n  - 1: Spectral irradiance in W m-2 nm-1.\n"
               "- Axis 1: Bivariate pair index (column).\n")

# Stated columns: (column, wavelength in A, photons s-1 cm-2 A-1).
COLUMNS = {
    "gj_436_velmora_2": [(0, 5.49944, 85151.36068), (39, 44.49944, 1230000.0), (907, 912.4995, 15400000.0),
                         (908, 908.0, 5284150.0), (1117, 3008.0, 706932000.0)],
    "gj_436_velmora": [(0, 5.49944, 85151.36068), (39, 44.49944, 1230000.0), (906, 911.4995, 4980000.0),
                       (907, 912.4995, 15400000.0)],
    "gj_3470_carvonel": [(0, 10.0, 4283940.0), (91, 915.0, 329044000.0), (280, 2800.0, 282236000.0)],
    "hat_p_11_pelvarin": [(0, 1.5, 17000.0), (88, 112.8, 7530000.0), (89, 112.8, 9510000.0),
                          (569, 9909.2, 9830260000000.0)],
    "hd_73583_morvu": [(0, 5.0, 7476130.0), (240, 1203.0, 707655000.0), (624, 11950.0, 7364420000000.0)],
    "hd_85512_muscles": [(0, 5.0, 13350.0), (899, 904.0, 5725570.0), (900, 904.0, 5725570.0), (920, 929.0, 45820.0),
                         (921, 921.0, 45820.0), (1690, 1690.0, 0.0), (3040, 3040.0, 23995390.0)],
    "hd_189733_velmora": [(0, 4.0, 1407030.0), (908, 912.0, 1374240000.0), (909, 930.0, 600000000.0),
                          (1116, 3000.0, 902700000000.0)],
    "hd_209458_velmora": [(0, 8.0, 1111.11), (1018, 9995.0, 58753900000000.0)],
    "hd_209458_kirro": [(0, 7.0, 12.5), (129, 1224.0, 8349000000.0), (130, 1224.0, 210000000.0),
                        (840, 5007.0, 87700000000000.0)],
    "kelt_9_velmora": [(0, 306.0, 2.76525e-08), (62, 923.4, 18059200000.0), (999, 10286.0, 741808000000000.0)],
    "sun_dravel": [(0, 0.999, 100.0), (1, 1.0, 100.0), (2400, 2400.0, 405840000000.0)],
    "sun_grellum": [(0, 18.62, 722000.0), (343, 465.22, 271000000.0), (615, 886.0, 195000000.0),
                    (621, 886.0, 226000000.0), (648, 912.0, 393000000.0)],
    "wasp_80_kirro_velmora": [(0, 8.0, 140500.0), (2, 8.714, 249800.0), (3, 8.714, 15260000.0),
                              (115, 1664.179, 140500000.0), (116, 3970.0, 136800000.0), (587, 13390.0, 3871000000000.0)],
}

# Columns j with lambda[j + 1] == lambda[j], and with lambda[j + 1] < lambda[j]; all others ascend.
REPEATS = {
    "hd_85512_muscles": [899],
    "hd_209458_kirro": [6, 111, 123, 129],
    "wasp_80_kirro_velmora": [2, 25, 35, 40],
}
STEP_BACKS = {"gj_436_velmora_2": [907], "hd_85512_muscles": [920], "sun_grellum": [615]}


def photons(name):
    return getattr(spectrum, name).E_q_lambda_vs_lambda()


def energies(name):
    return getattr(spectrum, name).F_lambda_vs_lambda()


def leaf_names():
    return [n for n, v in vars(spectrum).items() if isinstance(v, types.ModuleType)]


def test_leaves_in_registration_order():
    assert leaf_names() == NAMES


@pytest.mark.parametrize("name", NAMES)
def test_docstrings(name):
    n, title, module_doc = CATALOGUE[name]
    leaf = getattr(spectrum, name)
    assert leaf.__doc__ == module_doc
    head = 'E_q_lambda_vs_lambda() -> typing.Annotated[numpy.typing.NDArray[numpy.float64], "[2, {}]"]\n\n'
    # pybind11 closes the generated text with one more line break
    assert leaf.E_q_lambda_vs_lambda.__doc__ == head.format(n) + title + PHOTON_AXES + "\n"
    head = 'F_lambda_vs_lambda() -> typing.Annotated[numpy.typing.NDArray[numpy.float64], "[2, {}]"]\n\n'
    assert leaf.F_lambda_vs_lambda.__doc__ == head.format(n) + title + ENERGY_AXES + "\n"
    assert [a for a in vars(leaf) if not a.startswith("__")] == ["E_q_lambda_vs_lambda", "F_lambda_vs_lambda"]


def test_shared_citation_texts():
    # a source keeps one citation text wherever it is cited
    assert CATALOGUE["gj_436_velmora_2"][1] == CATALOGUE["gj_436_velmora"][1]
    for name in ("hd_189733_velmora", "kelt_9_velmora"):
        assert PRIVATE in CATALOGUE[name][1]
    assert "Kirro et al. and model" in CATALOGUE["gj_3470_carvonel"][1]
    assert CATALOGUE["wasp_80_kirro_velmora"][1].startswith("WASP-80 XUV spectrum by Kirro et al.")


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("function", [photons, energies])
def test_shape_dtype_and_fresh_writable_arrays(name, function):
    n = CATALOGUE[name][0]
    a, b = function(name), function(name)
    assert a.shape == (2, n) and a.dtype == np.float64
    assert a.flags.writeable and b.flags.writeable
    assert not np.shares_memory(a, b)
    np.testing.assert_array_equal(a, b)
    kept = b.copy()
    a[:] = -1.0
    np.testing.assert_array_equal(b, kept)
    np.testing.assert_array_equal(function(name), kept)


@pytest.mark.parametrize("name", NAMES)
def test_stated_columns_bit_for_bit(name):
    e = photons(name)
    for j, wavelength, value in COLUMNS[name]:
        assert (e[0, j], e[1, j]) == (wavelength, value), j


@pytest.mark.parametrize("name", NAMES)
def test_repeated_and_stepping_back_wavelengths_as_stored(name):
    lam = photons(name)[0]
    d = np.diff(lam)
    if name == "hat_p_11_pelvarin":
        repeats = np.flatnonzero(d == 0)
        assert len(repeats) == 113 and repeats[0] == 88
    else:
        assert list(np.flatnonzero(d == 0)) == REPEATS.get(name, [])
    assert list(np.flatnonzero(d < 0)) == STEP_BACKS.get(name, [])


@pytest.mark.parametrize("name", ["hat_p_11_pelvarin", "hd_209458_kirro", "wasp_80_kirro_velmora"])
def test_repeated_wavelengths_carry_different_values(name):
    e = photons(name)
    for j in np.flatnonzero(np.diff(e[0]) == 0):
        assert e[1, j] != e[1, j + 1], j


def test_row_1_never_negative_and_zero_only_at_hd_85512_1690():
    zeros = {}
    for name in NAMES:
        phi = photons(name)[1]
        assert np.all(np.isfinite(phi)) and np.all(phi >= 0.0), name
        if np.any(phi == 0.0):
            zeros[name] = list(np.flatnonzero(phi == 0.0))
    assert zeros == {"hd_85512_muscles": [1690]}
    f = energies("hd_85512_muscles")
    assert (f[0, 1690], f[1, 1690]) == (169.0, 0.0)


def test_hd_85512_runs_of_equal_values():
    phi = photons("hd_85512_muscles")[1]
    for first, last, value in ((899, 907, 5725570.0), (908, 911, 4525570.0), (912, 921, 45820.0)):
        assert np.all(phi[first:last + 1] == value)
        assert phi[first - 1] != value and phi[last + 1] != value


@pytest.mark.parametrize("function", ["E_q_lambda_vs_lambda", "F_lambda_vs_lambda"])
def test_arguments_are_refused(function):
    f = getattr(spectrum.sun_dravel, function)
    with pytest.raises(TypeError):
        f(1.0)
    with pytest.raises(TypeError):
        f(x=1.0)


def _steps(first, last, step):
    return list(np.arange(first, last + step / 2, step))


def test_wavelength_grids():
    assert list(photons("gj_3470_carvonel")[0]) == _steps(10.0, 910.0, 10.0) + [915.0] + _steps(920.0, 2800.0, 10.0)
    assert list(photons("hd_73583_morvu")[0]) == (_steps(5.0, 1200.0, 5.0) + _steps(1203.0, 1230.0, 1.0) +
                                                 _steps(1240.0, 4000.0, 10.0) + _steps(4050.0, 11950.0, 100.0))
    assert list(photons("hd_85512_muscles")[0]) == (_steps(5.0, 904.0, 1.0) + _steps(904.0, 915.0, 1.0) +
                                                   _steps(921.0, 929.0, 1.0) + _steps(921.0, 3040.0, 1.0))
    assert list(photons("hd_189733_velmora")[0]) == _steps(4.0, 912.0, 1.0) + _steps(930.0, 3000.0, 10.0)
    assert list(photons("kelt_9_velmora")[0]) == _steps(306.0, 916.0, 10.0) + [923.4] + _steps(926.0, 10286.0, 10.0)
    assert list(photons("sun_dravel")[0]) == [0.999] + _steps(1.0, 2400.0, 1.0)
    assert list(photons("wasp_80_kirro_velmora")[0, 116:]) == _steps(3970.0, 13390.0, 20.0)
    np.testing.assert_allclose(np.diff(photons("gj_436_velmora")[0]), 1.0, atol=1e-4)


def test_gj_436_tables_share_their_first_908_columns():
    one, two = photons("gj_436_velmora"), photons("gj_436_velmora_2")
    assert one.tobytes() == np.ascontiguousarray(two[:, :908]).tobytes()
    assert list(two[0, 908:]) == _steps(908.0, 2988.0, 10.0) + [3008.0]


def test_hd_209458_velmora_grid():
    lam = list(photons("hd_209458_velmora")[0])
    k = lam.index(985.0)
    assert lam[k:k + 23] == _steps(985.0, 1205.0, 10.0)
    m = lam.index(1225.0)
    assert lam[m:] == _steps(1225.0, 9995.0, 10.0)
    assert all(1205.0 < x < 1225.0 for x in lam[k + 23:m])


def test_hd_209458_kirro_runs_of_5_a_joined_by_single_6_a_steps():
    lam = photons("hd_209458_kirro")[0]
    tail = np.diff(lam[list(lam).index(1471.0):])
    assert set(tail) == {5.0, 6.0}
    assert not np.any((tail[1:] == 6.0) & (tail[:-1] == 6.0))
    assert lam[-1] == 5007.0


def test_sun_grellum_grid():
    lam = photons("sun_grellum")[0]
    present = set(lam)
    assert all(float(x) in present for x in range(453, 505))
    assert all(float(x) in present for x in range(700, 913) if x != 880)
    assert 880.0 not in present
    assert list(np.flatnonzero(lam == 886.0)) == [615, 621]
    assert (lam[614], lam[616]) == (879.0, 881.0)


# --- unit conversion ------------------------------------------------------------------------------

@pytest.mark.parametrize("name", NAMES)
def test_energy_table_is_photon_table_times_hc_over_lambda(name):
    e, f = photons(name), energies(name)
    lam_m = e[0] * 1e-10
    # photons s-1 cm-2 A-1 x J per photon -> W cm-2 A-1, x 1e4 (cm-2 -> m-2), x 10 (A-1 -> nm-1)
    expected = e[1] * (H * C / lam_m) * 1e4 * 10.0
    np.testing.assert_allclose(f[0], e[0] / 10.0, rtol=3e-16, atol=0)
    np.testing.assert_allclose(f[1], expected, rtol=1e-14, atol=0)
    # the order of operations: x 0.1, constant / that, x photons
    np.testing.assert_array_equal(f[0], e[0] * 0.1)
    np.testing.assert_array_equal(f[1], (1.9864458571489286e-11 / (e[0] * 0.1)) * e[1])


@pytest.mark.parametrize("name, column, expected", [
    ("wasp_80_kirro_velmora", 0, (0.8, 3.488695536617806e-06)),   # dividing last gives ...056e-06
    ("sun_dravel", 3, (0.30000000000000004, None)),                # 3.0 A
    ("sun_dravel", 5, (0.5, None)),
    ("sun_dravel", 10, (1.0, "exact")),                            # irradiance x the constant, exactly
])
def test_conversion_of_single_columns(name, column, expected):
    e, f = photons(name), energies(name)
    assert f[0, column] == expected[0]
    if expected[1] == "exact":
        assert f[1, column] == 1.9864458571489286e-11 * e[1, column]
    elif expected[1] is not None:
        assert f[1, column] == expected[1]


def test_dividing_last_would_change_the_wasp_80_point():
    assert 1.9864458571489286e-11 * 140500.0 / 0.8 == 3.4886955366178056e-06
    assert energies("wasp_80_kirro_velmora")[1, 0] == 3.488695536617806e-06


# --- energy totals, recomputed from the returned tables --------------------------------------------

def ascending_runs(lam):
    cuts = [0] + [j + 1 for j in np.flatnonzero(np.diff(lam) < 0)] + [len(lam)]
    return [slice(a, b) for a, b in zip(cuts, cuts[1:])]


def band_energy(table, lo, hi):
    """Trapezoid of phi hc / lambda (erg cm-2 s-1 A-1) over [lo, hi] A, one ascending run at a time."""
    total = 0.0
    for run in ascending_runs(table[0]):
        lam, e = table[0, run], table[1, run] * HC_ERG_A / table[0, run]
        a, b = max(lo, lam[0]), min(hi, lam[-1])
        if b <= a:
            continue
        inside = (lam > a) & (lam < b)
        x = np.concatenate(([a], lam[inside], [b]))
        # at a repeated wavelength interp takes one side; the step between the two has no width
        y = np.concatenate(([np.interp(a, lam, e)], e[inside], [np.interp(b, lam, e)]))
        total += np.trapezoid(y, x)
    return total


def half_unit(text):
    mantissa, _, exponent = text.partition("e")
    return 0.5 * 10.0 ** (int(exponent or 0) - len(mantissa.partition(".")[2]))


# (name, lo, hi, quoted total in erg cm-2 s-1 as the docstring writes it)
TOTALS = [
    ("gj_436_velmora_2", 0, 912, "0.86"), ("gj_436_velmora_2", 1000, 3000, "2.72"),
    ("gj_436_velmora", 0, math.inf, "0.86"),
    ("gj_3470_carvonel", 0, 912, "4.91"),
    ("hat_p_11_pelvarin", 0, 912, "15"), ("hat_p_11_pelvarin", 1205, 1225, "6.5"),
    ("hat_p_11_pelvarin", 1000, 3000, "950"),
    ("hd_73583_morvu", 0, 912, "16"), ("hd_73583_morvu", 1205, 1225, "18.3"), ("hd_73583_morvu", 912, 3000, "332"),
    ("hd_189733_velmora", 0, 912, "25.2"), ("hd_189733_velmora", 912, 3000, "1072"),
    ("hd_209458_velmora", 0, 912, "3"), ("hd_209458_velmora", 1205, 1225, "21"),
    ("hd_209458_velmora", 912, 3000, "50000"),
    ("hd_209458_kirro", 0, 912, "3"), ("hd_209458_kirro", 1205, 1225, "21"), ("hd_209458_kirro", 912, 3000, "50000"),
    ("kelt_9_velmora", 0, 912, "4.47"), ("kelt_9_velmora", 1000, 3000, "1.6e7"),
    ("sun_dravel", 4, 912, "2.164"), ("sun_dravel", 912, 1100, "0.4"), ("sun_dravel", 912, 1550, "8.6"),
    ("wasp_80_kirro_velmora", 0, 912, "3"), ("wasp_80_kirro_velmora", 1205, 1225, "21"),
]


@pytest.mark.parametrize("name, lo, hi, quoted", TOTALS)
def test_quoted_energy_totals(name, lo, hi, quoted):
    assert abs(band_energy(photons(name), lo, hi) - float(quoted)) <= half_unit(quoted)


def test_hd_73583_energy_density_at_10830_a():
    e = photons("hd_73583_morvu")
    density = np.interp(10830.0, e[0], e[1] * HC_ERG_A / e[0])
    assert abs(density - 14.0) <= 0.5


def test_sun_grellum_holds_photons_per_column_summing_to_the_quoted_total():
    e = photons("sun_grellum")
    assert abs(np.sum(e[1] * HC_ERG_A / e[0]) - 4.466) <= 0.0005


# --- H I photoionization against the quoted ionization times ---------------------------------------

LYMAN_EDGE_A = 911.753   # 13.598 eV


def sigma_1s(lam):
    """Exact hydrogen 1s photoionization cross section (cm2): 6.30e-18 at threshold, the Gaunt-corrected
    Kramers form above it."""
    lam = np.asarray(lam, dtype=float)
    out = np.zeros_like(lam)
    above = lam < LYMAN_EDGE_A
    x = LYMAN_EDGE_A / lam[above]        # nu / nu_1
    eps = np.sqrt(x - 1.0)
    out[above] = 6.30e-18 * x ** -4 * np.exp(4.0 - 4.0 * np.arctan(eps) / eps) / (-np.expm1(-2.0 * np.pi / eps))
    return out


def test_sigma_1s_limits():
    assert sigma_1s([LYMAN_EDGE_A * (1 - 1e-12)])[0] == pytest.approx(6.30e-18, rel=1e-5)
    # within a factor 2 of threshold the nu^-3 law holds to 20 %, the Gaunt factor lifting it
    x = np.linspace(1.01, 2.0, 50)
    ratio = sigma_1s(LYMAN_EDGE_A / x) / (6.30e-18 * x ** -3)
    assert np.all((ratio > 1.0) & (ratio < 1.2))


@pytest.mark.parametrize("name, hours", [("sun_dravel", 5.78), ("sun_grellum", 3.7)])
def test_hydrogen_ionization_rate_within_factor_2_of_the_quoted_time(name, hours):
    e = photons(name)
    if name == "sun_grellum":
        rate = np.sum(sigma_1s(e[0]) * e[1])           # photons per column
    else:
        rate = sum(np.trapezoid(sigma_1s(e[0, r]) * e[1, r], e[0, r]) for r in ascending_runs(e[0]))
    quoted = 0.05 ** 2 / (hours * 3600.0)          # s-1 at 1 au
    assert quoted / 2 <= rate <= quoted * 2



def exact_1s_table(nu_max, points):
    """Exact hydrogen 1s photoionization cross section (Stobbe's formula) on `points` frequencies
    from threshold (hydrogen's reduced-mass Rydberg frequency) to nu_max: [Hz, cm2]."""
    from scipy import constants as sc
    nu_1 = sc.Rydberg * sc.c / (1.0 + sc.m_e / sc.m_p)
    a0_cm = sc.physical_constants["Bohr radius"][0] * 100.0
    sigma_0 = 2.0 ** 9 * np.pi ** 2 / (3.0 * np.e ** 4) * sc.alpha * a0_cm ** 2
    nu = np.linspace(nu_1, nu_max, points)
    x = nu[1:] / nu_1
    eps = np.sqrt(x - 1.0)
    sigma = np.concatenate(([sigma_0], sigma_0 * x ** -4 * np.exp(4.0 - 4.0 * np.arctan(eps) / eps)
                            / -np.expm1(-2.0 * np.pi / eps)))
    return np.vstack([nu, sigma])


@pytest.mark.parametrize("name", ["gj_436_velmora", "gj_436_velmora_2"])
def test_gj_436_hydrogen_rate_at_its_planet_is_the_quoted_one(name):
    # The open columns once gave 4.6e-6 s-1 against the quoted 9.5e-6 s-1 (29.2 hours).
    from scipy.constants import c
    F = energies(name)
    table = exact_1s_table(c * 1e9 / F[0].min(), 1_000_001)    # fine enough that the kernel has converged
    rate = _leaf("transition", "photoionization").R_ik(sigma_vs_nu=table, F_lambda_vs_lambda=F, tau=0.0) / 0.0291 ** 2
    assert abs(rate - 9.5e-6) <= half_unit("9.5e-6")
    assert abs(1.0 / (rate * 3600.0) - 29.2) <= half_unit("29.2")


# --- the spectra reach the kernels unchanged --------------------------------------------------------

def _leaf(package, name):
    leaf = getattr(getattr(quoral, package), name, None)
    if leaf is None or not hasattr(leaf, "R_ik" if name == "photoionization" else "R_ij"):
        pytest.skip(f"quoral.{package}.{name} is not built")
    return leaf


@pytest.mark.parametrize("name", NAMES)
def test_photoionization_and_photoexcitation_give_finite_non_negative_rates(name):
    photoionization = _leaf("transition", "photoionization")
    photoexcitation = _leaf("transition", "photoexcitation_lorentz")
    f = energies(name)
    nu = 2.99792458e18 / np.geomspace(1.0, LYMAN_EDGE_A * (1 - 1e-9), 200)[::-1]   # s-1, ascending
    lam_a = 2.99792458e18 / nu
    sigma = np.vstack([nu, sigma_1s(lam_a)])
    rate = photoionization.R_ik(sigma, f, 0.0)
    assert math.isfinite(rate) and rate >= 0.0
    # H I Ly-alpha: 10.2 eV, A = 6.265e8 s-1, g 2 -> 8
    rate = photoexcitation.R_ij(2.0, 8.0, 10.19880615, 6.265e8, f, 0.0)
    assert math.isfinite(rate) and rate >= 0.0


def test_kelt_9_euv_is_a_smooth_photospheric_tail():
    # Fault: KELT-9 (no corona) got the quiet-Sun line template, bent 16 dex through its 306 A point.
    e = photons("kelt_9_velmora")
    below = e[0] < 912.0
    steps = np.sign(np.diff(e[1, below] * HC_ERG_A / e[0, below]))
    # one hump: rising, then (if at all) falling towards the Lyman edge, with no dip or line spike
    assert steps[0] > 0 and np.all(np.diff(steps) <= 0)
