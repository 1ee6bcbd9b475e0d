"""What every ion module of quoral.element shares: its functions, their types, read-only
results, docstring layout, the shared temperature grid and the term enumeration. Parametrised
over the ion modules built so far, so a new ion is covered as soon as it is registered."""
import collections
import operator

import numpy as np
import pytest

import quoral

Ion = collections.namedtuple("Ion", "module label K element f_KK sigma_vs_nu_K n_K f_vs_T_KK", defaults=(True,))

# module, ion label, number of terms, element, and which optional functions the module offers.
IONS = [
    Ion("h_i", "H I", 19, "H", False, False, True),
    Ion("h_ii", "H II", 1, "H", True, False, True),
    Ion("c_i", "C I", 158, "C", True, True, False),
    Ion("c_ii", "C II", 77, "C", True, True, False),
    Ion("c_iii", "C III", 1, "C", True, True, False),
    Ion("n_i", "N I", 59, "N", True, True, True),
    Ion("n_ii", "N II", 1, "N", True, True, True),
    Ion("o_i", "O I", 51, "O", True, True, True),
    Ion("o_ii", "O II", 1, "O", True, True, True),
    Ion("mg_i", "Mg I", 70, "Mg", True, True, False),
    Ion("mg_ii", "Mg II", 43, "Mg", True, True, False),
    Ion("mg_iii", "Mg III", 1, "Mg", True, True, False),
    Ion("fe_i", "Fe I", 239, "Fe", True, True, True),
    Ion("fe_ii", "Fe II", 89, "Fe", True, True, True),
    Ion("fe_iii", "Fe III", 1, "Fe", True, True, True),
]
PRESENT = [ion for ion in IONS if hasattr(quoral.element, ion.module)]
if not PRESENT:
    pytest.skip("no ion module built", allow_module_level=True)

SCALAR_DOCS = {
    "i": "State of ionization in 1.",
    "Z": "Atomic number in 1.",
    "M": "Mass number in 1 (mass in Da).",
    "I": "Ionization energy in eV.",
    "A_H_sun": "Element solar abundance relative to H.",
}
ATOMIC_NUMBER = {"H": 1.0, "C": 6.0, "N": 7.0, "O": 8.0, "Mg": 12.0, "Fe": 26.0}
MASS = {"H": 1.0, "C": 12.0, "N": 14.0, "O": 16.0, "Mg": 24.304, "Fe": 55.845}

NDARRAY = 'typing.Annotated[numpy.typing.NDArray[numpy.float64], "{}"]'
# Everything of a data function's docstring from the end of its title on.
AXES = {
    "Lambda_vs_T": "\n\n- Axis 0: Bivariate data (row).\n  - 0: Temperature in K.\n"
                   "  - 1: Cooling efficiency in erg s-1 cm3.\n- Axis 1: Bivariate pair index (column).\n",
    "f_vs_T_KK": "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n"
                 "- Axis 2: Bivariate data (row).\n  - Row 0: Temperature in K.\n"
                 "  - Row 1: Effective collision strength in 1.\n- Axis 3: Bivariate pair index (column).\n",
    "E_K": "\n\n- Axis 0: Term.\n  - Energy in eV.\n",
    "f_KK": "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Final term (j-index).\n  - Oscillator strength in 1.\n",
    "sigma_vs_nu_K": "\n\n- Axis 0: Initial term (i-index).\n- Axis 1: Bivariate data (row)\n"
                     "  - Row 0: Frequency in s-1.\n  - Row 1: Cross section in cm2.\n"
                     "- Axis 2: Bivariate pair index (column).\n",
    "n_K": "\n\n- Axis 0: Term.\n  - Principal quantum number in 1.\n",
    "g_K": "\n\n- Axis 0: Term.\n  - Statistical weight in 1.\n",
}
QUANTITY = {
    "Lambda_vs_T": "cooling efficiency", "f_vs_T_KK": "effective collision strengths", "E_K": "energies",
    "f_KK": "oscillator strengths", "sigma_vs_nu_K": "photoionization cross sections",
    "n_K": "principal quantum numbers", "g_K": "statistical weights",
}

