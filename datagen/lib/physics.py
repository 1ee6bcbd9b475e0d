"""Physics checks of one ion's tables, whatever their values came from.

    problems(tables)   -> [message], one per failed check (empty when all pass)
    run(tables)        -> raises ConstraintError listing every failure

`tables` is an `ion.IonTables`; its facts name the terms (`lib.terms.Term`) and state what is
fixed. `tables.origin` ({(kind, ...): "stated" | "real" | "model"}, kinds "E" k, an f table's name
i j, "collision" i j, "sigma" k of a term's table) tells the checks meant for model values which
values are the generator's;
without it every value counts as a model value.

The checks, each by its name:
- `series`: along a Rydberg series (one electron outside the same parent subshells, one l, one
  term; names without a parent term, converging on the ion's ionization energy) the energies
  rise with n and the quantum defect n - n* changes by at most SERIES_STEP per member and per
  step of n from the nearest stated or real member.
- `between`: every energy that is not stated lies between those of its nearest stated
  neighbours in term order.
- `selection`: a line joins terms of opposite parity with dL in {0, +-1} but not 0 - 0, and J
  levels with dJ in {0, +-1} but not 0 - 0; a line with dS != 0 (intercombination) is weak,
  f <= WEAK_F.
- `split`: the model members of a multiplet (J levels of two terms) share one multiplet strength
  through the LS line-strength factors, f(J -> J') = f_M (2L + 1)(2J' + 1) {L J S; J' L' 1}^2,
  the strength of the stated or real members where there are any.
- `sum_rule`: sum over J' of f(J -> J') equal within SUM_RULE over the J of one lower term.
- `collision_split`: the model cells between the J levels of two different terms share one term
  strength through the weights, Y(J, J') = Y_term g_J g_J' / (g_term g_term'), the strength of
  the stated or real cells where there are any.
- `positive`: a cross section is positive at every frequency of its table (a table's end points
  bound its range), but in the two-column zero intervals of the terms allowed them.
- `resonances`: over every window of a model table a factor RESONANCE_WINDOW wide in frequency the
  mean cross section stays within RESONANCE_AREA of the smooth background's mean (Verner's fit
  for the ground term, else the table's own power law through its lower envelope).
- `trk`: the continuum oscillator strength of a table, integral sigma dE / 1.0976e-16 eV cm2, is
  at most the ion's electron count (Thomas-Reiche-Kuhn).
- `rate`: the ground term's photoionization rate under the built-in `sun_dravel` spectrum at 1 au
  is within RATE_FACTOR of the rate through Verner's fit on the same frequencies.
- `hydrogenic`: a model line l -> l + 1 of one electron between outer orbitals of l >= 2 (l >= 3
  in the iron group), n changing, both terms single and within SMALL_DEFECT of hydrogen's
  energies, is within HYDROGENIC of hydrogen's n l -> n' l' strength in its LS share.
- `trk_term`: a member's discrete upward sum plus its continuum oscillator strength is at most
  TRK_SLACK times the electrons that can jump (jumping_electrons) plus its downward emission sum
  (Thomas-Reiche-Kuhn for the electrons its lines and continuum move).
- `repeated`: no open value is shared by more than REPEATS multiplets (placeholders).
- `recombination`: a neutral's radiative recombination at RECOMBINATION_T through the Milne
  relation from its tables (milne_recombination) is within RECOMBINATION of a singly charged
  ion's hydrogenic rate (Seaton 1959, a model bound, not published data), and at least every case
  A effective line coefficient of Pequignot, Petitjean & Boisson (1991) where the ion has them
  (published: one recombination's cascade crosses a given line at most once).

A stated constraint that forbids the sound value wins where the ion's facts say so, in a
`[physics]` section of records `allow <check> <what>` (# why): `<what>` is term numbers and
ranges ("87-157") for a per-term check, or pairs "i:j" / "i:a-b" for a per-pair check.
"""
import bisect
import functools
import json
import math
from fractions import Fraction

from lib import real
from lib.check import ConstraintError
from lib.inputs import INPUTS, index_ranges
from lib.levels import ALPHA, RYDBERG_INF_EV, effective_n, rydberg_constant

