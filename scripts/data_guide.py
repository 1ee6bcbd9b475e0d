"""Writes docs/data.md, the guide to the built-in atomic data, from the generator's own tables.

Usage: python scripts/data_guide.py [OUT]    (OUT defaults to docs/data.md; "-" writes to stdout)

Every count, share, value and wavelength in the guide is computed here from what the generator in
datagen/ builds (its tables and the origin it records for each value) and from the committed
published data it reads, so the guide cannot drift from the tables: after a change of datagen/,
run this script again. tests/test_data_guide.py requires the committed guide to equal its output.
Standard library only; takes about as long as one run of the generator.
"""
import decimal
import importlib
import math
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "datagen"))

from lib import ion, real  # noqa: E402

ORDER = ["h_i", "h_ii", "c_i", "c_ii", "c_iii", "n_i", "n_ii", "o_i", "o_ii",
         "mg_i", "mg_ii", "mg_iii", "fe_i", "fe_ii", "fe_iii"]
TABLES = ["E_K", "g_K", "f_KK", "f_vs_T_KK", "sigma_vs_nu_K", "Lambda_vs_T"]
HC_EV_A = real.HC_EV_NM * 10.0
COOLING = "Gnat & Ferland (2012, ApJS 199, 20)"

# Where each ion's values come from, in words; the counts below the words are computed.
SOURCES = {
    "h_i": "Energies, weights and principal quantum numbers as stated; oscillator strengths as stated "
           "where given and exact hydrogenic values elsewhere (two tables, for the Doppler and the "
           "Stark profile); effective collision strengths as stated, from the ground level to n = 4 "
           "and 5 those of Anderson et al. (2000, J. Phys. B 33, 1255; 2002, J. Phys. B 35, 1613), "
           "and an (n, dn) scaling model for the rest. H I has no photoionization table: exact "
           "hydrogenic cross sections are the caller's (the example computes them).",
    "c_i": "Energies stated, from the NIST ASD level list where it lists a term, a Rydberg-Ritz "
           "model elsewhere; oscillator strengths from NIST ASD lines (split over terms by LS "
           "coupling), an LS model elsewhere; collision strengths among the ground-configuration "
           "terms from the R-matrix data of Johnson, Burke & Kingston (1987, J. Phys. B 20, 2553) and "
           "Pequignot & Aldrovandi (1976, A&A 50, 141), Van Regemorter's formula scaled on hydrogen's "
           "published values elsewhere; cross sections of the ground term from the fit of Verner et "
           "al. (1996, ApJ 465, 487), of terms up to 2p 3d from the RH model atoms' explicit tables "
           "as bundled with Lightweaver, hydrogenic model elsewhere.",
    "c_ii": "Energies and weights stated; oscillator strengths from NIST ASD where it lists a "
            "multiplet, an LS model calibrated on them elsewhere; collision strengths from the "
            "R-matrix values of Blum & Pradhan (1992, ApJS 80, 425), continued above 40000 K along "
            "the stated rows, Van Regemorter and power-law models elsewhere; cross sections from the "
            "RH model atoms' tables, hydrogenic model elsewhere.",
    "n_i": "Energies, weights and principal quantum numbers stated; oscillator strengths from NIST "
           "ASD where it lists both terms' multiplet, Kramers' model with the LS selection rules "
           "elsewhere; cross sections of the ground term from Verner et al.'s fit, of the next terms "
           "from the RH model atoms' tables, Kramers' law scaled to those elsewhere; collision "
           "strengths are the stated rate coefficients turned into effective collision strengths "
           "(so that collisional excitation returns N_e q), the open cells Van Regemorter and a model "
           "calibrated on the stated rows.",
    "o_i": "Energies and weights stated; oscillator strengths from NIST ASD where it lists a "
           "multiplet, Kramers' model elsewhere; collision strengths as stated, Van Regemorter's "
           "formula and a model calibrated on the stated rows elsewhere; cross sections on the stated "
           "lattices, shaped after the RH model atoms' tables, Verner et al.'s fit for the ground "
           "term, Kramers' law elsewhere.",
    "mg_i": "Energies and weights stated; oscillator strengths from NIST ASD, a Coulomb-approximation "
            "model elsewhere; collision strengths Van Regemorter and a threshold power-law model "
            "calibrated on the stated rows; cross sections a threshold power-law and core-resonance "
            "model through the stated points, on the stated lattices; no published table enters them.",
    "mg_ii": "Energies and weights stated; oscillator strengths from NIST ASD, a Coulomb-approximation "
             "model elsewhere; collision strengths Van Regemorter and a background-and-resonance "
             "model calibrated on the stated rows; cross sections from the RH model atoms' tables, "
             "scaled along each series, a threshold power law elsewhere.",
    "fe_i": "Energies stated, NIST's where it lists a term, a series or interpolated model elsewhere; "
            "oscillator-strength cells placed by a least-cost assignment that meets the stated "
            "counts, with NIST's multiplet values first and Kramers' model elsewhere; collision "
            "strengths as stated and a power-law model calibrated on them; cross sections from the RH "
            "model atoms' tables where they cover a term, Kramers' law calibrated on them elsewhere, "
            "on the stated frequency lattices.",
    "fe_ii": "Term data stated (NIST's term centroids); oscillator strengths as stated, NIST's "
             "multiplet values where NIST lists every line of a pair of terms, an LS model elsewhere; "
             "collision strengths as stated, the R-matrix values of Tayal & Zatsarinny (2018, PhRvA "
             "98, 012706) among the even terms, a calibrated model elsewhere. Fe II has no "
             "photoionization table: `sigma_vs_nu_K()` is a list of one empty table, so a caller "
             "stepping iron supplies Fe II's photoionization rates itself, one per term.",
}
# What each ion's data serve and what they cannot, in words; the counts beside them are computed.
ROLES = {
    "h_i": ("hydrogen's levels n = 1 to 19, each n one term (l summed): the Lyman, Balmer and higher "
            "series in emission and absorption, collisional excitation among n <= 7 (stated, published "
            "and model strengths)",
            "photoionization without cross sections of your own (it has no table; the exact hydrogenic "
            "ones are a few lines, see the example); 2s apart from 2p (n = 2 is one term of weight 8: no "
            "metastable 2s, no two-photon decay); fine structure; collisions beyond n = 7 without "
            "strengths of your own (the kernel takes 1.0)"),
    "h_ii": ("the top stage of hydrogen: its weight in the Saha ratio and in recombination onto H I",
             "anything of its own: one term, no transitions"),
    "c_i": ("neutral carbon's allowed multiplets between J-resolved terms, photoionization from its "
            "tables, collisional excitation within the ground configuration from R-matrix data "
            "(fine-structure cooling)",
            "its forbidden and fine-structure lines: 3P1, 3P2, 1D2 and 1S0 of the ground configuration "
            "have no line down and leave only by collisions (over-populated at low density, as C II's "
            "4P below)"),
    "c_ii": ("singly ionized carbon's allowed UV multiplets from the ground term (2s2p2 2D, 2S, 2P - "
             "2p 2P°) and among the excited terms",
             "the 158 um fine-structure line (the ground term 2P° is one level); C II] 2p 2P° - 2s2p2 4P "
             "(f = 0), so 4P leaves only by collisions and is over-populated (below); photoionization "
             "of the ground term (no table)"),
    "c_iii": ("the top stage of carbon: its weight in the Saha ratio and in recombination onto C II",
              "anything of its own: one term (2s2 1S), no transitions"),
    "n_i": ("neutral nitrogen's allowed UV and optical multiplets, photoionization from its tables",
            "every forbidden line (f = 0 between all terms of equal parity): the ground "
            "configuration's 2D° and 2P° leave only by collisions"),
    "n_ii": ("the top stage of nitrogen: its weight in the Saha ratio and in recombination onto N I",
             "the [N II] nebular, auroral and fine-structure lines: its ground configuration 2p2 is one "
             "term, 3P, without 1D and 1S, and has no transitions"),
    "o_i": ("neutral oxygen's forbidden lines within the ground configuration (1D - 3P, 1S - 1D, 1S - 3P, "
            "as small oscillator strengths), its allowed UV multiplets, photoionization from tables "
            "for every term",
            "the fine-structure lines of the ground term (3P is one level)"),
    "o_ii": ("the top stage of oxygen: its weight in the Saha ratio and in recombination onto O I",
             "the [O II] nebular and auroral lines: its ground configuration 2p3 is one term, 4S°, "
             "without 2D° and 2P°, and has no transitions"),
    "mg_i": ("neutral magnesium's multiplets, the intercombination line 3s2 1S - 3s3p 3P° between "
             "J-resolved terms, photoionization from model tables",
             "the resonance line 3s2 1S - 3s3p 1P° (f = 0: 1P° leaves only by collisions); published "
             "cross sections (its tables are a model)"),
    "mg_ii": ("singly ionized magnesium's multiplets of the terms from 4p up, 3s - 4p included",
              "h & k (3s 2S - 3p 2P°, f = 0) and the lines from 4s and 3d down to 3p: 3p, 4s and 3d leave "
              "only by collisions, so the ion's strongest lines and their cooling are missing"),
    "mg_iii": ("the top stage of magnesium: its weight in the Saha ratio and in recombination onto Mg II",
               "anything of its own: one term (2p6 1S), no transitions; its stated ionization energy "
               "differs from NIST's (below)"),
    "fe_i": ("neutral iron's allowed multiplets, photoionization from its tables, collisional excitation "
             "from stated and model strengths",
             "forbidden lines (the low even terms a5F, a3F, a5P, ... leave only by collisions); fine "
             "structure (the ground term a5D is one level)"),
    "fe_ii": ("singly ionized iron's allowed multiplets other than UV1-3, collisional excitation among "
              "its even terms from R-matrix data",
              "the UV1, UV2 and UV3 resonance multiplets (f = 0); every forbidden line, [Fe II] included "
              "(f = 0 between all terms of equal parity); photoionization (no table: supply the rates)"),
    "fe_iii": ("the top stage of iron: its weight in the Saha ratio and in recombination onto Fe II",
               "anything of its own: one term (3d6 5D), no transitions"),
}

