"""Published atomic data of an ion, looked up by this project's term names.

The values come from the committed files of datagen/inputs/real/ (written by datagen/extract/run.py).
Every lookup either finds the term's levels unambiguously or returns None, so that the caller falls
back to a model: nothing here guesses.

Term names: "LS_" + core + "_" + subshells, parent terms and the term, for example
`LS_He_2s2_2p2_3P0` (J = 0), `LS_He_2s2_2p_3s_3Po` (the whole LS term), `LS_He_2s_2p_3Po_3s_4Po2`
(parent 3Po; for ions with an odd number of electrons the trailing number is 2J + 1, here J = 1/2),
`LS_He_2s_2p_3Po_3d_4Do2_4Do4_4Do6` (three J levels of one term) and iron's lettered terms
`LS_Ar_3d6_5D_4s_4p_3Po_z7Do` (the letter and any seniority digit as NIST writes them: "z 7D*",
"a 2D2"). Merged names (two names joined), short names and parents in jK coupling give None.
Names are read by `lib.terms.Term` (`Term.key`); a lookup takes a name as text, whose trailing
number is 2J + 1 for an odd electron count and J otherwise, or an ion's parsed `Term`, which
carries that ion's own meaning of the number.
"""
import functools
import math
import pathlib
import re

from lib import tabfile
from lib.terms import L_LETTERS, Key, Term, subshell as _shell

REAL = pathlib.Path(__file__).resolve().parent.parent / "inputs" / "real"

CORE_ELECTRONS = {"He": 2, "Ne": 10, "Ar": 18}
# Atomic number and stage of each ion.
IONS = {"h_i": (1, 0), "c_i": (6, 0), "c_ii": (6, 1), "c_iii": (6, 2), "n_i": (7, 0), "n_ii": (7, 1),
        "o_i": (8, 0), "o_ii": (8, 1), "mg_i": (12, 0), "mg_ii": (12, 1), "mg_iii": (12, 2),
        "fe_i": (26, 0), "fe_ii": (26, 1), "fe_iii": (26, 2)}
# Level list used per ion: NIST's as bundled with pyneb, which lists more levels than sunbather's
# copy for every ion but H I.
LEVEL_FILE = {"h_i": "nist_levels"}
# Collision-strength files searched, when the caller names none, in this order (R-matrix sets
# first); the first that has every level pair of both terms is used.
COLLISION_FILES = {"c_i": ["pyneb_coll_JBK87-PA76"], "c_ii": ["pyneb_coll_BP92"],
                   "c_iii": ["pyneb_coll_Bal85"], "n_i": ["pyneb_coll_PA76-DMR76"],
                   "n_ii": ["pyneb_coll_MBZ20", "pyneb_coll_T11"],
                   "o_i": ["pyneb_coll_ZT03", "pyneb_coll_BK95"],
                   "o_ii": ["pyneb_coll_Kal09", "pyneb_coll_T07"],
                   "fe_ii": ["pyneb_coll_TZ18_173", "pyneb_coll_B15_52"],
                   "fe_iii": ["pyneb_coll_BB14_144", "pyneb_coll_BBQ10_34"]}
# Cross-section tables searched in this order; the first model that has the term is used.
CROSS_SECTION_MODELS = {
    "c_i": ["lightweaver_CI_VI_Judge_atom", "lightweaver_C_atom"],
    "c_ii": ["lightweaver_CI_VI_Judge_atom"], "c_iii": ["lightweaver_CI_VI_Judge_atom"],
    "n_i": ["lightweaver_N_atom"], "o_i": ["lightweaver_OI_fine_atom", "lightweaver_O_atom"],
    "mg_i": ["lightweaver_MgI_66_atom", "lightweaver_Mg_atom"], "mg_ii": ["lightweaver_Mg_atom", "lightweaver_MgII_atom"],
    "fe_i": ["lightweaver_FeI_atom", "lightweaver_Fe_atom"],
}
HC_EV_NM = 4.135667696e-15 * 2.99792458e17
FULL = {0: 2, 1: 6, 2: 10, 3: 14}


# ---------------------------------------------------------------------------------------------
# Files

@functools.lru_cache(maxsize=None)
def load(ion, name):
    """The TabFile datagen/inputs/real/<ion>/<name>.txt, or None when there is none."""
    path = REAL / ion / f"{name}.txt"
    return tabfile.load(path) if path.exists() else None


def files(ion):
    """Names of the ion's real-data files."""
    return sorted(p.stem for p in (REAL / ion).glob("*.txt"))


