"""Physics checks (datagen/lib/physics.py) on what every built ion returns, and the checks' own
pieces against textbook relations and the library's photoionization kernel."""
import importlib
import math
import re
import pathlib
import sys

import numpy as np
import pytest

import quoral

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATAGEN = ROOT / "datagen"
if not (DATAGEN / "lib" / "physics.py").exists():
    pytest.skip("generator sources not next to the tests", allow_module_level=True)
sys.path.insert(0, str(DATAGEN))
sys.path.insert(0, str(ROOT / "tests"))
from lib import ion, physics, real  # noqa: E402
from lib.terms import Term  # noqa: E402
from test_ions import MODULES, returned_tables  # noqa: E402

# Ions whose tables are not yet regenerated on real data and sound models.
PENDING = set()

# One worker runs these tests (make test distributes by group), so the generator's tables are
# made once, not once per worker.
pytestmark = pytest.mark.xdist_group("generated")


class Sink:
    def header(self, relpath, text):
        pass


@pytest.fixture(scope="module")
def generated():
    """The generator's tables of every ion (they carry which values are stated, real or model)."""
    for path in sorted((DATAGEN / "units").glob("*.py")):
        if not path.name.startswith("_") and path.stem != "spectra":
            importlib.import_module(f"units.{path.stem}").generate(Sink())
    return ion.BUILT


@pytest.mark.parametrize("module", [pytest.param(m, marks=pytest.mark.xfail(strict=True)) if m in PENDING else m
                                    for m in MODULES])
def test_physics_checks_pass_on_what_the_module_returns(module, generated):
    t = returned_tables(ion.Facts(module))
    t.origin = generated[module].origin
    assert physics.problems(t) == []


def test_ls_factors_sum_to_one_over_the_upper_levels():
    # Sum over J' of (2L + 1)(2J' + 1){L J S; J' L' 1}^2 = 1 for every J: each level of a term
    # carries the multiplet's f (the LS sum rule).
    for lower, upper in [("LS_He_2s2_2p2_3P", "LS_He_2s2_2p_3s_3Po"), ("LS_He_2s2_2p_3p_3D", "LS_He_2s2_2p_3d_3Fo"),
                         ("LS_He_2s2_2p_3s_3Po", "LS_He_2s2_2p_3p_3S"), ("LS_He_2s2_2p2_1D", "LS_He_2s2_2p_3d_1Fo")]:
        a, b = Term(lower).key(), Term(upper).key()
        for J in a.all_J():
            total = sum(physics.ls_factor(physics._with_J(a, J), physics._with_J(b, Jp)) for Jp in b.all_J())
            assert total == pytest.approx(1.0, abs=1e-12)
        assert physics.ls_factor(a, b) == pytest.approx(1.0)
    # Published values: {1 1 1; 1 1 1} = 1/6, {2 2 2; 2 2 2} = -3/70, {1/2 1/2 1; 1/2 1/2 0} = 1/2.
    assert physics.wigner_6j(1, 1, 1, 1, 1, 1) == pytest.approx(1 / 6)
    assert physics.wigner_6j(2, 2, 2, 2, 2, 2) == pytest.approx(-3 / 70)
    assert physics.wigner_6j(0.5, 0.5, 1, 0.5, 0.5, 0) == pytest.approx(0.5)
    # 3P0 reaches only 3D1 of the 3D term: that line carries the whole multiplet f.
    assert physics.ls_factor(Term("LS_He_2s2_2p2_3P0").key(), Term("LS_He_2s2_2p_3p_3D1").key()) == pytest.approx(1.0)


def test_rate_is_the_library_kernel_under_sun_dravel():
    # The generator's pure-Python rate against quoral.transition.photoionization on the same
    # tables: a hydrogenic edge at the C I threshold, and Verner's C I fit on a lattice.
    F = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    nu = np.geomspace(2.72e15, 3.0e17, 300)[::-1]
    tables = [(nu, 1.8e-17 * (nu[-1] / nu) ** 3),
              (nu, [real.verner_sigma("c_i", physics.H_EV * v) or 0.0 for v in nu])]
    for x, s in tables:
        ours = physics.rate(list(x), list(s))
        theirs = quoral.transition.photoionization.R_ik(np.array([x, s]), F, 0.0)
        assert ours == pytest.approx(theirs, rel=1e-3)