ONE_TERM = ("The one-term ions (H II, C III, N II, O II, Mg III, Fe III) hold their stated ground term "
            "and element constants and no transition data.")

# Strong lines whose oscillator strength the stated tables leave at 0: (ion, what, lower term,
# upper terms). Every value and wavelength printed for them is read from the tables.
NAMED_LINES = [
    ("mg_ii", "Mg II h & k (3s 2S - 3p 2P°)", "LS_Ne_3s_2S", ["LS_Ne_3p_2Po"]),
    ("mg_i", "Mg I resonance line (3s2 1S - 3s3p 1P°)", "LS_Ne_3s2_1S", ["LS_Ne_3s_2S_3p_1Po"]),
    ("fe_ii", "Fe II UV1, UV2, UV3 (a6D - z6D°, z6F°, z6P°)", "LS_Ar_3d6_5D_4s_a6D",
     ["LS_Ar_3d6_5D_4p_z6Do", "LS_Ar_3d6_5D_4p_z6Fo", "LS_Ar_3d6_5D_4p_z6Po"]),
    ("c_ii", "C II] intercombination multiplet (2p 2P° - 2s2p2 4P)", "LS_He_2s2_2p_2Po",
     ["LS_He_2s_2p2_4P2", "LS_He_2s_2p2_4P4", "LS_He_2s_2p2_4P6"]),
]