# ---------------------------------------------------------------------------------------------
# Term names

def parse_name(name, electrons):
    """Key of a project term name (text) for an ion of this many electrons, or None for a name
    this layer does not map (see `lib.terms.Term.key`)."""
    try:
        return Term(name, "weight" if electrons % 2 else "J").key()
    except ValueError:
        return None


def _key(ion, name):
    """Key of a term given as a `Term` (parsed with its ion's own suffix meaning) or as text."""
    if isinstance(name, Term):
        return name.key()
    return parse_name(name, electrons(ion))


def _parse_J(text):
    text = (text or "").strip()
    if not text or "," in text or "?" in text:
        return None
    if "/" in text:
        a, b = text.split("/")
        return int(a) / int(b)
    try:
        return float(text)
    except ValueError:
        return None


NIST_PARENT = re.compile(r"^\(([^)]*)\)$")


def nist_key(configuration, term, J=None):
    """Key of a NIST level (configuration "2s.2p.(3P*).3s", term "4P*" or "z 7D*"), or None for
    labels it cannot read (jK and jj coupling, unknown terms)."""
    if not configuration or not term or "<" in configuration or "[" in term:
        return None
    shells, parents = [], {}
    for token in re.split(r"[.\s]+", configuration.strip()):
        m = NIST_PARENT.match(token)
        if m:
            parents[len(shells)] = m.group(1).replace("*", "o")
            continue
        shell = _shell(token.rstrip("?"))
        if not shell:
            return None
        shells.append(shell)
    m = re.match(r"^(?:([a-z])\s)?(\d)([SPDFGHIKLMNOQ])(\d*)(\*?)$", term.strip().rstrip("?"))
    if not m:
        return None
    odd = m.group(5) == "*"
    key = Key(shells, parents, int(m.group(2)), L_LETTERS.index(m.group(3)), odd)
    if m.group(1):
        key.letter = m.group(1) + m.group(2) + m.group(3) + m.group(4)
    key.Js = None if J is None else [J]
    return key


def _outer(shells):
    """Subshells without the full ones, which names and sources include or leave out."""
    return [s for s in shells if s[2] != FULL.get(s[1], -1)]


def _same_term(name_key, key):
    if (name_key.S2, name_key.L, name_key.odd) != (key.S2, key.L, key.odd):
        return False
    if _outer(name_key.shells) != _outer(key.shells):
        return False
    if name_key.letter is not None:
        if key.letter is None:
            return False
        if key.letter != name_key.letter and key.letter.rstrip("0123456789") != name_key.letter:
            return False
    # Parents both sides give, at the same place among the outer subshells, must agree.
    a = {len(_outer(name_key.shells[:k])): p for k, p in name_key.parents.items()}
    b = {len(_outer(key.shells[:k])): p for k, p in key.parents.items()}
    for place in set(a) & set(b):
        if a[place] != b[place] and a[place].rstrip("0123456789") != b[place]:
            return False
    return True


def electrons(ion):
    z, stage = IONS[ion]
    return z - stage


# ---------------------------------------------------------------------------------------------
# Levels and energies

@functools.lru_cache(maxsize=None)
def nist_levels(ion):
    """[(key, record)] of the ion's NIST levels with a readable label and an energy."""
    tab = load(ion, LEVEL_FILE.get(ion, "nist_levels_pyneb"))
    out = []
    for r in tab.records("levels"):
        J = _parse_J(r["J"])
        key = nist_key(r["configuration"], r["term"], J)
        if key is not None and J is not None and r["energy_eV"] is not None:
            out.append((key, r))
    return out


def _group(ion, name, candidates):
    """The members of `candidates` [(key, item)] that belong to the term `name`: all J levels of
    exactly one source term (None when none or several terms match, or when a level the name asks
    for is missing)."""
    key = _key(ion, name)
    if key is None:
        return None
    matches = [(k, item) for k, item in candidates if _same_term(key, k)]
    terms = {(tuple(k.shells), tuple(sorted(k.parents.items())), k.letter) for k, _ in matches}
    if len(terms) != 1:
        return None
    wanted = key.Js if key.Js is not None else key.all_J()
    chosen = []
    for J in wanted:
        hit = [(k, item) for k, item in matches if abs(k.Js[0] - J) < 1e-9]
        if len(hit) != 1:
            return None
        chosen.append(hit[0])
    return chosen


def term_levels(ion, name):
    """The NIST level records of a term name (one per J), or None."""
    group = _group(ion, name, nist_levels(ion))
    return None if group is None else [r for _, r in group]