def test_checks_catch_what_they_are_for():
    facts = ion.Facts("c_i")
    K = facts.K
    E = [0.0] * K
    for k, v in facts.per_term("E_K").items():
        E[k] = v
    known = sorted(facts.per_term("E_K"))
    for k in range(K):
        if k not in known:
            E[k] = real.energy("c_i", facts.terms[k]) or E[k - 1] + 1e-4
    base = dict(facts=facts, E=E, g=facts.weights(), n=None, Lambda=[])
    # NIST energies, and a crude fill beyond NIST's terms; only what a change adds counts.
    before = set(physics.problems(ion.IonTables(**base)))

    def found(**tables):
        t = ion.IonTables(**{**base, **tables})
        return {m.split(":")[0] for m in set(physics.problems(t)) - before}

    # A LS-forbidden line (3P -> 3d 3Fo) and an intercombination line as strong as an allowed one.
    assert found(f={"f_KK": [(0, 26, 0.01)]}) == {"selection"}
    assert found(f={"f_KK": [(0, 9, 0.1)]}) == {"selection"}
    # 3P_J -> 4s 3Po_J' sums over J' unequal (the fault of the old model) ...
    bad = [(0, 24, 0.0261), (1, 23, 0.0399), (1, 24, 0.0397), (1, 25, 0.0387), (2, 24, 0.0397), (2, 25, 0.0645)]
    assert "sum_rule" in found(f={"f_KK": bad})
    # ... and the LS split anchored on the stated 3P0 member passes.
    f0 = 0.0261
    good = [(i, j, f0 * physics.ls_factor(facts.terms[i].key(), facts.terms[j].key())
             / physics.ls_factor(facts.terms[0].key(), facts.terms[24].key()))
            for i, j in [(0, 24), (1, 23), (1, 24), (1, 25), (2, 24), (2, 25)]]
    assert found(f={"f_KK": good}) == set()
    # Collision strengths of 3P_J -> 1S0 split 1 : 1.5 : 1.7 instead of 1 : 3 : 5.
    cells = {(0, 4): ("A", [1.0]), (1, 4): ("A", [1.5]), (2, 4): ("A", [1.7])}
    assert found(collisions=cells, grids={"A": [1e4]}) == {"collision_split"}
    cells = {(0, 4): ("A", [1.0]), (1, 4): ("A", [3.0]), (2, 4): ("A", [5.0])}
    assert found(collisions=cells, grids={"A": [1e4]}) == set()
    # A 2p 3p term squeezed up against 4s: its quantum defect strays from the series'.
    squeezed = list(E)
    squeezed[11] = 9.08
    origin = {("E", k): "real" for k in range(K) if k != 11}
    assert "series" in found(E=squeezed, origin=origin)


def test_series_of_an_ion_take_the_core_charge():
    # Regression: n* taken as sqrt(R / (I - E)) without the ion's charge z = 2 made every C II
    # series' quantum defect jump by 0.5 per n, on the stated energies alone.
    facts = ion.Facts("c_ii")
    E = [facts.per_term("E_K")[k] for k in range(facts.K)]
    t = ion.IonTables(facts=facts, E=E, g=facts.weights(), n=None, Lambda=[])
    ns_terms = {8, 13, 24, 32, 45, 53, 61}   # 2s2 ns: stated energies with a steady defect near 0.83
    found = physics.check_series(t, physics.Allowed())
    assert found and not [m for m in found if set(map(int, re.findall(r"\d+", m.split("terms")[1]))) & ns_terms]


def hydrogen_f(n, l, n2, l2):
    """Absorption f of hydrogen's n l -> n2 l2 from the radial functions by quadrature (SciPy's
    Laguerre polynomials), independent of the generator's closed form."""
    from scipy.integrate import quad
    from scipy.special import eval_genlaguerre, factorial

    def R(n, l, r):
        rho = 2 * r / n
        norm = math.sqrt((2 / n) ** 3 * factorial(n - l - 1) / (2 * n * factorial(n + l)))
        return norm * math.exp(-rho / 2) * rho ** l * eval_genlaguerre(n - l - 1, 2 * l + 1, rho)

    d = quad(lambda r: R(n, l, r) * R(n2, l2, r) * r ** 3, 0, np.inf, limit=400)[0]
    return 2 / 3 * 0.5 * (1 / n ** 2 - 1 / n2 ** 2) * max(l, l2) / (2 * l + 1) * d * d