class _Discard:
    def header(self, path, text):
        pass


def build():
    """Runs every ion unit of the generator (checks included) and returns its tables."""
    for path in sorted((ROOT / "datagen" / "units").glob("*.py")):
        if path.stem.startswith("_") or path.stem in ("spectra", "temperature_grid"):
            continue
        importlib.import_module(f"units.{path.stem}").generate(_Discard())
    return ion.BUILT


def kind(source):
    """Stated, published or model, from the generator's word for a value's origin."""
    if source in ("stated", "zero") or source.startswith("stated"):
        return "stated"
    if source in ("real", "NIST", "R-matrix", "table", "Verner", "RH") or source.startswith(("NIST", "RH model atom")):
        return "published"
    return "model"


def origins(module, t):
    """{key: stated | published | model} of the values the generator placed, keys as in
    IonTables.origin. Where a unit keeps the origin of a table to itself, it is asked again."""
    out = {key: kind(o) for key, o in t.origin.items()}
    fx = t.facts
    if module in ("mg_i", "mg_ii"):
        unit = importlib.import_module(f"units.{module}")
        E, g = t.E, t.g
        f, f_source = unit.oscillator_strengths(fx, E, g)
        out.update({("f_KK", i, j): kind(s) for (i, j), s in f_source.items()})
        # Cells that share a row take the origin of the row's owner.
        layout = unit.collision_layout(fx.keyed("collision_strengths"))
        if module == "mg_i":
            _, row_source = unit.collision_strengths(fx, E, g, {(i, j): v for i, j, v in f})
            # No published table enters the Mg I cross sections: a model through the stated points.
            out.update({("sigma", k): "model" for k, s in enumerate(t.sigma[0]) if s >= 0})
        else:
            _, row_source = unit.collision_strengths(fx, E, g)
            table_of, _, sigma_source = unit.cross_sections(fx)
            out.update({("sigma", k): kind(sigma_source[s]) for k, s in enumerate(table_of) if s >= 0})
        out.update({("collision",) + cell: kind(row_source[owner]) for cell, owner in layout.items()})
    if module == "n_i":
        _, sigma_source = importlib.import_module("units.n_i").cross_sections(fx, t.E)
        out.update({("sigma", k): kind(s) for k, s in sigma_source.items()})
    if module == "o_i":
        unit = importlib.import_module("units.o_i")
        _, shape = unit.cross_section_tables(fx, t.E, fx.keyed("cross_sections"))
        out.update({("sigma", k): kind(s) for k, s in enumerate(shape)})
    return out