CHECKS = ("series", "between", "selection", "split", "sum_rule", "collision_split", "positive",
          "resonances", "trk", "rate", "hydrogenic", "trk_term", "repeated", "recombination")
SERIES_STEP = 0.1
WEAK_F = 1e-2
SPLIT = 0.02            # model members follow LS to within the rounding of stored values
SUM_RULE = 0.10
RESONANCE_WINDOW = 1.5
RESONANCE_AREA = 3.0
TRK_UNIT = 1.0976e-16   # eV cm2: the integral of sigma dE of unit oscillator strength
RATE_FACTOR = 2.0
H_EV = 4.135667696e-15  # Planck constant, eV s
C_NM = 2.99792458e17    # speed of light, nm s-1


def run(tables):
    found = problems(tables)
    if found:
        raise ConstraintError(f"{tables.facts.module}: physics checks failed:\n  " + "\n  ".join(found))


def problems(tables):
    allowed = allowances(tables.facts)
    out = []
    for name in CHECKS:
        out += [f"{name}: {m}" for m in globals()["check_" + name](tables, allowed[name])]
    return out


# ----------------------------------------------------------------------------------------------
# What the facts allow

class Allowed:
    """Terms and pairs where a stated constraint overrides one check."""

    def __init__(self):
        self.terms, self.pairs = set(), set()

    def term(self, k):
        return k in self.terms

    def pair(self, i, j):
        return (i, j) in self.pairs or (j, i) in self.pairs


def allowances(facts):
    out = {name: Allowed() for name in CHECKS}
    for line in facts.sec.get("physics", []):
        if line[0] != "allow" or line[1] not in CHECKS:
            raise ConstraintError(f"{facts.module}[physics]: unknown record {' '.join(line)!r}")
        a = out[line[1]]
        for token in line[2:]:
            if ":" in token:
                left, right = token.split(":")
                a.pairs |= {(i, j) for i in index_ranges([left]) for j in index_ranges([right])}
            else:
                a.terms |= set(index_ranges([token]))
    return out


def _origin(tables, *key):
    return (getattr(tables, "origin", None) or {}).get(key, "model")


def _stated_energies(facts):
    return facts.per_term("E_K")


# ----------------------------------------------------------------------------------------------
# Energies

def check_series(t, allowed):
    fx = t.facts
    I = fx.scalars["I"]
    R = rydberg_constant(fx.scalars["M"])
    # The outer electron of an ion sees the charge of the core: n* = z sqrt(R / (I - E)).
    z = fx.scalars["i"] + 1.0
    series = {}
    for k, term in enumerate(fx.terms):
        key = term.key()
        if key is None or key.parents or key.shells[-1][2] != 1 or allowed.term(k) or t.E[k] >= I:
            continue
        n, l, _ = key.shells[-1]
        series.setdefault((tuple(key.shells[:-1]), l, key.S2, key.L, key.odd), []).append((n, k))
    out = []
    for name, members in series.items():
        by_n = {}
        for n, k in members:
            by_n.setdefault(n, []).append(k)
        ns = sorted(by_n)
        defect = {n: sum(n - z * effective_n(I - t.E[k], R) for k in by_n[n]) / len(by_n[n]) for n in ns}
        anchored = [n for n in ns if any(_origin(t, "E", k) != "model" for k in by_n[n])]
        for n in ns:
            if n in anchored or not anchored:
                continue
            near = min(anchored, key=lambda m: (abs(m - n), m))
            if abs(defect[n] - defect[near]) > SERIES_STEP * abs(n - near):
                out.append(f"quantum defect {defect[n]:.3f} of terms {by_n[n]} (n = {n}) strays from "
                           f"{defect[near]:.3f}, the stated or real one of n = {near}")
        for a, b in zip(ns, ns[1:]):
            if max(t.E[k] for k in by_n[a]) >= min(t.E[k] for k in by_n[b]):
                out.append(f"terms {by_n[a]} (n = {a}) do not lie below terms {by_n[b]} (n = {b})")
            if abs(defect[b] - defect[a]) > SERIES_STEP:
                out.append(f"quantum defect jumps from {defect[a]:.3f} (n = {a}, terms {by_n[a]}) to "
                           f"{defect[b]:.3f} (n = {b}, terms {by_n[b]})")
    return out