def energy(ion, name):
    """Energy (eV) of a term name from NIST: the level's, or for several J the g-weighted mean."""
    group = _group(ion, name, nist_levels(ion))
    if group is None:
        return None
    weights = [2 * k.Js[0] + 1 for k, _ in group]
    return sum(w * float(r["energy_eV"]) for w, (_, r) in zip(weights, group)) / sum(weights)


# ---------------------------------------------------------------------------------------------
# Oscillator strengths

@functools.lru_cache(maxsize=None)
def _nist_lines(ion):
    out = []
    for r in load(ion, "nist_lines").records("lines"):
        Ji, Jk = _parse_J(r["J_i"]), _parse_J(r["J_k"])
        ki = nist_key(r["configuration_i"], r["term_i"], Ji)
        kk = nist_key(r["configuration_k"], r["term_k"], Jk)
        if ki and kk and Ji is not None and Jk is not None and r["f_ik"]:
            out.append((ki, kk, r))
    return out


@functools.lru_cache(maxsize=None)
def _nist_lines_by_kind(ion):
    """NIST's lines grouped by (2S+1, L, parity) of both levels, for quick lookups."""
    out = {}
    for ki, kk, r in _nist_lines(ion):
        out.setdefault((ki.S2, ki.L, ki.odd, kk.S2, kk.L, kk.odd), []).append((ki, kk, r))
    return out


def _levels_of(ion, name, keys):
    """J values of a name's levels among the given keys, or None when not unambiguous."""
    group = _group(ion, name, [(k, None) for k in keys])
    return None if group is None else group


def oscillator_strength(ion, lower, upper):
    """Absorption oscillator strength from term `lower` to term `upper` from NIST's lines:
    (f, [accuracy grades]) or None. For single levels it is the line's f; for whole terms the
    multiplet's, sum over J, J' of g_J f(J -> J') divided by the lower term's weight. Every lower
    and upper level must have a line listed, so that no component is left out unseen."""
    lo_key, up_key = _key(ion, lower), _key(ion, upper)
    if lo_key is None or up_key is None:
        return None
    lines = _nist_lines_by_kind(ion).get((lo_key.S2, lo_key.L, lo_key.odd, up_key.S2, up_key.L, up_key.odd), [])
    picked = [(ki, kk, r) for ki, kk, r in lines if _same_term(lo_key, ki) and _same_term(up_key, kk)]
    if not picked:
        return None
    lo_group = _group(ion, lower, [(ki, None) for ki, _, _ in _unique(picked, 0)])
    up_group = _group(ion, upper, [(kk, None) for _, kk, _ in _unique(picked, 1)])
    if lo_group is None or up_group is None:
        return None
    lo_J = [k.Js[0] for k, _ in lo_group]
    up_J = [k.Js[0] for k, _ in up_group]
    total, grades, seen = 0.0, [], set()
    for ki, kk, r in picked:
        a, b = ki.Js[0], kk.Js[0]
        if not any(abs(a - J) < 1e-9 for J in lo_J) or not any(abs(b - J) < 1e-9 for J in up_J):
            continue
        if (a, b) in seen:
            return None   # one J pair listed twice (blends): not unambiguous
        seen.add((a, b))
        total += (2 * a + 1) * float(r["f_ik"])
        grades.append(r["accuracy"])
    if {a for a, _ in seen} != set(lo_J) or {b for _, b in seen} != set(up_J):
        return None
    return total / sum(2 * J + 1 for J in lo_J), grades


def _unique(picked, side):
    out, seen = [], set()
    for item in picked:
        k = item[side]
        mark = (tuple(k.shells), tuple(sorted(k.parents.items())), k.letter, k.Js[0])
        if mark not in seen:
            seen.add(mark)
            out.append(item)
    return out


# ---------------------------------------------------------------------------------------------
# Collision strengths

def collision_strength(ion, name_a, name_b, source=None):
    """Effective collision strength between two terms against temperature: ([T in K], [Upsilon]),
    summed over the J levels of both terms, or None when no file (`source`, or else the ion's
    files in order) has every level pair of the two terms."""
    for name in ([source] if source else COLLISION_FILES.get(ion, [])):
        found = _collision_strength(ion, name_a, name_b, name)
        if found is not None:
            return found
    return None


