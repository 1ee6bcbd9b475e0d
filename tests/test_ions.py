"""Every built ion against its stated facts (datagen/inputs/<ion>.txt): the generator's checks run
again on what the module returns, each cooling efficiency is the committed published column, and
a short hand-written list of telling values guards the transcription of the facts."""
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import quoral

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATAGEN = ROOT / "datagen"
if not (DATAGEN / "lib" / "ion.py").exists():
    pytest.skip("generator sources not next to the tests", allow_module_level=True)
sys.path.insert(0, str(DATAGEN))
from lib import ion  # noqa: E402

MODULES = sorted(p.stem for p in (DATAGEN / "inputs").glob("*.txt")
                 if "[ion]" in p.read_text() and hasattr(quoral.element, p.stem))


def returned_tables(facts):
    """What the module returns, in the form the generator checks."""
    m = getattr(quoral.element, facts.module)
    K = facts.K
    f = {}
    if hasattr(m, "f_KK") and K > 1:
        F = m.f_KK()
        f["f_KK"] = [(i, j, F[i, j]) for i, j in zip(*np.nonzero(F))]
    collisions, grids = {}, {}
    for i, row in enumerate(m.f_vs_T_KK() if hasattr(m, "f_vs_T_KK") else []):
        for j, cell in enumerate(row):
            if cell.shape[1]:
                grids[(i, j)] = cell[0].tolist()
                collisions[(i, j)] = ((i, j), cell[1].tolist())
    sigma = None
    if hasattr(m, "sigma_vs_nu_K") and K > 1:
        tables = m.sigma_vs_nu_K()
        if len(tables) == K:
            sigma = ([k if t.shape[1] else -1 for k, t in enumerate(tables)],
                     [(t[0].tolist(), t[1].tolist()) for t in tables])
    n = m.n_K().tolist() if hasattr(m, "n_K") else None
    return ion.IonTables(facts, m.E_K().tolist(), m.g_K().tolist(), n, m.Lambda_vs_T()[1].tolist(),
                         f=f, collisions=collisions, grids=grids, sigma=sigma)


@pytest.mark.parametrize("module", MODULES)
def test_module_meets_its_stated_facts(module):
    facts = ion.Facts(module)
    m = getattr(quoral.element, module)
    ion.check(returned_tables(facts))
    assert list(m.STRUCTURE.__members__) == facts.names
    assert [getattr(m, name)() for name in ion.SCALARS] == [facts.scalars[name] for name in ion.SCALARS]
    assert m.g_K().tolist() == facts.weights()
    if hasattr(m, "n_K"):
        assert m.n_K().tolist() == facts.principal()


@pytest.mark.parametrize("module", MODULES)
def test_cooling_efficiency_is_the_published_column(module):
    facts = ion.Facts(module)
    published, reference = ion.published_cooling(facts.element, module)
    T, Lambda = getattr(quoral.element, module).Lambda_vs_T()
    assert Lambda.tolist() == published and T.tolist() == ion.temperature_grid()
    assert reference == "Gnat & Ferland (2012, ApJS 199, 20)"
    # Cited as the paper, or where the title wants a link, by the paper's DOI.
    doc = getattr(quoral.element, module).Lambda_vs_T.__doc__
    assert reference in doc or "(2012)(https://doi.org/10.1088/0067-0049/199/1/20)" in doc \
        or "(2012)\n(https://doi.org/10.1088/0067-0049/199/1/20)" in doc