# The shared grid: 123 stated points up to 5.00e6 K, then 10**(6.70 + 0.02 m) to three digits.
GRID_LOW = [
    1.00e4, 1.05e4, 1.10e4, 1.16e4, 1.22e4, 1.28e4, 1.34e4, 1.41e4, 1.48e4, 1.55e4, 1.63e4, 1.71e4, 1.80e4,
    1.89e4, 1.99e4, 2.09e4, 2.20e4, 2.31e4, 2.43e4, 2.56e4, 2.69e4, 2.83e4, 2.98e4, 3.14e4, 3.30e4, 3.47e4,
    3.65e4, 3.84e4, 4.04e4, 4.26e4, 4.48e4, 4.71e4, 4.96e4, 5.22e4, 5.49e4, 5.78e4, 6.08e4, 6.40e4, 6.74e4,
    7.09e4, 7.46e4, 7.86e4, 8.27e4, 8.70e4, 9.16e4, 9.64e4, 1.02e5, 1.07e5, 1.12e5, 1.18e5, 1.24e5, 1.31e5,
    1.38e5, 1.45e5, 1.53e5, 1.61e5, 1.69e5, 1.78e5, 1.88e5, 1.98e5, 2.08e5, 2.19e5, 2.30e5, 2.42e5, 2.55e5,
    2.69e5, 2.83e5, 2.98e5, 3.13e5, 3.30e5, 3.47e5, 3.66e5, 3.85e5, 4.05e5, 4.26e5, 4.49e5, 4.72e5, 4.97e5,
    5.23e5, 5.51e5, 5.80e5, 6.10e5, 6.43e5, 6.76e5, 7.12e5, 7.49e5, 7.89e5, 8.30e5, 8.74e5, 9.20e5, 9.69e5,
    1.02e6, 1.07e6, 1.13e6, 1.19e6, 1.25e6, 1.32e6, 1.39e6, 1.46e6, 1.54e6, 1.62e6, 1.70e6, 1.79e6, 1.89e6,
    1.99e6, 2.09e6, 2.20e6, 2.32e6, 2.44e6, 2.57e6, 2.70e6, 2.84e6, 2.99e6, 3.15e6, 3.32e6, 3.49e6, 3.68e6,
    3.87e6, 4.07e6, 4.29e6, 4.51e6, 4.75e6, 5.00e6,
]
GRID = np.array(GRID_LOW + [float(f"{10.0 ** (6.70 + 0.02 * m):.2e}") for m in range(66)])


def module(ion):
    return getattr(quoral.element, ion.module)


def offered(ion):
    names = ["Lambda_vs_T"] + ["f_vs_T_KK"] * ion.f_vs_T_KK + ["E_K", "i", "Z", "M", "I", "A_H_sun"]
    names += ["f_KK"] * ion.f_KK + ["sigma_vs_nu_K"] * ion.sigma_vs_nu_K + ["n_K"] * ion.n_K + ["g_K", "STRUCTURE"]
    return names


def data_functions(ion):
    return [name for name in offered(ion) if name in AXES]


def arrays(value):
    """Every array in a result, at any list depth."""
    if isinstance(value, list):
        for item in value:
            yield from arrays(item)
    else:
        yield value


def ion_params(select=lambda ion: True):
    return [pytest.param(ion, id=ion.module) for ion in PRESENT if select(ion)]


def data_params():
    return [pytest.param(ion, name, id=f"{ion.module}.{name}") for ion in PRESENT for name in data_functions(ion)]


@pytest.mark.parametrize("ion", ion_params())
def test_attributes_are_exactly_the_offered_set_in_registration_order(ion):
    own = [name for name in vars(module(ion)) if not name.startswith("__")]
    if ion.module == "h_i":  # its oscillator strengths live in two submodules, made in step f_KK
        at = own.index("A_H_sun") + 1
        assert own[at:at + 2] == ["oscillator_strengths_doppler", "oscillator_strengths_stark"]
        del own[at:at + 2]
    assert own == offered(ion)