@functools.lru_cache(maxsize=None)
def _collision_table(ion, name):
    """(temperatures in K, value factor, [(level index, Key)], [(lower, upper, [values])]) of a
    collision file, or None; read once, since every term pair searches it."""
    tab = load(ion, name)
    if tab is None:
        return None
    factor = float(tab.first("value_factor") or 1)
    temperatures = [float(r["T_K"]) for r in tab.records("temperatures")]
    columns = [f"t{k}" for k in range(1, len(temperatures) + 1)]
    labelled, rows = {}, []
    for r in tab.records("collision_strengths"):
        for side in ("lower", "upper"):
            J = _parse_J(r[f"J_{side}"])
            key = nist_key(r[f"configuration_{side}"], r[f"term_{side}"], J)
            if key is not None and J is not None:
                labelled[int(r[side])] = key
        rows.append((int(r["lower"]), int(r["upper"]), [float(r[c]) * factor for c in columns]))
    return temperatures, [(index, k) for index, k in labelled.items()], rows


def _collision_strength(ion, name_a, name_b, name):
    table = _collision_table(ion, name)
    if table is None:
        return None
    temperatures, keys, rows = table
    group_a = _group(ion, name_a, [(k, index) for index, k in keys])
    group_b = _group(ion, name_b, [(k, index) for index, k in keys])
    if group_a is None or group_b is None:
        return None
    a = {index for _, index in group_a}
    b = {index for _, index in group_b}
    if a & b:
        return None
    total = [0.0] * len(temperatures)
    found = set()
    for lower, upper, values in rows:
        pair = {lower, upper}
        if len(pair & a) == 1 and len(pair & b) == 1:
            found.add(frozenset(pair))
            for k, v in enumerate(values):
                total[k] += v
    if len(found) != len(a) * len(b):
        return None
    order = sorted(range(len(temperatures)), key=lambda k: temperatures[k])
    return [temperatures[k] for k in order], [total[k] for k in order]


# ---------------------------------------------------------------------------------------------
# Photoionization cross sections

LW_TERM = re.compile(r"^([A-Z]-)?(\d)([SPDFGHIKLMNOQ])(\d*)([EO])$")
# A subshell of a Lightweaver configuration; written together ("4S4P"), an occupancy is only the
# digits that no orbital letter follows.
LW_SHELL = re.compile(r"\d+[A-Z](?:\d+(?![A-Z]))?")


def lightweaver_key(label, g):
    """Key of a Lightweaver level label ("C I 2S2 2P 3S 3PO", "FE I 3D6 4S4P Z-7DO",
    "2S2 2P (2PO)3D 3FO 3"), or None."""
    tokens = label.replace("(", " (").replace(")", ") ").split()
    J = None
    if tokens and re.fullmatch(r"\d+(/\d+)?", tokens[-1]):
        J = _parse_J(tokens.pop())
    while tokens and re.fullmatch(r"[A-Z][A-Z]?|[IVX]+", tokens[0]):
        tokens.pop(0)
    if not tokens:
        return None
    m = LW_TERM.match(tokens[-1])
    if not m:
        return None
    shells = []
    for token in tokens[:-1]:
        if token.startswith("("):
            continue
        for part in LW_SHELL.findall(token.rstrip(":")):
            shell = _shell(part.lower())
            if not shell:
                return None
            shells.append(shell)
        if LW_SHELL.sub("", token.rstrip(":")):
            return None
    key = Key(shells, {}, int(m.group(2)), L_LETTERS.index(m.group(3)), m.group(5) == "O")
    if m.group(1):
        key.letter = m.group(1)[0].lower() + m.group(2) + m.group(3) + m.group(4)
    if J is None and int(g) != key.weight():
        return None
    key.Js = None if J is None else [J]
    return key