# Telling values, typed from the ion descriptions independently of the facts files:
# (module, expression, value).
TELLING = [
    ("c_ii", lambda m: (m.I(), m.E_K()[76], m.g_K()[60], m.Lambda_vs_T()[1, 91]), (24.3793473419881, 24.371864678474576, 242.0, 2.62e-18)),
    ("c_iii", lambda m: (m.I(), m.g_K()[0], m.Lambda_vs_T()[1, 46]), (47.8881366396517, 1.0, 7.65e-19)),
    ("c_iii", lambda m: m.Lambda_vs_T()[1, 91:97].tolist(), [1.67e-18] * 6),
    ("n_i", lambda m: (m.I(), m.g_K()[15], m.n_K()[58], m.E_K()[58], m.Lambda_vs_T()[1, 121]),
     (14.534134552992018, 60.0, 13.0, 14.4543854678428, 3.63e-18)),
    ("n_ii", lambda m: (m.I(), m.g_K()[0], m.n_K()[0], m.Lambda_vs_T()[1, 105]), (29.569395818476977, 9.0, 2.0, 3.09e-18)),
    ("o_i", lambda m: (m.I(), m.g_K()[13], m.n_K()[46], m.Lambda_vs_T()[1, 138], m.Lambda_vs_T()[1, 188]),
     (13.618055, 15.0, 9.0, 3.13e-18, 3.79e-18)),
    ("o_ii", lambda m: (m.I(), m.g_K()[0], m.Lambda_vs_T()[1, 0], m.Lambda_vs_T()[1].max()), (35.12112, 4.0, 3.88e-21, 2.92e-18)),
    ("mg_i", lambda m: (m.I(), m.g_K()[68], m.E_K()[69], m.Lambda_vs_T()[1, 122], m.Lambda_vs_T()[1, 188]),
     (7.6451952529134, 211.0, 7.62456075264569, 1.76e-17, 5.05e-17)),
    ("mg_ii", lambda m: (m.I(), m.g_K()[36], m.E_K()[42], m.Lambda_vs_T()[1, 57], m.Lambda_vs_T()[1, 188]),
     (15.03327604684507, 66.0, 14.583505645170643, 1.41e-18, 6.05e-19)),
    ("mg_iii", lambda m: (m.M(), m.I(), m.Lambda_vs_T()[1, 148], m.Lambda_vs_T()[1, 149]), (24.304, 65.099544777729, 2.85e-18, 2.84e-18)),
    ("fe_iii", lambda m: (m.I(), m.g_K()[0], m.n_K()[0], m.Lambda_vs_T()[1, 120]), (30.59894486405585, 25.0, 3.0, 3.68e-18)),
    ("h_i", lambda m: (m.Lambda_vs_T()[1, 0], m.Lambda_vs_T()[1, 88]), (4.59e-24, 1.1e-18)),
    ("h_ii", lambda m: m.Lambda_vs_T()[1, 0], 6.26e-25),
    ("fe_i", lambda m: (m.I(), m.M(), m.A_H_sun(), m.g_K()[206], m.n_K()[35], m.Lambda_vs_T()[1, 84], m.Lambda_vs_T()[1, 123]),
     (7.852419912103682, 55.845, 3.01995e-05, 58.0, 4.0, 5.03e-18, 3.13e-18)),
    ("c_i", lambda m: (m.Lambda_vs_T()[1, 0], m.Lambda_vs_T()[1, 103], m.Lambda_vs_T()[1, 188]), (6.6e-21, 3.24e-18, 1.24e-18)),
]


@pytest.mark.parametrize("module, expression, value", TELLING, ids=[case[0] for case in TELLING])
def test_telling_values(module, expression, value):
    if not hasattr(quoral.element, module):
        pytest.skip(f"{module} not built")
    got = expression(getattr(quoral.element, module))
    assert (tuple(got) if isinstance(value, tuple) else got) == value


@pytest.mark.parametrize("module", [m for m in MODULES if getattr(quoral.element, m).E_K().shape == (1,)])
def test_one_term_ion_tables(module):
    m = getattr(quoral.element, module)
    assert m.f_KK().shape == (0, 0)
    if hasattr(m, "sigma_vs_nu_K"):  # hydrogen offers none
        assert [t.shape for t in m.sigma_vs_nu_K()] == [(2, 0)]
    assert [[t.shape for t in row] for row in m.f_vs_T_KK()] == [[(2, 0)]]
    assert m.STRUCTURE(0).value == 0 and len(m.STRUCTURE.__members__) == 1


SHARED = ROOT.parent / "shared" / "data" / "cooling"


@pytest.mark.skipif(not SHARED.is_dir(), reason="the published cooling tables are not beside this clone")
def test_cooling_extraction_reproduces_the_committed_columns(tmp_path):
    subprocess.run([sys.executable, str(DATAGEN / "extract" / "cooling.py"), str(SHARED), str(tmp_path)], check=True)
    committed = DATAGEN / "inputs" / "cooling"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in committed.iterdir())
    for path in tmp_path.iterdir():
        assert path.read_bytes() == (committed / path.name).read_bytes(), path.name


# The order every ion binder registers in, and the quantity words of the data titles.
REGISTRATION_ORDER = ["Lambda_vs_T", "f_vs_T_KK", "E_K", "i", "Z", "M", "I", "A_H_sun", "f_KK", "sigma_vs_nu_K",
                      "n_K", "g_K", "STRUCTURE"]
TITLES = {"Lambda_vs_T": "cooling efficiency", "f_vs_T_KK": "effective collision strengths", "E_K": "energies",
          "f_KK": "oscillator strengths", "sigma_vs_nu_K": "photoionization cross sections",
          "n_K": "principal quantum numbers", "g_K": "statistical weights"}


@pytest.mark.parametrize("module", [m for m in MODULES if m.startswith("mg_")])
def test_magnesium_registration_order_and_titles(module):
    m = getattr(quoral.element, module)
    facts = ion.Facts(module)
    assert m.__doc__.startswith(f"{facts.label} data by") and m.__doc__.endswith(".\n")
    names = [n for n in vars(m) if not n.startswith("__")]
    assert names == [n for n in REGISTRATION_ORDER if n in names] and "n_K" not in names
    for name, words in TITLES.items():
        if name in names:
            assert getattr(m, name).__doc__.split("\n\n")[1].startswith(f"{facts.label} {words}")
