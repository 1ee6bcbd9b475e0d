"""Fe II (singly ionized iron): 89 terms, level data, oscillator strengths, effective collision
strengths and cooling efficiency; no photoionization cross sections (a list of one empty table).

The term data are stated in full (inputs/fe_ii.txt) and kept as they stand. Oscillator strengths
and collision strengths are stated where the facts give them, published (lib/real.py) where a
bundled source covers a pair, and modelled for the rest. Every stated constraint is checked here
after rounding, and a failed check fails the build.
"""
from lib import ion
from lib.check import require, require_equal
from lib.inputs import index_ranges


# ----------------------------------------------------------------------------------------------
# Terms, energies, weights, principal quantum numbers

def term_data(facts):
    """E_K, g_K, n_K as stated, checked against what the member names and the facts say."""
    lv = facts.keyed("levels")
    terms, K = facts.terms, facts.K
    E, g, n = ion.levels(facts), facts.weights(), facts.principal()
    require(all(a < b for a, b in zip(E, E[1:])), "E_K must ascend strictly with the term number")
    require_equal(E[-1], lv.float("E_top"), "highest energy")
    a, b, gap = lv.one("closest")
    steps = [E[k + 1] - E[k] for k in range(K - 1)]
    require_equal(steps.index(min(steps)), int(a), "closest pair of terms")
    require_equal(int(b), int(a) + 1, "closest pair of terms")
    require_equal(round(min(steps), 6), float(gap), "gap of the closest pair")
    # Every weight is the whole LS term's (2S + 1)(2L + 1).
    require_equal(g, [float(t.term_weight()) for t in terms], "g_K against the member names")
    require_equal(sum(g), lv.float("g_sum"), "sum of the weights")
    lo, hi = lv.ints("g_range")
    require(all(v % 2 == 0 and lo <= v <= hi for v in g), "weights must be even, %d to %d", lo, hi)
    require_equal((min(g), max(g)), (float(lo), float(hi)), "range of the weights")
    # n is the outermost subshell's, but where the facts state otherwise.
    differ = [k for k, t in enumerate(terms) if n[k] != t.principal()]
    require_equal(differ, [84], "terms whose n is not their outermost subshell's")
    require_equal([n.count(v) for v in (3.0, 4.0, 5.0)], lv.ints("n_counts"), "terms per n")
    # Parity: the odd terms are the names ending in "o", which are the configurations with a 4p.
    odd = set(index_ranges(lv.one("odd")))
    even = set(index_ranges(lv.one("even")))
    require_equal(odd | even, set(range(K)), "parity of every term")
    require_equal({k for k, t in enumerate(terms) if t.odd}, odd, "odd terms by configuration")
    require_equal({k for k, name in enumerate(facts.names) if name.endswith("o")}, odd, "odd terms by name")
    return E, g, n


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def stated_f(fs):
    """{(i, j): value} of every stated entry."""
    out = {(int(i), int(j)): float(v) for i, j, v in fs.all("value")}
    v, i, j = fs.one("min")
    out[(int(i), int(j))] = float(v)
    v, i, j = fs.one("max")
    require_equal(out.get((int(i), int(j))), float(v), "the largest entry among the stated ones")
    return out


# ----------------------------------------------------------------------------------------------
# Effective collision strengths

def stated_cells(cs):
    return {(int(v[0]), int(v[1])): [float(x) for x in v[2:]] for v in cs.all("cell")}


def grid_of(cs, j):
    """The temperature grid of a cell, chosen by its final term."""
    if j <= cs.int("first_last"):
        return "first"
    require(j >= cs.int("second_first"), "no grid serves final term %d", j)
    return "second"


# ----------------------------------------------------------------------------------------------
# Output

def generate(out):
    facts = ion.Facts("fe_ii")
    fs = facts.keyed("oscillator_strengths")
    cs = facts.keyed("collision_strengths")
    E, g, n = term_data(facts)
    origin = {("E", k): "stated" for k in range(facts.K)}

    # The stated entries and cells so far.
    f = stated_f(fs)
    origin.update({("f_KK", i, j): "stated" for i, j in f})
    grids = {v[0]: [float(x) for x in v[1:]] for v in cs.all("grid")}
    rows = stated_cells(cs)
    origin.update({("collision", i, j): "stated" for i, j in rows})

    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts),
                                 f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())},
                                 collisions={(i, j): (grid_of(cs, j), row) for (i, j), row in rows.items()},
                                 grids=grids, origin=origin))