def cross_section(ion, name):
    """Photoionization cross section of a term to the next ion's ground level from an explicit
    table: ([photon energy in eV] ascending, [sigma in cm2]) or None. A table given for a whole LS
    term serves each of its J levels (in LS coupling the levels of a term share one cross section);
    a table given per J level serves a whole term as the g-weighted mean over its levels, where all
    of them are tabulated on one wavelength grid (the first level's)."""
    key = _key(ion, name)
    if key is None:
        return None
    for model in CROSS_SECTION_MODELS.get(ion, []):
        tab = load(ion, model)
        if tab is None:
            continue
        levels = {int(r["index"]): r for r in tab.records("levels")}
        items = []
        for index, r in levels.items():
            k = lightweaver_key(r["label"], r["g"])
            if k is not None and _same_term(key, k):
                items.append((k, index))
        if not items:
            continue
        whole = [index for k, index in items if k.Js is None]
        if whole and len(whole) == 1 and len(items) == 1:
            chosen = [(1.0, whole[0])]
        else:
            group = _group(ion, name, [(k, index) for k, index in items if k.Js is not None])
            if group is None:
                return None
            chosen = [(2 * k.Js[0] + 1, index) for k, index in group]
        # Only the continuum to the next ion's ground level (models may add excited ones).
        ground = tab.first("next_ground")
        ground = None if ground is None else int(ground.split(" ", 1)[0])
        tables = []
        for weight, index in chosen:
            rows = [r for r in tab.records("continua") if int(r["lower"]) == index and int(r["upper"]) == ground]
            if not rows:
                return None
            tables.append((weight, sorted((float(r["wavelength_nm"]), float(r["alpha_m2"]) * 1e4) for r in rows)))
        # Several levels serve their whole term only on one common wavelength grid (their thresholds
        # may differ by the fine-structure splitting, well inside 1e-3).
        grid = [w for w, _ in tables[0][1]]
        if any(len(t) != len(grid) or any(abs(w / v - 1) > 1e-3 for (w, _), v in zip(t, grid)) for _, t in tables):
            return None
        total = sum(weight for weight, _ in tables)
        sigma = [sum(weight * t[c][1] for weight, t in tables) / total for c in range(len(grid))]
        points = sorted(zip((HC_EV_NM / w for w in grid), sigma))
        return [e for e, _ in points], [s for _, s in points]
    return None


def ionization_energy(ion):
    """The published energy (eV) that ionizes the ion's ground level, or None."""
    tab = load(ion, "pyneb_ionization_energy")
    if tab is None:
        return None
    (row,) = tab.records("ionization")
    return float(row["energy_eV"])


def verner_fit(ion):
    """Verner et al. (1996) fit parameters of the ion's ground state as a dict of floats, or None."""
    tab = load(ion, "verner96_fit")
    if tab is None:
        return None
    (row,) = tab.records("fit")
    return {k: float(v) for k, v in row.items()}


def verner_sigma(ion, E):
    """Verner et al. (1996) ground-state photoionization cross section (cm2) at photon energy E
    (eV): 0 below threshold, None above the fit's range or for an ion without a fit."""
    p = verner_fit(ion)
    if p is None or E > p["Emax"]:
        return None
    if E < p["Eth"]:
        return 0.0
    x = E / p["E0"] - p["y0"]
    y = math.sqrt(x * x + p["y1"] ** 2)
    F = ((x - 1) ** 2 + p["yw"] ** 2) * y ** (0.5 * p["P"] - 5.5) * (1 + math.sqrt(y / p["ya"])) ** (-p["P"])
    return p["s0"] * F * 1e-18


def effective_recombination(ion, T, case="A"):
    """Pequignot, Petitjean & Boisson's (1991) effective recombination coefficients (cm3 s-1) of
    the ion's lines at T in one case, {label: alpha}, or None for an ion without their fits."""
    tab = load(ion, "pyneb_rec_P91")
    if tab is None:
        return None
    out = {}
    for row in tab.records("fits"):
        if row["case"] == case:
            a, b, c, d, branching = (float(row[k]) for k in ("a", "b", "c", "d", "branching"))
            t = T / 1e4     # the recombining ion's charge is 1
            out[row["label"]] = 1e-13 * a * t ** b / (1 + c * t ** d) * branching
    return out


# ---------------------------------------------------------------------------------------------
# Hydrogen

def hydrogen_collision_strength(n):
    """Anderson et al. effective collision strength 1s -> n (summed over l), ([T in K], [Upsilon]),
    or None beyond the tabulated n."""
    tab = load("h_i", "anderson_collision_strengths")
    temperatures = [float(r["T_K"]) for r in tab.records("temperatures")]
    rows = [r for r in tab.records("collision_strengths")
            if int(r["n_lower"]) == 1 and int(r["l_lower"]) == 0 and int(r["n_upper"]) == n]
    if sorted(int(r["l_upper"]) for r in rows) != list(range(n)):
        return None
    total = [sum(float(r[f"t{k}"]) for r in rows) for k in range(1, len(temperatures) + 1)]
    return temperatures, total


def hydrogen_a_value(n_upper, l_upper, n_lower, l_lower):
    """nl -> n'l' spontaneous transition probability (s-1), or None where none is listed."""
    tab = load("h_i", "hylightpy_a_values")
    for r in tab.records("A_values"):
        if (int(r["n_upper"]), int(r["l_upper"]), int(r["n_lower"]), int(r["l_lower"])) == \
                (n_upper, l_upper, n_lower, l_lower):
            return float(r["A_s-1"])
    return None
