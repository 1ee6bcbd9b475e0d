"""N I (neutral nitrogen): 59 terms, level data, oscillator strengths, effective collision
strengths, photoionization cross sections and cooling efficiency.

Stated values come from inputs/n_i.txt and are kept exactly; open values come from the published
data of inputs/real/n_i/ where they cover a value and from the models of lib/ otherwise. Every
stated constraint is checked here after rounding, and a failed check fails the build.
"""
from lib import ion, real
from lib.check import require, require_equal
from lib.inputs import index_ranges
from lib.levels import effective_n, rydberg_constant
from lib.oscillator import model_f
from lib.photoionization import sig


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
# Oscillator strengths

def f_positions(fs):
    """The filled pairs in (i, j) order, each stated row with its count of entries."""
    out = []
    for v in fs.all("pairs"):
        bar = [c for c, x in enumerate(v) if x == "|"]
        lower, upper = index_ranges(v[:bar[0]]), index_ranges(v[bar[0] + 1:bar[1]])
        require_equal(len(upper), int(v[bar[1] + 1]), f"entries of rows {lower}")
        out += [(i, j) for i in lower for j in upper]
    return sorted(out)


def stated_f(fs):
    """Stated values: row 0 in full, single entries, the extremes and the ten largest."""
    out = {}
    for v in fs.all("row"):
        i = int(v[0])
        for a in range(1, len(v), 2):
            out[(i, int(v[a]))] = float(v[a + 1])
    for v in fs.all("entry") + fs.all("largest"):
        out[(int(v[0]), int(v[1]))] = float(v[2])
    for key in ("min", "max"):
        v = fs.one(key)
        out[(int(v[1]), int(v[2]))] = float(v[0])
    return out


def oscillator_strengths(facts, E, heavier):
    """Stated values as given; NIST's multiplet values where both terms are single LS terms that
    NIST lists; Kramers' strengths in effective quantum numbers (LS selection rules applied) for
    the rest. The saturation of the model's strongest lines is the one amplitude left free: it is
    set so that the stated number of values exceeds 1, each below the stated tenth largest."""
    fs = facts.keyed("oscillator_strengths")
    terms, I = facts.terms, facts.scalars["I"]
    R = rydberg_constant(facts.scalars["M"])
    nstar = [effective_n(I - e, R) for e in E]
    positions = f_positions(fs)
    stated = stated_f(fs)
    require(set(stated) <= set(positions), "a stated oscillator strength off the filled pairs")
    found, model = {}, {}
    for i, j in positions:
        if (i, j) in stated:
            continue
        hit = None
        if i not in heavier and j not in heavier:
            hit = real.oscillator_strength("n_i", facts.names[i], facts.names[j])
        if hit is not None:
            found[(i, j)] = hit[0]
        else:
            model[(i, j)] = (terms[i], terms[j], nstar[i], nstar[j])
    f_min = fs.float("min")
    ceiling = min(v for p, v in stated.items() if p in {(int(a[0]), int(a[1])) for a in fs.all("largest")})
    floor = sig(f_min * 1.1, 3)
    above = fs.int("above_one") - sum(1 for v in stated.values() if v > 1.0)

    def values(cap):
        out = {p: model_f(*args, facts.scalars["Z"], cap=cap) for p, args in model.items()}
        out.update(found)
        return {p: min(max(sig(v, 3), floor), sig(ceiling * 0.99, 3)) for p, v in out.items()}

    def count(cap):
        return sum(1 for v in values(cap).values() if v > 1.0)

    lo, hi = 1.0, ceiling
    require(count(hi) >= above, "the model cannot reach the stated count of values above 1")
    for _ in range(60):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if count(mid) < above else (lo, mid)
    out = values(hi)
    out.update(stated)
    return out, {"real": len(found), "model": len(model), "cap": hi}


def check_f(f, fs, K):
    positions = f_positions(fs)
    require_equal(sorted(f), positions, "filled oscillator-strength pairs")
    require_equal(len(f), fs.int("count"), "oscillator strengths stored")
    require(all(0 <= i < j < K for i, j in f), "an oscillator strength off the upper triangle")
    values = list(f.values())
    require(all(v > 0 and sig(v, 3) == v for v in values), "oscillator strengths: positive, three digits")
    for key in ("min", "max"):
        v, i, j = fs.one(key)
        extreme = min(values) if key == "min" else max(values)
        require_equal([p for p, x in f.items() if x == extreme], [(int(i), int(j))], f"position of the {key}")
        require_equal(extreme, float(v), f"{key} oscillator strength")
    require_equal(sum(1 for v in values if v > 1.0), fs.int("above_one"), "values above 1")
    top = sorted(f.items(), key=lambda item: -item[1])[:10]
    require_equal([(p, v) for p, v in top], [((int(a[0]), int(a[1])), float(a[2])) for a in fs.all("largest")],
                  "the ten largest oscillator strengths")
    for p, v in stated_f(fs).items():
        require_equal(f[p], v, f"f_KK{p}")
    require_equal(sorted(p for p in f if p[0] == 0), sorted(p for p in stated_f(fs) if p[0] == 0), "row 0 in full")


# ----------------------------------------------------------------------------------------------
# Output

def generate(out):
    facts = ion.Facts("n_i")
    E, g, n = levels(facts)
    heavier = {int(t.split(":")[0]) for t in facts.keyed("levels").one("heavier")}
    f, _ = oscillator_strengths(facts, E, heavier)
    check_f(f, facts.keyed("oscillator_strengths"), facts.K)
    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts), f={"f_KK": sorted((i, j, v) for (i, j), v in f.items())}))