@pytest.mark.parametrize("ion", ion_params())
def test_module_docstring_names_the_ion(ion):
    doc = module(ion).__doc__
    assert doc.startswith(ion.label + " data by ") and doc.endswith(".\n")


@pytest.mark.parametrize("ion", ion_params())
def test_sizes_follow_the_number_of_terms(ion):
    m, K = module(ion), ion.K
    assert len(m.STRUCTURE.__members__) == K
    for name in ("E_K", "g_K") + (("n_K",) if ion.n_K else ()):
        assert getattr(m, name)().shape == (K,)
    if ion.f_vs_T_KK:
        table = m.f_vs_T_KK()
        assert len(table) == K and all(len(row) == K for row in table)
    if ion.f_KK:
        assert m.f_KK().shape == ((0, 0) if K == 1 else (K, K))
    if ion.sigma_vs_nu_K:
        tables = m.sigma_vs_nu_K()
        if K == 1 or ion.module == "fe_ii":
            assert len(tables) == 1 and tables[0].shape == (2, 0)
        else:
            assert len(tables) == K


@pytest.mark.parametrize("ion", ion_params(lambda ion: ion.K == 1))
def test_one_term_ion_tables_are_empty(ion):
    m = module(ion)
    table = m.f_vs_T_KK()
    assert len(table) == 1 and len(table[0]) == 1 and table[0][0].shape == (2, 0)
    assert m.E_K().tolist() == [0.0]


@pytest.mark.parametrize("ion", ion_params())
def test_tables_hold_finite_physical_values(ion):
    m = module(ion)
    E = m.E_K()
    assert E[0] == 0.0 and np.all(np.isfinite(E)) and np.all(E >= 0.0)
    assert np.all(m.g_K() >= 1.0)
    for t in arrays(m.f_vs_T_KK() if ion.f_vs_T_KK else []):
        if t.shape[1]:
            assert np.all(np.isfinite(t)) and np.all(t >= 0)
    if ion.f_KK:
        f = m.f_KK()
        assert np.all(np.isfinite(f)) and np.all(f >= 0)
    Lam = m.Lambda_vs_T()
    assert np.all(np.isfinite(Lam[1])) and np.all(Lam[1] >= 0)


@pytest.mark.parametrize("ion", ion_params())
def test_scalar_attributes(ion):
    m = module(ion)
    for name, doc in SCALAR_DOCS.items():
        f = getattr(m, name)
        assert f.__doc__ == f"{name}() -> float\n\n{doc}\n"
        assert type(f()) is float
    assert m.Z() == ATOMIC_NUMBER[ion.element]
    assert m.M() == MASS[ion.element]
    assert m.i() == {"I": 0.0, "II": 1.0, "III": 2.0}[ion.label.split()[1]]
    assert m.I() >= 0.0


@pytest.mark.parametrize("element", sorted({ion.element for ion in PRESENT}))
def test_mass_and_abundance_equal_for_all_stages_of_an_element(element):
    stages = [module(ion) for ion in PRESENT if ion.element == element]
    assert len({(m.M(), m.A_H_sun()) for m in stages}) == 1


@pytest.mark.parametrize("ion, name", data_params())
def test_data_docstring_layout(ion, name):
    doc = getattr(module(ion), name).__doc__
    header, blank, body = doc.partition("\n\n")
    assert header.startswith(f"{name}() -> ")
    assert body.startswith(f"{ion.label} {QUANTITY[name]}")
    # pybind11 closes the docstring with one more line break.
    assert body.endswith(AXES[name] + "\n")


@pytest.mark.parametrize("ion, name", data_params())
def test_data_function_refuses_arguments(ion, name):
    with pytest.raises(TypeError):
        getattr(module(ion), name)(1)


