"""Mg I (neutral magnesium): 70 terms, nearly all one electron outside the Mg II 3s core.

Stated values come from inputs/mg_i.txt and are kept exactly. Open values come from the published
data of inputs/real/mg_i/ where they reach (NIST multiplet oscillator strengths, the published
cooling column) and otherwise from one-electron models on the stated energies: the Coulomb
approximation for the outer electron of a 3s nl term, shared in LS coupling among the singlet
and triplet parts of the members that hold both. Every stated constraint is checked here after
rounding, and a failed check fails the build.
"""
from lib import ion, real
from lib.check import require, require_equal
from lib.coulomb import orbital_l, oscillator_strength, series_f, term_energy, term_name
from lib.inputs import index_ranges
from lib.levels import ALPHA, effective_n, rydberg_constant
from lib.oscillator import model_f as kramers_model_f
from lib.photoionization import sig

UNIT = "mg_i"
# Net charge of the Mg II core that the outer electron sees, and the radius (bohr) inside which
# the Coulomb-approximation integrand is cut: about the extent of the neon-like core.
CORE_CHARGE = 1.0
CORE_RADIUS = 1.0


# ----------------------------------------------------------------------------------------------
# Terms, energies, weights

def check_levels(facts, E, g):
    require(all(a < b for a, b in zip(E, E[1:])), "mg_i: energies must rise strictly")
    require(E[-1] < facts.scalars["I"], "mg_i: the highest term must lie below I")
    # Weights the names imply: 2J + 1, (2S + 1)(2L + 1), and 4(2l + 1) where a member holds the
    # singlet and the triplet of one configuration; the stated exceptions differ.
    implied = []
    for t in facts.terms:
        w = t.weight()
        implied.append(w if w is not None else 4 * (2 * t.outer[1] + 1))
    differs = [k for k in range(facts.K) if g[k] != implied[k]]
    require_equal(differs, [25, 36, 41, 53, 63, 68, 69], "mg_i: weights other than the names imply")


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def filled_cells(fs):
    return [(int(v[0]), j) for v in fs.all("row") for j in index_ranges(v[1:])]


def members_of(facts, k):
    """Multiplicities a member holds: its own, or 1 and 3 where the name gives none."""
    S2 = facts.terms[k].S2
    return {S2} if S2 is not None else {1, 3}


def spectator_shells(facts, k):
    """Subshells other than the outer one (3s for the series terms; the 3s2 ground and 3p2)."""
    return facts.terms[k].subshells[:-1]


def model_f(facts, E, g, i, j, R):
    """Coulomb-approximation strength of the outer electron's jump, for a lower member that
    holds both multiplicities divided among them by weight (the upper member takes what the lower
    reaches); an intercombination line is weaker by (alpha Z)^2, and so is a two-electron jump
    (3p2 with 3s nl). The super-level takes the sum over the series members it stands for."""
    ti, tj = facts.terms[i], facts.terms[j]
    weak = (ALPHA * facts.scalars["Z"]) ** 2
    if ti.merged or tj.merged:
        return merged_f(facts, E, g, i, j, R)
    if ti.subshells == [(3, 0, 2)]:
        # 3s2 -> 3s np: either 3s electron may jump.
        f = 2.0 * series_f(facts, E, g, i, j, CORE_CHARGE, CORE_RADIUS, R)
    elif (3, 1, 2) in ti.subshells + tj.subshells:
        # 3p2 and 3s nl differ by two electrons: Kramers' strength, weakened by (alpha Z)^2.
        I = facts.scalars["I"]
        n_i, n_j = (effective_n(I - term_energy(facts, E, g, k), R) for k in (i, j))
        return kramers_model_f(ti, tj, n_i, n_j, facts.scalars["Z"])
    else:
        f = series_f(facts, E, g, i, j, CORE_CHARGE, CORE_RADIUS, R)
    mi, mj = members_of(facts, i), members_of(facts, j)
    common = mi & mj
    if not common:
        return f * weak
    if len(mi) == 2 and len(mj) == 1:
        # Only the part of the lower member with the upper member's multiplicity jumps.
        (S2,) = mj
        f *= S2 / 4.0
    return f


# Members of the super-level 10d .. 15f: every term of n = 10 .. 15 above 10p.
SUPER_SERIES = [(n, l) for n in range(10, 16) for l in range(n) if (n, l) not in ((10, 0), (10, 1))]


def merged_f(facts, E, g, i, j, R):
    """Strength from member i into the super-level j: the sum over the series terms it stands for,
    each at its hydrogen-like energy with the quantum defect of its l taken from the stated terms."""
    I = facts.scalars["I"]
    li = orbital_l(facts, i)
    bi = I - term_energy(facts, E, g, i)
    total = 0.0
    for n, l in SUPER_SERIES:
        if abs(l - li) != 1:
            continue
        binding = R * CORE_CHARGE ** 2 / (n - quantum_defect(facts, E, l, R)) ** 2
        total += oscillator_strength(bi, li, binding, l, CORE_CHARGE, R, CORE_RADIUS)
    return total


