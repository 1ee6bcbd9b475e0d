"""Fe I (neutral iron): 239 terms, level data and cooling efficiency.

Twelve energies are stated (inputs/fe_i.txt); every other term takes NIST's energy (g-weighted
over its levels, relative to the ground term's) where NIST lists it, and otherwise stands between
its neighbours in term order (so do the groups of levels whose weight exceeds their name's). The
weights and principal quantum numbers follow the names with the stated exceptions; the cooling
efficiency is the published column. Every stated constraint is checked here, and a failed check
fails the build.
"""
from lib import ion, real
from lib.check import require, require_equal
from lib.levels import ordered_in_gaps

MODULE = "fe_i"
SEPARATION = 1e-5       # eV between neighbouring terms the index order forces apart
H_EV = 4.135667696e-15  # Planck constant, eV s


def energies(facts):
    """Stated energies as given; NIST's for every other term it lists; the rest between their
    neighbours, linearly in term order. Then ascending with the term numbering, moved as little as
    possible (never sorted into another term's place). Returns (E, origin)."""
    stated = facts.per_term("E_K")
    ground = real.energy(MODULE, facts.names[0])
    raw, origin = [None] * facts.K, {}
    for k, t in enumerate(facts.terms):
        # A stated weight or n beyond the name's marks a group of levels that NIST's term is only
        # part of: its energy is not that term's.
        grouped = t.short or k in facts.stated_g or k in facts.stated_n
        e = None if grouped else real.energy(MODULE, t)
        if k in stated:
            raw[k], origin[("E", k)] = stated[k], "stated"
        elif e is not None:
            raw[k], origin[("E", k)] = e - ground, "real"
    have = [k for k in range(facts.K) if raw[k] is not None]
    for k in range(facts.K):
        if raw[k] is None:
            a = max(j for j in have if j < k)
            b = min(j for j in have if j > k)
            raw[k] = raw[a] + (raw[b] - raw[a]) * (k - a) / (b - a)
            origin[("E", k)] = "model"
    return ordered_in_gaps(raw, stated, SEPARATION), origin


def check_levels(facts, E, g, n, lv):
    I = facts.scalars["I"]
    require(all(a < b for a, b in zip(E, E[1:])), "%s: energies not strictly ascending", MODULE)
    require(E[-1] < I, "%s: an energy at or above I", MODULE)
    k, nu, lo, hi = lv.one("term35")
    ratio = round(float(nu) * H_EV / (I - E[int(k)]), 2)
    require(float(lo) <= ratio <= float(hi), "%s: term %s's threshold ratio %r", MODULE, k, ratio)
    counts = dict(item.split(":") for item in lv.one("n_counts"))
    require_equal({str(int(v)): n.count(v) for v in sorted(set(n))}, {a: int(b) for a, b in counts.items()},
                  f"{MODULE}: principal quantum numbers")
    lo, hi = (float(v) for v in lv.one("g_range"))
    require_equal((min(g), max(g)), (lo, hi), f"{MODULE}: weight range")
    for k, t in enumerate(facts.terms):
        if k not in facts.stated_g and not t.short:
            require_equal(g[k], float(t.term_weight()), f"{MODULE}: g_K[{k}] against its name")
        if k in facts.stated_g and not t.short:
            require(g[k] > t.term_weight(), "%s: stated g_K[%d] must exceed the name's", MODULE, k)


def generate(out):
    facts = ion.Facts(MODULE)
    lv = facts.keyed("levels")
    E, origin = energies(facts)
    g, n = facts.weights(), facts.principal()
    check_levels(facts, E, g, n, lv)
    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts), origin=origin))