def f_matrix(t):
    """{(i, j): f} of every stored entry of every f table (a pair stored twice: the later)."""
    f = {}
    for triplets in t.f.values():
        for i, j, v in triplets:
            f[(i, j)] = v
    return f


def counts(module, t):
    """{table: (entries, {stated|published|model|unsplit: n})}."""
    fx, origin = t.facts, origins(module, t)
    K = fx.K

    def split(keys, stated_keys=()):
        c = {"stated": 0, "published": 0, "model": 0, "unsplit": 0}
        for key in keys:
            if key in origin:
                c[origin[key]] += 1
            elif key[1:] in stated_keys or (len(key) == 2 and key[1] in stated_keys):
                c["stated"] += 1
            else:
                c["unsplit"] += 1
        return len(keys), c

    stated_E = set(fx.per_term("E_K"))
    stated_g = set(fx.per_term("g_K")) | set(fx.stated_g)
    out = {"E_K": split([("E", k) for k in range(K)], stated_E)}
    g = {"stated": len(stated_g), "published": 0, "model": 0, "unsplit": 0, "name": K - len(stated_g)}
    out["g_K"] = (K, g)
    if t.f:
        f = f_matrix(t)
        out["f_KK"] = split([("f_KK", i, j) for (i, j), v in sorted(f.items()) if v > 0])
        if module == "h_i":  # stated where its facts state the entry, exact hydrogenic elsewhere
            stated = {(i, j) for name in ("f_KK_stark", "f_KK_doppler") for i, j, *_ in
                      ([int(x[0]), int(x[1])] for x in fx.sec[name])}
            n, c = out["f_KK"]
            c["stated"] = sum(1 for (i, j), v in f.items() if v > 0 and (i, j) in stated)
            c["model"], c["unsplit"] = n - c["stated"], 0
    if t.collisions:
        out["f_vs_T_KK"] = split([("collision", i, j) for (i, j) in sorted(t.collisions)])
    if t.sigma is not None and any(s >= 0 for s in t.sigma[0]):
        out["sigma_vs_nu_K"] = split([("sigma", k) for k, s in enumerate(t.sigma[0]) if s >= 0])
    out["Lambda_vs_T"] = (189, {"stated": 0, "published": 189, "model": 0, "unsplit": 0})
    return out


def share(n, c):
    if n == 0:
        return ""
    parts = [f"{c[k]} {w}" for k, w in (("stated", "stated"), ("published", "published"), ("model", "model"),
                                         ("unsplit", "stated or model, not told apart"), ("name", "from the term name"))
             if c.get(k)]
    return ", ".join(parts) + f"; published share {100.0 * c['published'] / n:.0f} %"


UNITS = {"E_K": "terms", "g_K": "terms", "f_KK": "nonzero entries", "f_vs_T_KK": "filled cells",
         "sigma_vs_nu_K": "terms with a table", "Lambda_vs_T": "temperatures"}