def f_between(module, lower, upper):
    facts = ion.Facts(module)
    F = getattr(quoral.element, module).f_KK()
    return F[facts.names.index(lower), facts.names.index(upper)]


# One electron of l >= 2 outside a closed core: the lines come out hydrogen's (the model once gave
# a tenth of it). Tolerances: C II's quantum defects of l >= 2 are below 0.05, but its 4f -> 5g
# value is one of those the stated count above 1 places below the smallest stated value above 1;
# Mg I's 4f and 5g carry the Coulomb approximation on their stated energies.
@pytest.mark.parametrize("module, lower, upper, nl, tolerance", [
    ("c_ii", "LS_He_2s2_4f_2Fo", "LS_He_2s2_5g_2G", (4, 3, 5, 4), 0.20),
    ("c_ii", "LS_He_2s2_4d_2D4", "LS_He_2s2_5f_2Fo", (4, 2, 5, 3), 0.05),
    ("mg_i", "LS_Ne_3s_2S_4f", "LS_Ne_3s_2S_5g", (4, 3, 5, 4), 0.10),
])
def test_high_l_lines_are_hydrogenic(module, lower, upper, nl, tolerance):
    assert f_between(module, lower, upper) == pytest.approx(hydrogen_f(*nl), rel=tolerance)


def test_n_i_3d_group_keeps_the_sum_rule_of_one_electron():
    # The group of 2p2 3P 3d terms (stated weight 60) gave each upper term the whole multiplet:
    # its discrete upward sum reached 5.6, while the lines it lists move only the 3d electron,
    # whose upward sum is 1 + its downward emission sum (Thomas-Reiche-Kuhn); the lines down to
    # terms the ion does not list (hydrogen's 3d -> 2p alone is 0.42) leave room up to twice that.
    facts = ion.Facts("n_i")
    t = returned_tables(facts)
    up, _, down, _ = physics.trk_sums(t)[facts.names.index("LS_He_2s2_2p2_3P_3d_2P")]
    assert up < 2 * (1 + down)


def test_milne_recombination_of_a_kramers_edge():
    # sigma = s0 (nu0 / nu)^3 above nu0 integrates in closed form: the Saha factor of a term
    # h nu0 below the limit, exp(h nu0 / kT), times 8 pi / c^2 s0 nu0^3 E1(h nu0 / kT).
    from scipy.special import exp1
    facts = ion.Facts("c_i")
    T, s0, nu0 = 1e4, 1e-17, 2.0e15
    nu = list(np.geomspace(nu0, 400 * nu0, 40001))
    E = [facts.scalars["I"] - physics.H_EV * nu0] + [0.0] * (facts.K - 1)
    t = ion.IonTables(facts, E, facts.weights(), None, [],
                      sigma=([0] + [-1] * (facts.K - 1), [(nu, [s0 * (nu0 / v) ** 3 for v in nu])]))
    kT = 1.380649e-16 * T
    x = 6.62607015e-27 * nu0 / kT
    saha = facts.weights()[0] / (2 * 6.0) * (6.62607015e-27 ** 2 / (2 * math.pi * 9.1093837015e-28 * kT)) ** 1.5
    expected = saha * 8 * math.pi / 2.99792458e10 ** 2 * s0 * nu0 ** 3 * math.exp(x) * exp1(x)
    assert physics.milne_recombination(t, T, 6.0) == pytest.approx(expected, rel=1e-3)