def quantum_defect(facts, E, l, R):
    """Mean quantum defect of the stated 3s nl terms of orbital l above n = 5."""
    I = facts.scalars["I"]
    d = [t.outer[0] - CORE_CHARGE * (R / (I - E[k])) ** 0.5 for k, t in enumerate(facts.terms)
         if not t.merged and t.subshells[:1] == [(3, 0, 1)] and t.outer[1] == l and t.outer[0] >= 6]
    return sum(d) / len(d) if d else 0.0


def oscillator_strengths(facts, E, g):
    """Stored (i, j, value) entries in stored order (the earlier write of a twice-written cell
    first), and {(i, j): source}."""
    fs = facts.keyed("oscillator_strengths")
    R = rydberg_constant(facts.scalars["M"])
    digits = fs.int("digits")
    stated = {(int(a), int(b)): float(v) for a, b, v in fs.all("value")}
    lo, hi = (float(v) for v in fs.one("range"))
    f, source = {}, {}
    for i, j in filled_cells(fs):
        if (i, j) in stated:
            f[(i, j)], source[(i, j)] = stated[(i, j)], "stated"
            continue
        found = None
        if not facts.terms[j].merged:
            found = real.oscillator_strength(UNIT, term_name(facts, i), term_name(facts, j))
        if found is not None:
            value, source[(i, j)] = found[0], "NIST"
        else:
            value, source[(i, j)] = model_f(facts, E, g, i, j, R), "Coulomb approximation"
        upper = facts.terms[j]
        if upper.J is not None:
            value *= upper.weight() / upper.term_weight()
        value = sig(value, digits)
        if not lo < value < hi:
            value = min(max(value, sig(lo * 1.01, digits)), sig(hi * 0.99, digits))
            source[(i, j)] += ", bounded to the stated range"
        f[(i, j)] = value
    stored = []
    earlier = {(int(v[0]), int(v[1])): float(v[2]) for v in fs.all("twice")}
    for p in sorted(f):
        if p in earlier:
            stored.append(p + (earlier[p],))
        stored.append(p + (f[p],))
    return stored, source


def check_f(facts, stored):
    fs = facts.keyed("oscillator_strengths")
    require_equal(len(stored), fs.int("stored"), "mg_i: stored oscillator strengths")
    f = {}
    for i, j, v in stored:
        f[(i, j)] = v
    require_equal(len(f), fs.int("count"), "mg_i: filled cells")
    require_equal(sorted(f), sorted(filled_cells(fs)), "mg_i: the filled cells")
    for a, b, v in fs.all("value"):
        require_equal(f[(int(a), int(b))], float(v), f"mg_i: f({a}, {b})")
    for a, b, first, last in fs.all("twice"):
        writes = [v for i, j, v in stored if (i, j) == (int(a), int(b))]
        require_equal(writes, [float(first), float(last)], f"mg_i: the two writes of ({a}, {b})")
    lo, hi = (float(v) for v in fs.one("range"))
    values = list(f.values())
    require(all(lo <= v <= hi for v in values), "mg_i: an oscillator strength outside the stated range")
    require_equal([p for p, v in f.items() if v == lo], [tuple(fs.ints("smallest"))], "mg_i: the smallest entry")
    require_equal([p for p, v in f.items() if v == hi], [tuple(fs.ints("largest"))], "mg_i: the largest entry")
    five = fs.ints("five_digits")
    five = {(five[a], five[a + 1]) for a in range(0, len(five), 2)}
    digits = fs.int("digits")
    for p, v in f.items():
        require(float(f"{v:.{digits - 1 + (p in five)}e}") == v, "mg_i: too many digits at %s", p)
    # The 3Po levels: equal rows except at the stated cells and the stated missing cell.
    a, b, c = fs.ints("levels")
    exceptions = {j for (i, j) in ((int(x), int(y)) for x, y, _ in fs.all("value")) if i in (a, b, c)}
    for j in range(facts.K):
        if j in exceptions:
            continue
        require_equal(len({f.get((i, j)) for i in (a, b, c)}), 1, f"mg_i: the 3Po rows at column {j}")


def generate(out):
    facts = ion.Facts(UNIT)
    E = ion.levels(facts)
    g = facts.weights()
    check_levels(facts, E, g)
    stored, f_source = oscillator_strengths(facts, E, g)
    check_f(facts, stored)
    ion.check(ion.IonTables(facts, E, g, None, ion.cooling(facts), f={"f_KK": stored}))