def check_between(t, allowed):
    stated = _stated_energies(t.facts)
    anchors = sorted(stated)
    out = []
    for k in range(t.facts.K):
        if k in stated or allowed.term(k):
            continue
        a = bisect.bisect_left(anchors, k)
        lo = t.E[anchors[a - 1]] if a > 0 else -math.inf
        hi = t.E[anchors[a]] if a < len(anchors) else math.inf
        if not lo <= t.E[k] <= hi:
            out.append(f"E_K[{k}] = {t.E[k]!r} outside its stated neighbours [{lo!r}, {hi!r}]")
    return out


# ----------------------------------------------------------------------------------------------
# Oscillator strengths

def wigner_6j(a, b, c, d, e, f):
    """{a b c; d e f} by Racah's formula; arguments integers or halves (exact in Fractions)."""
    two = [int(round(2 * x)) for x in (a, b, c, d, e, f)]

    def triangle(x, y, z):
        if (x + y + z) % 2 or x + y < z or y + z < x or z + x < y:
            return None
        return Fraction(math.factorial((x + y - z) // 2) * math.factorial((x - y + z) // 2)
                        * math.factorial((-x + y + z) // 2), math.factorial((x + y + z) // 2 + 1))

    A, B, C, D, E, F = two
    triads = [(A, B, C), (A, E, F), (D, B, F), (D, E, C)]
    deltas = [triangle(*x) for x in triads]
    if any(v is None for v in deltas):
        return 0.0
    sums = [sum(x) // 2 for x in triads]
    tops = [(A + B + D + E) // 2, (A + C + D + F) // 2, (B + C + E + F) // 2]
    total = Fraction(0)
    for z in range(max(sums), min(tops) + 1):
        den = math.factorial(tops[0] - z) * math.factorial(tops[1] - z) * math.factorial(tops[2] - z)
        for s in sums:
            den *= math.factorial(z - s)
        total += Fraction((-1) ** z * math.factorial(z + 1), den)
    square = deltas[0] * deltas[1] * deltas[2] * deltas[3]
    return float(total) * math.sqrt(float(square))


def ls_factor(lower, upper):
    """Share of a multiplet's f that the level J of `lower` gives to J' of `upper` (both Keys
    with one J, or None for a whole term): (2L + 1)(2J' + 1) {L J S; J' L' 1}^2."""
    S = (lower.S2 - 1) / 2
    Js = lower.Js or [None]
    Jus = upper.Js or [None]
    if Js[0] is None and Jus[0] is None:
        return 1.0
    if Js[0] is None:     # a whole lower term: its levels' weighted mean
        return sum((2 * J + 1) * ls_factor(with_J(lower, J), upper) for J in lower.all_J()) / lower.weight()
    if Jus[0] is None:    # a whole upper term: the sum over its levels
        return sum(ls_factor(lower, with_J(upper, J)) for J in upper.all_J())
    return (2 * lower.L + 1) * (2 * Jus[0] + 1) * wigner_6j(lower.L, Js[0], S, Jus[0], upper.L, 1) ** 2


def with_J(key, J):
    """The same Key naming its level J."""
    from lib.terms import Key
    return Key(key.shells, key.parents, key.S2, key.L, key.odd, key.letter, [J])


_with_J = with_J


def term_of(key):
    """The term a Key belongs to, whatever its J: (shells, parents, 2S + 1, L, parity, letter)."""
    return (tuple(key.shells), tuple(sorted(key.parents.items())), key.S2, key.L, key.odd, key.letter)


_term_of = term_of


def _lines(t):
    """(table name, lower k, upper k, lower Key, upper Key, f) of every line between named terms,
    lower and upper by energy."""
    keys = [term.key() for term in t.facts.terms]
    for name, triplets in t.f.items():
        for i, j, f in triplets:
            lo, up = (i, j) if t.E[i] <= t.E[j] else (j, i)
            yield name, lo, up, keys[lo], keys[up], f


def check_selection(t, allowed):
    out = []
    for name, i, j, a, b, f in _lines(t):
        if a is None or b is None or allowed.pair(i, j):
            continue
        why = []
        if a.odd == b.odd:
            why.append("no parity change")
        if abs(a.L - b.L) > 1 or a.L == b.L == 0:
            why.append(f"L {a.L} -> {b.L}")
        if a.Js and b.Js and len(a.Js) == len(b.Js) == 1:
            if abs(a.Js[0] - b.Js[0]) > 1 or a.Js[0] == b.Js[0] == 0:
                why.append(f"J {a.Js[0]} -> {b.Js[0]}")
        if a.S2 != b.S2 and f > WEAK_F:
            why.append(f"intercombination line of f = {f!r}")
        if why:
            out.append(f"{name}[{i}][{j}]: " + ", ".join(why))
    return out


def _multiplets(t):
    """{(table, lower term, upper term): [(i, j, lower Key, upper Key, f)]} of the lines between
    single levels or whole terms (not merged levels)."""
    groups = {}
    for name, i, j, a, b, f in _lines(t):
        if a is None or b is None or len(a.Js or [0]) != 1 or len(b.Js or [0]) != 1:
            continue
        groups.setdefault((name, term_of(a), term_of(b)), []).append((i, j, a, b, f))
    return groups


def check_split(t, allowed):
    out = []
    for (name, _, _), members in _multiplets(t).items():
        if len(members) < 2:
            continue
        strength = {(i, j): f / ls_factor(a, b) for i, j, a, b, f in members if ls_factor(a, b) > 0}
        anchors = [s for (i, j), s in strength.items() if _origin(t, name, i, j) != "model"]
        model = {p: s for p, s in strength.items() if _origin(t, name, *p) == "model" and not allowed.pair(*p)}
        if not model:
            continue
        ref = anchors or list(model.values())
        mean = sum(ref) / len(ref)
        for (i, j), s in sorted(model.items()):
            if abs(s / mean - 1) > SPLIT:
                out.append(f"{name}[{i}][{j}]: multiplet strength {s:.4g}, the multiplet's {mean:.4g}")
    return out


def check_sum_rule(t, allowed):
    out = []
    sums = {}
    for (name, lower, upper), members in _multiplets(t).items():
        for i, j, a, b, f in members:
            if a.Js is None:
                continue
            sums.setdefault((name, lower, upper), {}).setdefault(i, 0.0)
            sums[(name, lower, upper)][i] += f
    for (name, _, _), per_level in sums.items():
        levels = [i for i in per_level if not allowed.term(i)]
        if len(levels) < 2:
            continue
        values = [per_level[i] for i in levels]
        if max(values) > (1 + SUM_RULE) * min(values):
            out.append(f"{name}: sums over J' from levels {levels} are {[float(f'{v:.4g}') for v in values]}")
    return out


# ----------------------------------------------------------------------------------------------
# Collision strengths

def check_collision_split(t, allowed):
    keys = [term.key() for term in t.facts.terms]
    groups = {}
    for (i, j), (grid, row) in t.collisions.items():
        a, b = keys[i], keys[j]
        if a is None or b is None or not a.Js or not b.Js or len(a.Js) != 1 or len(b.Js) != 1:
            continue
        if term_of(a) == term_of(b):
            continue    # levels of one term: no LS split
        weight = (2 * a.Js[0] + 1) * (2 * b.Js[0] + 1)
        groups.setdefault((term_of(a), term_of(b), tuple(t.grids[grid])), {})[(i, j)] = [v / weight for v in row]
    out = []
    for members in groups.values():
        if len(members) < 2:
            continue
        anchors = [r for p, r in members.items() if _origin(t, "collision", *p) != "model"]
        model = {p: r for p, r in members.items() if _origin(t, "collision", *p) == "model" and not allowed.pair(*p)}
        ref = anchors or list(model.values())
        mean = [sum(col) / len(col) for col in zip(*ref)]
        for p, row in sorted(model.items()):
            worst = max(abs(v / m - 1) for v, m in zip(row, mean))
            if worst > SPLIT:
                out.append(f"cell {list(p)}: off the LS weights of its term pair by {worst:.1%}")
    return out


# ----------------------------------------------------------------------------------------------
# Photoionization

def _tables_by_term(t):
    """[(first term, (frequencies, cross sections) in stored order)] of every distinct table."""
    if t.sigma is None:
        return []
    table_of, tables = t.sigma
    first = {}
    for k, s in enumerate(table_of):
        if s >= 0:
            first.setdefault(s, k)
    return [(first[s], tables[s]) for s in sorted(first)]


def _ascending(nu, sigma):
    """The table in ascending frequency as the kernels read it: reversed when stored descending,
    then stably sorted (repeated frequencies keep their meaning as steps)."""
    pts = list(zip(nu, sigma))
    if len(pts) > 1 and pts[0][0] > pts[-1][0]:
        pts.reverse()
    pts.sort(key=lambda p: p[0])
    return [p[0] for p in pts], [p[1] for p in pts]


def continuum_f(nu, sigma):
    """Integral of sigma dE over the table (trapezoid, E = h nu in eV) in units of 1.0976e-16 eV cm2."""
    x, y = _ascending(nu, sigma)
    area = sum((x[m + 1] - x[m]) * (y[m] + y[m + 1]) / 2 for m in range(len(x) - 1)) * H_EV
    return area / TRK_UNIT


def check_positive(t, allowed):
    out = []
    for k, (nu, sigma) in _tables_by_term(t):
        bad = [c for c, s in enumerate(sigma) if not s > 0]
        if allowed.term(k):
            # Zero intervals: two columns at a time, inside the table.
            bad = [c for c in bad if not (0 < c < len(sigma) - 2 and (sigma[c + 1] == 0 or sigma[c - 1] == 0))]
        if bad:
            out.append(f"table of term {k}: cross section not positive at columns {bad[:5]}")
    return out


def power_law_envelope(x, y):
    """Power law through the lower envelope of a table: a least-squares line in log-log, refitted
    twice without the points more than a factor 2 above it."""
    pts = [(math.log(a), math.log(b)) for a, b in zip(x, y) if b > 0]
    for _ in range(3):
        n = len(pts)
        mx = sum(p[0] for p in pts) / n
        my = sum(p[1] for p in pts) / n
        sxx = sum((p[0] - mx) ** 2 for p in pts)
        slope = sum((p[0] - mx) * (p[1] - my) for p in pts) / sxx if sxx > 0 else 0.0
        keep = [p for p in pts if p[1] - (my + slope * (p[0] - mx)) < math.log(2.0)]
        if len(keep) < 3:
            break
        pts = keep
    return lambda nu: math.exp(my + slope * (math.log(nu) - mx))


def check_resonances(t, allowed):
    out = []
    ion = t.facts.module
    for k, (nu, sigma) in _tables_by_term(t):
        if allowed.term(k) or _origin(t, "sigma", k) != "model":
            continue    # published tables keep their measured or computed resonances
        x, y = _ascending(nu, sigma)
        if k == 0 and real.verner_fit(ion) is not None:
            def background(v):
                return real.verner_sigma(ion, H_EV * v) or 0.0
        else:
            background = power_law_envelope(x, y)
        lo = x[0]
        while lo * RESONANCE_WINDOW <= x[-1] * (1 + 1e-12):
            hi = lo * RESONANCE_WINDOW
            grid = [lo + (hi - lo) * m / 200 for m in range(201)]
            mean = sum(interp_loglog(x, y, v) for v in grid) / len(grid)
            base = sum(background(v) for v in grid) / len(grid)
            if base > 0 and mean > RESONANCE_AREA * base:
                out.append(f"table of term {k}: mean over {H_EV * lo:.2f}-{H_EV * hi:.2f} eV is "
                           f"{mean / base:.1f}x the smooth background")
                break
            lo = hi
    return out


_power_law_envelope = power_law_envelope


def check_trk(t, allowed):
    electrons = t.facts.scalars["Z"] - t.facts.scalars["i"]
    out = []
    for k, (nu, sigma) in _tables_by_term(t):
        fc = continuum_f(nu, sigma)
        if fc > electrons and not allowed.term(k):
            out.append(f"table of term {k}: continuum oscillator strength {fc:.3g} above {electrons:g}")
    return out


def check_rate(t, allowed):
    tables = _tables_by_term(t)
    ion = t.facts.module
    if not tables or tables[0][0] != 0 or real.verner_fit(ion) is None or allowed.term(0):
        return []
    nu, sigma = tables[0][1]
    ours, verner = ground_rates(ion, nu, sigma)
    if not verner / RATE_FACTOR <= ours <= verner * RATE_FACTOR:
        return [f"ground-term rate under sun_dravel at 1 au {ours:.3g} s-1, through Verner's fit {verner:.3g} s-1"]
    return []


# ----------------------------------------------------------------------------------------------
# Photoionization rates, as the library's kernel computes them

def interp_loglog(x, y, v, outside=None):
    """Log-log interpolation in an ascending table; a zero at either end of the bracket gives 0."""
    if v < x[0] or v > x[-1]:
        return outside
    m = min(max(bisect.bisect_right(x, v) - 1, 0), len(x) - 2)
    if y[m] <= 0 or y[m + 1] <= 0:
        return 0.0
    if x[m + 1] == x[m]:
        return y[m + 1]
    w = (math.log10(v) - math.log10(x[m])) / (math.log10(x[m + 1]) - math.log10(x[m]))
    return 10 ** (math.log10(y[m]) + w * (math.log10(y[m + 1]) - math.log10(y[m])))


@functools.lru_cache(maxsize=None)
def sun_dravel():
    """The built-in sun_dravel spectrum as the generator builds it: (wavelengths in A ascending,
    photon irradiance at 1 au in photons s-1 cm-2 A-1)."""
    from units import spectra
    catalogue = json.loads((INPUTS / "spectra" / "catalogue.json").read_text())["spectra"]
    lam = spectra.grid_sun_dravel()
    phi, _, _ = spectra.build("sun_dravel", catalogue["sun_dravel"], lam)
    return lam, phi


def rate(nu, sigma, spectrum=None):
    """Photoionization rate (s-1) of a cross-section table (frequencies in Hz, cm2, either order)
    under a photon spectrum (A ascending, photons s-1 cm-2 A-1; sun_dravel by default): on as
    many evenly spaced frequencies as the table has points, over the range both cover, both
    tables log-log interpolated, the trapezoid rule."""
    lam, phi = spectrum or sun_dravel()
    x, y = _ascending(nu, sigma)
    c_A = C_NM * 10.0
    lo = max(x[0], c_A / lam[-1])
    hi = min(x[-1], c_A / lam[0])
    N = len(x)
    if lo > hi or N < 2:
        return 0.0
    step = (hi - lo) / (N - 1)
    total = 0.0
    for m in range(N):
        v = lo + step * m
        s = interp_loglog(x, y, v, 0.0)
        w = min(max(c_A / v, lam[0]), lam[-1])
        q = interp_loglog(lam, phi, w, 0.0)
        value = s * q * w * w / c_A        # photons s-1 cm-2 Hz-1 times sigma
        total += value * (0.5 if m in (0, N - 1) else 1.0)
    return total * step


def ground_rates(ion, nu, sigma, spectrum=None):
    """(rate through the table, rate through Verner's fit on the same frequencies) under a
    spectrum; Verner's fit is 0 beyond its range."""
    fit = [real.verner_sigma(ion, H_EV * v) or 0.0 for v in nu]
    return rate(nu, sigma, spectrum), rate(nu, fit, spectrum)


# ----------------------------------------------------------------------------------------------
# Sum rules, repeated values, high-l lines and recombination

def jumping_electrons(term, ground, core=True):
    """Electrons of a member that its upward lines and continuum can move: a Rydberg electron
    (alone in a shell above the ground configuration's outermost one) and, with `core`, the
    electrons of the open subshells of its core (their jumps end mostly above the limit, in the
    continuum); else every electron outside the closed core. None where the name gives no
    configuration."""
    if term.short or not term.subshells or not ground.subshells:
        return None
    n, _, occ = term.subshells[-1]
    if occ == 1 and n > ground.subshells[-1][0]:
        return 1 + (sum(o for _, l, o in term.subshells[:-1] if o < 2 * (2 * l + 1)) if core else 0)
    return sum(o for _, _, o in term.subshells)


def trk_sums(t):
    """{k: (discrete upward sum, continuum f, downward emission sum, electrons that can jump)}
    of every member with a configuration: the one-electron sum rule reads up + continuum =
    electrons + down, where down = sum of (g_lower / g_k) f(lower -> k)."""
    fx = t.facts
    up = [0.0] * fx.K
    down = [0.0] * fx.K
    for name, triplets in t.f.items():
        for i, j, f in triplets:
            lo, hi = (i, j) if t.E[i] <= t.E[j] else (j, i)
            up[lo] += f
            down[hi] += t.g[lo] / t.g[hi] * f
    cont = [0.0] * fx.K
    if t.sigma is not None:
        table_of, tables = t.sigma
        for k, s in enumerate(table_of):
            if s >= 0:
                cont[k] = continuum_f(*tables[s])
    out = {}
    for k, term in enumerate(fx.terms):
        n = jumping_electrons(term, fx.terms[0])
        if n is not None:
            out[k] = (up[k], cont[k], down[k], n)
    return out


def trk_ratio(sums):
    up, cont, down, n = sums
    return (up + cont) / (n + down)


# The listed lines are a subset: downward lines into a member from terms the ion leaves out (Mg II
# 3p -> 4s) would add to its bound, by about half an electron's worth at most.
TRK_SLACK = 1.5


def check_trk_term(t, allowed):
    out = []
    for k, sums in trk_sums(t).items():
        if allowed.term(k) or trk_ratio(sums) <= TRK_SLACK:
            continue
        up, cont, down, n = sums
        out.append(f"term {k}: upward lines {up:.3g} + continuum {cont:.3g} against {n} electrons + "
                   f"downward {down:.3g}")
    return out


HYDROGENIC = 0.30
SMALL_DEFECT = 0.1


def check_hydrogenic(t, allowed):
    from lib.oscillator import high_l, high_l_f, member_share, single_term
    fx = t.facts
    Z, I = fx.scalars["Z"], fx.scalars["I"]
    R = rydberg_constant(fx.scalars["M"])
    terms = fx.terms

    def hydrogen_like(k):
        # A term built on the ion's ground parent whose energy puts it where hydrogen's would be.
        n = terms[k].outer[0]
        return t.E[k] < I and abs(n - (fx.scalars["i"] + 1.0) * effective_n(I - t.E[k], R)) < SMALL_DEFECT

    out = []
    for name, triplets in t.f.items():
        for i, j, f in triplets:
            if _origin(t, name, i, j) != "model" or allowed.pair(i, j):
                continue
            lo, up = (i, j) if t.E[i] <= t.E[j] else (j, i)
            a, b = terms[lo], terms[up]
            # l -> l + 1: the strong lines; l -> l - 1 lines nearly cancel and follow the defects.
            if not high_l(a, b, Z) or b.outer[1] != a.outer[1] + 1 or not (hydrogen_like(lo) and hydrogen_like(up)):
                continue
            if not (single_term(a, t.g[lo]) and single_term(b, t.g[up])):
                continue    # groups of terms: their share of the configuration is the model's
            expected = high_l_f(a, b) * member_share(a.key(), b.key())
            if expected > 0 and abs(f / expected - 1) > HYDROGENIC:
                out.append(f"{name}[{i}][{j}]: f = {f!r}, hydrogenic {expected:.4g}")
    return out


# Constants of the Milne relation, cgs.
H_CGS = 6.62607015e-27
K_B_EV = 8.617333262e-5
M_E = 9.1093837015e-28
C_CGS = 2.99792458e10
NEXT_STAGE = {"c_i": "c_ii", "n_i": "n_ii", "o_i": "o_ii", "mg_i": "mg_ii", "fe_i": "fe_ii"}


def milne_recombination(t, T, g_next):
    """Radiative recombination coefficient (cm3 s-1) onto the terms with a table, from the next
    stage's ground term of weight g_next, through the Milne relation: the LTE ratio
    n_k / (n_e n_+) = g_k / (2 g_next) (h^2 / 2 pi m k T)^3/2 exp((I - E_k) / kT) times the
    spontaneous part of the photoionization rate in a Planck field at T,
    8 pi / c^2 int sigma nu^2 exp(-h nu / kT) dnu (trapezoid on each table's own frequencies)."""
    if t.sigma is None:
        return 0.0
    table_of, tables = t.sigma
    I = t.facts.scalars["I"]
    kT = K_B_EV * T
    saha0 = (H_CGS ** 2 / (2 * math.pi * M_E * kT * 1.602176634e-12)) ** 1.5 / 2.0
    total = 0.0
    for k, s in enumerate(table_of):
        if s < 0:
            continue
        x, y = _ascending(*tables[s])
        # exp((I - E_k - h nu) / kT) kept together: the electron's energy above threshold.
        vals = [8 * math.pi / C_CGS ** 2 * sig * v * v * math.exp((I - t.E[k] - H_EV * v) / kT) for v, sig in zip(x, y)]
        integral = sum((x[m + 1] - x[m]) * (vals[m] + vals[m + 1]) / 2 for m in range(len(x) - 1))
        total += t.g[k] / g_next * saha0 * integral
    return total


RECOMBINATION = 3.0
RECOMBINATION_T = 1e4
BOHR_CM = 5.29177210903e-9


def seaton_hydrogenic(T, z=1):
    """Total radiative recombination coefficient (cm3 s-1, every level, case A) of a bare charge z
    capturing an electron at T: Seaton's (1959) expansion for hydrogenic ions,
    (2^6 / 3) (pi / 3)^1/2 alpha^4 a0^2 c z lambda^1/2 (0.4288 + ln(lambda) / 2 + 0.469 lambda^-1/3)
    with lambda = z^2 Ry / kT."""
    lam = z * z * RYDBERG_INF_EV / (K_B_EV * T)
    scale = 2 ** 6 / 3 * math.sqrt(math.pi / 3) * ALPHA ** 4 * BOHR_CM ** 2 * C_CGS
    return scale * z * math.sqrt(lam) * (0.4288 + 0.5 * math.log(lam) + 0.469 * lam ** (-1 / 3))


@functools.lru_cache(maxsize=None)
def _ground_weight(module):
    from lib.ion import Facts
    return Facts(module).weights()[0]


def check_recombination(t, allowed):
    """The hydrogenic rate is a model bound, not published data, and the only reference of the
    neutrals without published fits (Mg I, Fe I): a neutral's outer electron sees a charge near 1,
    so its capture is hydrogen's to well within RECOMBINATION. The published line coefficients
    only bound the rate from below."""
    module = t.facts.module
    if module not in NEXT_STAGE or t.sigma is None or allowed.term(0):
        return []
    ours = milne_recombination(t, RECOMBINATION_T, _ground_weight(NEXT_STAGE[module]))
    out = []
    model = seaton_hydrogenic(RECOMBINATION_T)
    if not model / RECOMBINATION <= ours <= model * RECOMBINATION:
        out.append(f"Milne recombination at {RECOMBINATION_T:g} K {ours:.3g} cm3 s-1, hydrogenic (model) "
                   f"{model:.3g}")
    lines = real.effective_recombination(module, RECOMBINATION_T) or {}
    for label, alpha in sorted(lines.items()):
        if ours < alpha:
            out.append(f"Milne recombination at {RECOMBINATION_T:g} K {ours:.3g} cm3 s-1, below the "
                       f"published effective coefficient {alpha:.3g} of line {label}")
    return out


# Open values shared by more multiplets than this are placeholders (values clamped onto a bound),
# not values rounding happens to make equal.
REPEATS = 4


def _multiplet(term):
    key = term.key()
    return term_of(key) if key is not None else term.name


def check_repeated(t, allowed):
    terms = t.facts.terms
    out = []
    for name, triplets in t.f.items():
        sharing = {}
        for i, j, f in triplets:
            if _origin(t, name, i, j) == "model" and not allowed.pair(i, j):
                # Levels of one multiplet share values through the LS factors: count multiplets.
                sharing.setdefault(f, set()).add((_multiplet(terms[i]), _multiplet(terms[j])))
        for f, multiplets in sorted(sharing.items()):
            if len(multiplets) > REPEATS:
                out.append(f"{name}: {len(multiplets)} multiplets share the open value {f!r}")
    return out