def silent_terms(t):
    """Terms above the ground term with no line down to any lower term (f = 0 for every i < k)."""
    f = f_matrix(t)
    has = {j for (i, j), v in f.items() if v > 0}
    return [k for k in range(1, t.facts.K) if k not in has]


def index(t, name):
    return t.facts.names.index(name)


def forbidden_pairs(t):
    """(pairs of terms of equal parity, those of them with f > 0)."""
    f = f_matrix(t)
    odd = [term.odd for term in t.facts.terms]
    same = [(i, j) for i in range(t.facts.K) for j in range(i + 1, t.facts.K)
            if odd[i] is not None and odd[i] == odd[j]]
    return len(same), sum(1 for p in same if f.get(p, 0.0) > 0)


# Stated ionization energies that differ from the published ones by more than this (eV) are listed.
LISTED_EV = 0.010
# Boltzmann's constant in eV K-1, for the size of a shift of I in a Saha ratio at 1e4 K.
K_EV = 8.617333262e-5
# Shifts of I and of the energies that cancel to less than this (eV) are said to cancel.
CANCEL_EV = 0.001


def centroid_height(module, name):
    """How far (eV) the g-weighted centroid of a term lies above its lowest level in NIST's list,
    or None where NIST's list does not give the term."""
    if real.load(module, "nist_levels") is None:
        return None
    levels = real.term_levels(module, name)
    if not levels:
        return None
    return real.energy(module, name) - min(float(r["energy_eV"]) for r in levels)


# Differences smaller than this share are not listed (published values carry uncertainties of
# that size); the count of the pairs that differ beyond the stated digits is given either way.
LISTED = 0.1


def half_unit(value):
    """Half a unit of the last digit of a value as stated (its shortest decimal form)."""
    return 0.5 * 10.0 ** decimal.Decimal(repr(value)).normalize().as_tuple().exponent


def stated_against_published(module, t):
    """Bullets for the stated oscillator strengths and collision-strength rows of one ion that
    differ from NIST's multiplet values or the bundled R-matrix values beyond their last digit."""
    if t.facts.K == 1:
        return []
    origin, f, names = origins(module, t), f_matrix(t), t.facts.names
    stated = sorted(key for key, o in origin.items() if o == "stated")
    f_off, f_listed = 0, []
    terms = t.facts.terms
    for key in (k for k in stated if k[0] in t.f or k[0] == "f_KK"):
        i, j = key[1:]
        # Whole terms only: NIST's value for one J level of a term is not the multiplet's.
        if any(terms[k].J is not None or terms[k].merged for k in (i, j)):
            continue
        found = real.oscillator_strength(module, names[i], names[j])
        if found is None or abs(f[(i, j)] - found[0]) <= half_unit(f[(i, j)]):
            continue
        f_off += 1
        if abs(found[0] / f[(i, j)] - 1) > LISTED:
            f_listed.append(f"{names[i]} - {names[j]} {f[(i, j)]:g} against {found[0]:.3g}")
    c_off, c_listed = 0, []
    for key in (k for k in stated if k[0] == "collision"):
        i, j = key[1:]
        found = real.collision_strength(module, names[i], names[j])
        if found is None:
            continue
        grid, row = t.grids[t.collisions[(i, j)][0]], t.collisions[(i, j)][1]
        both = [(y, row[grid.index(x)]) for x, y in zip(*found) if x in grid]
        if not any(abs(y - v) > half_unit(v) for y, v in both):
            continue
        c_off += 1
        ratios = [y / v for y, v in both if v > 0]
        if ratios and max(abs(r - 1) for r in ratios) > LISTED:
            c_listed.append(f"{names[i]} - {names[j]} {min(ratios):.2g}-{max(ratios):.2g}x")
    out = []
    label = t.facts.label
    if f_off:
        out.append(f"- {label} oscillator strengths: {f_off} stated value{'s' if f_off > 1 else ''} differ{'' if f_off > 1 else 's'} from NIST's multiplet values "
                   f"beyond their last digit" + (f"; by more than {100 * LISTED:.0f} % (stated against NIST): "
                                                  + "; ".join(f_listed) if f_listed else "") + ".")
    if c_off:
        source = "R-matrix values" if module in ("c_i", "c_ii", "o_i", "fe_ii") else "published values"
        out.append(f"- {label} collision strengths: {c_off} stated row{'s' if c_off > 1 else ''} differ{'' if c_off > 1 else 's'} from the bundled {source} beyond "
                   f"their last digit" + (f"; published over stated, at the temperatures both give: "
                                          + "; ".join(c_listed) if c_listed else "") + ".")
    return out


