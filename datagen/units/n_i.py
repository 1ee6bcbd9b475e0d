"""N I (neutral nitrogen): 59 terms, level data, oscillator strengths, effective collision
strengths, photoionization cross sections and cooling efficiency.

Stated values come from inputs/n_i.txt and are kept exactly; open values come from the published
data of inputs/real/n_i/ where they cover a value and from the models of lib/ otherwise. Every
stated constraint is checked here after rounding, and a failed check fails the build.
"""
from lib import ion
from lib.check import require, require_equal


# ----------------------------------------------------------------------------------------------
# Levels

def check_levels(facts, E, g, n):
    """The stated course of the energies, weights and principal quantum numbers."""
    lv = facts.keyed("levels")
    K, I = facts.K, facts.scalars["I"]
    require(all(a < b for a, b in zip(E, E[1:])), "N I energies must rise strictly with k")
    require(E[-1] < I, "N I energies must lie below I")
    gaps = [E[k + 1] - E[k] for k in range(K - 1)]
    closest = gaps.index(min(gaps))
    require_equal([closest, closest + 1], lv.ints("closest"), "closest neighbours")
    heavier = {int(k): float(v) for k, v in (t.split(":") for t in lv.one("heavier"))}
    irregular = set(lv.ints("irregular"))
    short = set(lv.ints("short"))
    require_equal({k for k, t in enumerate(facts.terms) if t.short}, short, "short-named members")
    for k, t in enumerate(facts.terms):
        if k in short or k in irregular:
            continue
        own = t.term_weight()
        require(own is not None, "%s names no full term", facts.names[k])
        require_equal(g[k], heavier.get(k, float(own)), f"g_K[{k}]")
        require(k not in heavier or heavier[k] > own, "g_K[%d] stated heavier than its term", k)
    lo, hi = lv.ints("weights_even")
    require(all(v % 2 == 0 for v in g) and (min(g), max(g)) == (lo, hi), "N I weights: even, %d to %d", lo, hi)
    require(all(a <= b for a, b in zip(n, n[1:])), "N I principal quantum numbers must not fall with k")


def levels(facts):
    E, g, n = ion.levels(facts), facts.weights(), facts.principal()
    check_levels(facts, E, g, n)
    return E, g, n


# ----------------------------------------------------------------------------------------------
# Output

def generate(out):
    facts = ion.Facts("n_i")
    E, g, n = levels(facts)
    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts)))
