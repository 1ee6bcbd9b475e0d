"""quoral.element.c_i against published C I data: the NIST level list bundled in the committed
extraction (datagen/inputs/real/c_i/)."""
import pathlib
import sys

import pytest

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