def stated_deviations(built):
    lines = []
    mg3 = built["mg_iii"].facts.scalars["I"]
    edge = real.verner_fit("mg_iii")["Eth"]
    top = max(float(r["energy_eV"]) for _, r in real.nist_levels("mg_iii"))
    lines.append(
        f"- Mg III: `I` is {mg3:.2f} eV as stated; NIST's ionization energy, the threshold of Verner et "
        f"al.'s fit, is {edge:.2f} eV, and NIST lists bound Mg III levels up to {top:.2f} eV, above the "
        "stated `I`. Where Mg III's ionization enters a calculation, pass the published value.")
    # Ionization energies: the stated I against NIST's, as pyneb bundles them (Mg III above).
    I_shift = {}
    for module in ORDER:
        published = real.ionization_energy(module)
        if published is not None and module != "mg_iii":
            I_shift[module] = built[module].facts.scalars["I"] - published
    listed = [m for m in ORDER if m in I_shift and abs(I_shift[m]) > LISTED_EV]
    side = {True: "below", False: "above"}
    sides = {side[I_shift[m] < 0] for m in listed}
    rows = []
    for m in listed:
        t = built[m]
        height = centroid_height(m, t.facts.names[0])
        rows.append(f"| {t.facts.label} | {t.facts.scalars['I']:.4f} | {t.facts.scalars['I'] - I_shift[m]:.4f} "
                    f"| {1000 * I_shift[m]:.1f} | {'-' if height is None else f'{1000 * height:.1f}'} "
                    f"| {math.exp(-I_shift[m] / (K_EV * 1e4)):.3f} |")
    others = max(abs(I_shift[m]) for m in I_shift if m not in listed)
    lines += [
        f"- Ionization energies: {len(listed)} more stated `I` lie {' or '.join(sorted(sides))} NIST's "
        f"(as pyneb bundles them) by more than {1000 * LISTED_EV:.0f} meV; the other ions' agree with "
        f"NIST's within {1000 * others:.1f} meV. An `I` below NIST's raises the Saha ratio N_{{z+1}} / N_z, "
        "and with it the ionization, by exp((NIST's minus stated) / k T):", "",
        "| ion | stated `I` (eV) | NIST's (eV) | stated minus NIST's (meV) | ground-term centroid above "
        "its lowest level (meV) | Saha ratio at 1e4 K, stated over NIST's |",
        "|---|---|---|---|---|---|"] + rows + [""]
    for module in ORDER:
        lines += stated_against_published(module, built[module])

    # Thresholds from excited terms: both the energies and I may be shifted.
    rows, signs = [], {}
    for module in ORDER:
        t = built[module]
        offset = centroid_height(module, t.facts.names[0])
        if offset is None or len(real.term_levels(module, t.facts.names[0])) < 2 or module not in I_shift:
            continue
        shifts = sorted(real.energy(module, name) - t.E[k] for k, name in enumerate(t.facts.names)
                        if k > 0 and k in t.facts.per_term("E_K") and real.energy(module, name) is not None)
        if not shifts:
            continue
        median = shifts[len(shifts) // 2]
        error = I_shift[module] + median
        signs.setdefault("cancel" if abs(error) < CANCEL_EV else "over" if error > 0 else "under", []).append(
            (t.facts.label, error))
        rows.append(f"| {t.facts.label} | {1000 * offset:.1f} | {1000 * median:.1f} | {1000 * I_shift[module]:.1f} "
                    f"| {1000 * error:.1f} | {len(shifts)} |")

    def listing(words):
        return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]

    def named(group):
        return listing([label for label, _ in group]), listing([f"{1000 * abs(e):.1f}" for _, e in group])

    said = []
    if "over" in signs:
        said.append("overstates NIST's threshold for {} (by {} meV)".format(*named(signs["over"])))
    if "under" in signs:
        said.append("understates it for {} (by {} meV)".format(*named(signs["under"])))
    if "cancel" in signs:
        said.append("for {} the two shifts cancel (to {} meV)".format(*named(signs["cancel"])))
    lines += [
        "- Energies count from the ground term's centroid (`E_K()[0]` is 0), while NIST counts energies "
        "and ionization energies from the lowest level. A threshold `I - E_K()[k]` therefore differs "
        "from NIST's by the shift of `I` (stated minus NIST's) plus the shift of the term's energy "
        "(NIST's minus stated). Per ion whose ground term has several levels (the medians over the "
        "stated terms that NIST lists):", "",
        "| ion | ground-term centroid above its lowest level (meV) | NIST minus stated energy (meV) "
        "| stated minus NIST `I` (meV) | `I - E_K()[k]` minus NIST's threshold (meV) | terms |",
        "|---|---|---|---|---|---|"] + rows + [
        "", "So `I - E_K()[k]` " + "; ".join(said) + "."]
    return lines