def test_new_checks_catch_what_they_are_for():
    # On C II's stated energies and weights: only what each table adds counts.
    facts = ion.Facts("c_ii")
    E = [facts.per_term("E_K")[k] for k in range(facts.K)]
    base = dict(facts=facts, E=E, g=facts.weights(), n=None, Lambda=[])
    before = set(physics.problems(ion.IonTables(**base)))

    def found(lines):
        t = ion.IonTables(**base, f={"f_KK": lines})
        return {m.split(":")[0] for m in set(physics.problems(t)) - before}

    names = facts.names
    k = names.index
    four_f, five_g = k("LS_He_2s2_4f_2Fo"), k("LS_He_2s2_5g_2G")
    hydrogen = hydrogen_f(4, 3, 5, 4)
    cases = [
        # 4f -> 5g at a tenth of hydrogen's value, and at hydrogen's.
        ([(four_f, five_g, 0.121)], "hydrogenic", True),
        ([(four_f, five_g, hydrogen)], "hydrogenic", False),
        # 4s -> 4p with three times what its one electron can give upward.
        ([(k("LS_He_2s2_4s_2S"), k("LS_He_2s2_4p_2Po2"), 1.0), (k("LS_He_2s2_4s_2S"), k("LS_He_2s2_4p_2Po4"), 2.0)],
         "trk_term", True),
        # Five different multiplets on one value, as a clamp onto a bound leaves them; four pass.
        ([(k(a), k(b), 0.0123) for a, b in [("LS_He_2s2_3p_2Po", "LS_He_2s2_6s_2S"), ("LS_He_2s2_5s_2S", "LS_He_2s2_6p_2Po"),
                                            ("LS_He_2s2_6s_2S", "LS_He_2s2_7p_2Po"), ("LS_He_2s2_3d_2D", "LS_He_2s2_5f_2Fo"),
                                            ("LS_He_2s2_4f_2Fo", "LS_He_2s2_6g_2G")]], "repeated", True),
        ([(k(a), k(b), 0.0123) for a, b in [("LS_He_2s2_3p_2Po", "LS_He_2s2_6s_2S"), ("LS_He_2s2_5s_2S", "LS_He_2s2_6p_2Po"),
                                            ("LS_He_2s2_6s_2S", "LS_He_2s2_7p_2Po"), ("LS_He_2s2_3d_2D", "LS_He_2s2_5f_2Fo")]],
         "repeated", False),
    ]
    for lines, check, caught in cases:
        assert (check in found(lines)) == caught, (lines, check)


@pytest.mark.parametrize("module", ["h_i", "c_i", "n_i", "o_i"])
def test_published_effective_recombination_follows_its_fit(module):
    # Each row's own value at 1e4 K (printed to three decimals, in 1e-13 cm3 s-1), and the fit
    # alpha = 1e-13 a t^b / (1 + c t^d) x branching, t = T / 1e4 K, at other temperatures.
    rows = real.load(module, "pyneb_rec_P91").records("fits")
    fit = {name: np.array([float(r[name]) for r in rows]) for name in ("a", "b", "c", "d", "branching")}
    for T in (1e4, 5e3, 2e4):
        t = T / 1e4
        expected = 1e-13 * fit["a"] * t ** fit["b"] / (1 + fit["c"] * t ** fit["d"]) * fit["branching"]
        for case in "AB":
            got = real.effective_recombination(module, T, case)
            mine = {r["label"]: e for r, e in zip(rows, expected) if r["case"] == case}
            assert got.keys() == mine.keys()
            np.testing.assert_allclose([got[k] for k in mine], list(mine.values()), rtol=1e-12)
    printed = np.array([float(r["alpha_1e4K_1e-13"]) for r in rows]) * 1e-13
    np.testing.assert_allclose(1e-13 * fit["a"] / (1 + fit["c"]) * fit["branching"], printed, rtol=0, atol=6e-17)


def test_seaton_hydrogenic_rate_is_case_a():
    # Hydrogen's case A coefficients at 5000, 10000 and 20000 K (Osterbrock & Ferland, table 2.1).
    for T, case_a in [(5e3, 6.82e-13), (1e4, 4.18e-13), (2e4, 2.51e-13)]:
        assert physics.seaton_hydrogenic(T) == pytest.approx(case_a, rel=0.03)


@pytest.mark.parametrize("module", ["c_i", "o_i", "mg_i", "fe_i"])
def test_recombination_check_catches_scaled_cross_sections(module, generated):
    t = returned_tables(ion.Facts(module))
    t.origin = generated[module].origin
    table_of, tables = t.sigma
    for factor, caught in [(1.0, False), (10.0, True), (0.1, True)]:
        t.sigma = (table_of, [(nu, [s * factor for s in sigma]) for nu, sigma in tables])
        assert any(m.startswith("recombination:") for m in physics.problems(t)) == caught, factor