@pytest.mark.parametrize("ion, name", data_params())
def test_results_are_new_equal_objects(ion, name):
    f = getattr(module(ion), name)
    first, second = f(), f()
    assert first is not second
    for a, b in zip(arrays(first), arrays(second)):
        assert a is not b and not np.shares_memory(a, b)
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("ion, name", [p for p in data_params() if p.values[1] != "Lambda_vs_T"])
def test_results_other_than_cooling_are_read_only(ion, name):
    f = getattr(module(ion), name)
    result = f()
    for a in arrays(result):
        assert not a.flags.writeable
        if a.size:
            with pytest.raises(ValueError):
                a.flat[0] = 1.0
    if isinstance(result, list):  # the lists themselves are ordinary lists
        result[0] = None
        assert f()[0] is not None


@pytest.mark.parametrize("ion", ion_params())
def test_cooling_table_is_writable_and_rebuilt(ion):
    f = module(ion).Lambda_vs_T
    table = f()
    assert table.shape == (2, 189) and table.flags.writeable
    table[:] = -1.0
    assert np.all(f()[0] == GRID)


@pytest.mark.parametrize("ion", ion_params())
def test_cooling_grid_is_the_shared_grid(ion):
    T = module(ion).Lambda_vs_T()[0]
    np.testing.assert_array_equal(T, GRID)
    assert (T[0], T[122], T[123], T[138], T[188]) == (1e4, 5e6, 5.01e6, 1e7, 1e8)
    steps = np.diff(np.log10(T))
    assert steps[122] < 0.001 and np.all(np.delete(steps, 122) > 0.0175)


# The term enumeration.

@pytest.mark.parametrize("ion", ion_params())
def test_structure_members_in_value_order(ion):
    S = module(ion).STRUCTURE
    members = list(S.__members__.items())
    assert [member.value for _, member in members] == list(range(ion.K))
    for k, (name, member) in enumerate(members):
        assert member.name == name and int(member) == k and type(member.value) is int
        assert S(k) == member and hash(member) == k
        assert repr(member) == f"<STRUCTURE.{name}: {k}>" and str(member) == f"STRUCTURE.{name}"
        assert name.isidentifier() and (name.startswith("LS_") or name.startswith("_"))
    assert S.__doc__ == "Members:" + "".join(f"\n\n  {name}" for name, _ in members)


@pytest.mark.parametrize("ion", ion_params())
def test_structure_members_index_the_term_arrays(ion):
    m = module(ion)
    last = list(m.STRUCTURE.__members__.values())[-1]
    assert m.E_K()[last] == m.E_K()[ion.K - 1]


@pytest.mark.parametrize("ion", ion_params())
def test_structure_is_not_exported_and_not_ordered(ion):
    m = module(ion)
    S = m.STRUCTURE
    first = S(0)
    for name in S.__members__:
        assert not hasattr(m, name)
    assert not (first == 0) and first != 0
    for op in (operator.lt, operator.le, operator.gt, operator.ge):
        with pytest.raises(TypeError):
            op(first, S(0))
    assert {first: 1, S(0): 2} == {first: 2}
    assert S(ion.K).name == "???"  # a value without a member is a nameless instance


def test_structures_of_different_ions_never_compare_equal():
    structures = [module(ion).STRUCTURE for ion in PRESENT]
    for a in structures:
        for b in structures:
            if a is not b:
                assert a(0) != b(0) and not (a(0) == b(0))


@pytest.mark.parametrize("ion", ion_params())
def test_every_shape_annotation(ion):
    m = module(ion)
    expect = {
        "Lambda_vs_T": NDARRAY.format("[2, 189]"),
        "E_K": NDARRAY.format("[m, 1]"),
        "g_K": NDARRAY.format("[m, 1]"),
        "n_K": NDARRAY.format("[m, 1]"),
        "f_KK": NDARRAY.format("[m, n]"),
        "f_vs_T_KK": f"list[list[{NDARRAY.format('[2, 0]' if ion.K == 1 else '[2, n]')}]]",
        "sigma_vs_nu_K": f"list[{NDARRAY.format('[2, 0]' if ion.K == 1 or ion.module == 'fe_ii' else '[2, n]')}]",
    }
    for name in data_functions(ion):
        assert getattr(m, name).__doc__.split("\n", 1)[0] == f"{name}() -> {expect[name]}"