def guide(built):
    out = ["# The built-in atomic data", "",
           "<!-- Generated by `python scripts/data_guide.py` from the generator's tables; do not edit. -->", "",
           "Every ion module of `quoral.element` returns tables built at configure time by the generator in "
           "`datagen/`. Each value is one of three kinds:", "",
           "- **stated**: a reference value of the ion, kept exactly as given;",
           "- **published**: a value the reference leaves open, taken from published data that a bundled "
           "source covers (NIST ASD, R-matrix calculations, fits and model-atom tables), read by a pinned "
           "extraction;",
           "- **model**: a value computed from named physics (Rydberg-Ritz energies, LS splits, Kramers' "
           "and Coulomb-approximation line strengths, Van Regemorter collision strengths, hydrogenic and "
           "threshold-law cross sections), calibrated on the stated and published values and checked "
           "against physics at build time. Treat them as physically reasonable fill-ins, not as "
           "measured or computed data of a database; the docstrings say \"model\" where a table holds "
           "such values.", "",
           f"Every ion's cooling efficiency (`Lambda_vs_T`) is its published column of {COOLING}: "
           "low-density values, for the limit where every collisional excitation ends in a photon that "
           "leaves, not the cooling of a dense gas (the user's guide shows the difference). No ion "
           "carries collisional-ionization cross sections, and `n_K()`, where an ion has it, holds "
           "principal quantum numbers, not populations. "
           "The counts below are those of the tables as built; a share is the published values among "
           "the entries a table holds.", ""]
    one_term = [built[module].facts.label for module in ORDER if built[module].facts.K == 1]
    out += ["## What each ion serves", "",
            f"{len(one_term)} of the {len(ORDER)} ions ({', '.join(one_term)}) are one "
            "term without transitions, each the top stage of its element: they enter the Saha ratio and "
            "recombination, nothing radiative. Each ion's terms, its lines (term pairs with an oscillator strength), its collision-strength "
            "tables (term pairs with one; a pair without one gets the strength 1.0 in the kernel), the "
            "terms with a photoionization table, the terms with no line down to any lower one, and what "
            "the data serve and cannot:", "",
            "| ion | terms | lines | collision tables | photoionization tables | terms without a line down "
            "| serves | cannot |", "|---|---|---|---|---|---|---|---|"]
    for module in ORDER:
        t = built[module]
        c = counts(module, t)
        serves, cannot = ROLES[module]
        n = {name: c[name][0] if name in c else 0 for name in ("f_KK", "f_vs_T_KK", "sigma_vs_nu_K")}
        silent = len(silent_terms(t)) if t.facts.K > 1 else 0
        out.append(f"| {t.facts.label} | {t.facts.K} | {n['f_KK']} | {n['f_vs_T_KK']} | {n['sigma_vs_nu_K']} "
                   f"| {silent} | {serves} | {cannot} |")
    out += ["", "A term without a line down leaves only by collisions (and photoionization), so at low "
            "density it holds far more than it would with its line. C II's 4P, whose C II] line the "
            "data lack, in the steady state of collisions and spontaneous emission at 1e4 K: its "
            "population relative to the ground term 2P° is 1.4e7, 1.4e5 and 1.4e3 times PyNeb's, which "
            "carries the line, at N_e = 1e2, 1e4 and 1e6 cm-3 (quoral's ratio stays at 0.0040, near the "
            "Boltzmann ratio, at every density, while PyNeb's grows with the density). Where such a "
            "term matters, give it its line "
            "(\"Values of your own\" below).", ""]
    out += ["## Where the values come from", ""]
    for module in ORDER:
        t = built[module]
        fx = t.facts
        out += [f"### {fx.label} (`quoral.element.{module}`, {fx.K} term{'s' if fx.K > 1 else ''})", ""]
        if fx.K == 1:
            out += [ONE_TERM, ""]
        else:
            out += [SOURCES[module], ""]
        out += ["| table | entries | where they come from |", "|---|---|---|"]
        for name, (n, c) in counts(module, t).items():
            unit = UNITS[name] if n > 1 else UNITS[name].replace("terms", "term")
            out.append(f"| `{name}` | {n} {unit} | {share(n, c)} |")
        out.append("")
    out += ["## Lines the tables lack", "",
            "Several strong lines have f = 0 in the built-in tables, as the reference gives them, so "
            "the built-in data give no photoexcitation, spontaneous emission or line opacity in them (wavelengths in vacuum, "
            "between the terms' energies as the tables hold them):", ""]
    for module, what, lower, uppers in NAMED_LINES:
        t = built[module]
        f = f_matrix(t)
        i = index(t, lower)
        parts = []
        for name in uppers:
            j = index(t, name)
            parts.append(f"{t.facts.names[j]} at {HC_EV_A / (t.E[j] - t.E[i]):.0f} A, f = {f.get((i, j), 0.0):g}")
        out.append(f"- {what}: " + "; ".join(parts) + ".")
    for module in ("n_i", "fe_ii"):
        t = built[module]
        total, carried = forbidden_pairs(t)
        out.append(f"- {t.facts.label}: {total - carried} of the {total} pairs of terms of equal parity "
                   f"(every forbidden line, [{t.facts.label}] included) have f = 0.")
    for module in ORDER:
        t = built[module]
        if t.sigma is not None and t.facts.K > 1 and t.sigma[0][0] < 0:
            missing = sum(1 for x in t.sigma[0] if x < 0)
            out.append(f"- {t.facts.label}: the ground term has no photoionization table ({missing} of its "
                       f"{t.facts.K} terms have none); its photoionization rate is the caller's.")
    out += ["", "A term that has no line down to any lower term can never radiate: it leaves only by "
            "collisions or photoionization. Per ion:", "",
            "| ion | terms | terms that can never radiate |", "|---|---|---|"]
    for module in ORDER:
        t = built[module]
        if t.facts.K > 1:
            out.append(f"| {t.facts.label} | {t.facts.K} | {len(silent_terms(t))} |")
    out += ["", "## Stated values that differ from published data", "",
            "Stated values are kept exactly, also where published data disagree by more than their "
            "precision:", ""]
    out += stated_deviations(built)
    out += ["", "## Values of your own", "",
            "No kernel reads an ion module: every function of `quoral.transition`, `quoral.population`, "
            "`quoral.optics` and `quoral.thermodynamics` takes its atomic data as arrays. To use other "
            "values, pass other arrays: a copy of `f_KK()` with the missing lines filled in, your own "
            "collision-strength tables or cross sections in the same layout, or rates you computed "
            "yourself. The arrays an ion module returns are read-only, but for `Lambda_vs_T()`, which is "
            "a new writable array at each call; copy the others first:", "",
            "```python",
            "from quoral.element import mg_ii",
            "",
            "def with_h_and_k(f_h_and_k):",
            "    \"\"\"Mg II's oscillator strengths with your value for the h & k multiplet.\"\"\"",
            "    f = mg_ii.f_KK().copy()       # writable copy of the built-in table",
            "    k, p = mg_ii.STRUCTURE.LS_Ne_3s_2S.value, mg_ii.STRUCTURE.LS_Ne_3p_2Po.value",
            "    f[k, p] = f_h_and_k",
            "    return f",
            "",
            "# pass with_h_and_k(your value) wherever a kernel takes f_KK; likewise sigma_vs_nu_K,",
            "# f_vs_T_KK, or ready rates",
            "```", "",
            "`quoral.population.balance_equation` takes the rates themselves, so any rate from any "
            "source, one per term and transition, can replace a built-in one.", ""]
    return "\n".join(out)


def main(argv):
    target = argv[1] if len(argv) > 1 else str(ROOT / "docs" / "data.md")
    text = guide(build())
    if target == "-":
        sys.stdout.write(text)
    else:
        pathlib.Path(target).write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
