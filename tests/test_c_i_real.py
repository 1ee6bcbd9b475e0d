"""quoral.element.c_i against published C I data and physics: the NIST level list bundled in the
committed extraction (datagen/inputs/real/c_i/), the LS sum rule, the Thomas-Reiche-Kuhn bound, and
the ground term's photoionization rate against Verner et al.'s fit and the rate measured at 1 au."""
import pathlib
import sys

import numpy as np
import pytest

import quoral
from quoral.element import c_i

DATAGEN = pathlib.Path(__file__).resolve().parent.parent / "datagen"
if not (DATAGEN / "lib" / "real.py").exists():
    pytest.skip("generator sources not next to the tests", allow_module_level=True)
sys.path.insert(0, str(DATAGEN))
from lib import ion, real  # noqa: E402

FACTS = ion.Facts("c_i")


def test_energies_within_0_02_ev_of_nist_where_nist_lists_the_term():
    E = c_i.E_K()
    listed = 0
    for k, term in enumerate(FACTS.terms):
        nist = None if term.short else real.energy("c_i", term)
        if nist is None:
            continue
        listed += 1
        assert abs(E[k] - nist) <= 0.02, (k, FACTS.names[k], E[k], nist)
    # NIST lists the named terms up to 2p 7d 1Do2, bar 2p 5p, 6p and 7p 3S1.
    assert listed == 111


def test_stated_oscillator_strength_sits_at_its_nist_wavelength():
    # Fault pinned: the stated f(3P0 -> 2p 3d 3Do1) = 0.0923 is the 1277 A line, which the old
    # energies put at 1263 A.
    E = c_i.E_K()
    assert c_i.f_KK()[0, 29] == 0.0923
    assert 12398.419843320026 / (E[29] - E[0]) == pytest.approx(1277.25, abs=0.05)


def multiplet_sums():
    """{(lower term, upper term): {lower level k: sum over J' of f}} of the returned f_KK, over the
    lines between single levels or whole terms."""
    f = c_i.f_KK()
    keys = [t.key() for t in FACTS.terms]
    out = {}
    for i, j in zip(*np.nonzero(f)):
        a, b = keys[i], keys[j]
        if a is None or b is None or not a.Js or len(a.Js) != 1 or len(b.Js or [0]) != 1:
            continue
        term = lambda k: (tuple(k.shells), tuple(sorted(k.parents.items())), k.S2, k.L, k.odd)
        per = out.setdefault((term(a), term(b)), {})
        per[i] = per.get(i, 0.0) + f[i, j]
    return out


def test_ls_sum_rule_over_the_j_levels_of_each_lower_term():
    # Fault pinned: sum over J' of f(3P1 -> 4s 3Po_J') was 0.118 where LS gives the stated 0.0261
    # of 3P0. Sum over J' of f(J -> J') is one value for every J of a term, within 10 %, except
    # where a stated value breaks LS coupling (none among these multiplets).
    sums = multiplet_sums()
    checked = 0
    for per in sums.values():
        if len(per) > 1:
            checked += 1
            assert max(per.values()) <= 1.1 * min(per.values()), per
    assert checked > 50
    f = c_i.f_KK()
    for J in (1, 2):
        assert f[J, 23:26].sum() == pytest.approx(0.0261, rel=0.01)


def test_continuum_oscillator_strength_within_the_thomas_reiche_kuhn_bound():
    # The integral of sigma over photon energy in units of 1.0976e-16 eV cm2 is at most the
    # number of electrons, 6; the old model's ground term had 42.
    h = 4.135667696e-15
    for k, table in enumerate(c_i.sigma_vs_nu_K()):
        if table.shape[1]:
            order = np.argsort(table[0], kind="stable")
            fc = np.trapezoid(table[1][order], h * table[0][order]) / 1.0976e-16
            assert 0 < fc <= 6.0, (k, fc)


def test_ground_term_rate_at_1_au_against_verner_and_measured():
    # Fault pinned: the ground term's rate under sun_dravel at 1 au was 8.3e-6 s-1. Measured at
    # 1 au: 1.0-1.4e-6 s-1 (solar wind included); Verner et al.'s fit on the same spectrum.
    F = quoral.spectrum.sun_dravel.F_lambda_vs_lambda()
    table = c_i.sigma_vs_nu_K()[0]
    ours = quoral.transition.photoionization.R_ik(table, F, 0.0)
    fit = np.array([real.verner_sigma("c_i", 4.135667696e-15 * v) or 0.0 for v in table[0]])
    verner = quoral.transition.photoionization.R_ik(np.array([table[0], fit]), F, 0.0)
    assert verner / 2 <= ours <= 2 * verner
    assert 1.0e-6 / 2 <= ours <= 1.4e-6 * 2
    # The threshold value is Verner's (1.8e-17 cm2), not Judge's 5.9e-18.
    assert table[1][-1] == 1.78e-17
