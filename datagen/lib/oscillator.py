"""Absorption oscillator strengths from Kramers' hydrogenic formula in effective quantum numbers,
with the LS selection rules of electric-dipole lines."""
import math

from lib.levels import ALPHA

KRAMERS = 32.0 / (3.0 * math.pi * math.sqrt(3.0))


def kramers_f(n_lower, n_upper):
    """Kramers' bound-bound absorption oscillator strength between effective quantum numbers."""
    return KRAMERS / (n_lower ** 5 * n_upper ** 3) / (1.0 / n_lower ** 2 - 1.0 / n_upper ** 2) ** 3


def dipole_allowed(lower, upper):
    """Parity changes, and J changes by 0 or 1 but not 0 -> 0 where both levels give J."""
    if lower.odd == upper.odd:
        return False
    if lower.J is not None and upper.J is not None:
        if abs(lower.J - upper.J) > 1 or (lower.J == 0 and upper.J == 0):
            return False
    return True


def one_electron_jump(lower, upper):
    """True when the configurations differ by one electron moving with l changing by 1, or when
    a name gives no configuration (no suppression can be told then)."""
    if lower.short or upper.short:
        return True
    a = {(n, l): occ for n, l, occ in lower.subshells}
    b = {(n, l): occ for n, l, occ in upper.subshells}
    diff = {key: b.get(key, 0) - a.get(key, 0) for key in set(a) | set(b)}
    moved = [(key, d) for key, d in diff.items() if d != 0]
    if len(moved) != 2:
        return False
    (k1, d1), (k2, d2) = moved
    return d1 == -d2 and abs(d1) == 1 and abs(k1[1] - k2[1]) == 1


def model_f(lower, upper, n_lower, n_upper, Z):
    """Kramers strength of the pair (multiplet_f), shared among the upper term's levels by
    statistical weight. 0 when forbidden."""
    if not dipole_allowed(lower, upper):
        return 0.0
    f = multiplet_f(lower, upper, n_lower, n_upper, Z)
    if upper.J is not None:
        f *= upper.weight() / upper.term_weight()
    return f


def multiplet_f(lower, upper, n_lower, n_upper, Z):
    """Kramers strength of a whole multiplet (lower term to upper term, whatever J the names
    give), saturating below 1; intercombination lines and two-electron jumps weaker by
    (alpha Z)^2. 0 where parity does not change or n*_upper <= n*_lower."""
    if lower.odd == upper.odd or n_upper <= n_lower:
        return 0.0
    f = kramers_f(n_lower, n_upper)
    return weakened(f / (1.0 + f), lower, upper, Z)


def forbidden_factor(Z, broken=1):
    """How much weaker a line is for each electric-dipole rule it breaks (spin, LS, one-electron
    jump): (alpha Z)^2 per rule, the order of the spin-orbit and configuration mixing that
    lends it strength."""
    return (ALPHA * Z) ** (2 * broken)


def weakened(f, lower, upper, Z):
    """f weakened by (alpha Z)^2 for an intercombination line and again for a two-electron jump."""
    weak = forbidden_factor(Z)
    if lower.S2 is not None and upper.S2 is not None and lower.S2 != upper.S2:
        f *= weak
    if not one_electron_jump(lower, upper):
        f *= weak
    return f


def band_of(value, edges):
    """Index of the band [edges[b-1], edges[b]) that holds value (0 below the first edge)."""
    return sum(1 for e in edges if value >= e)


def meet_band_counts(values, edges, counts, fixed, digits):
    """Moves the fewest values across band edges, each the least in relative terms, so that the
    bands hold the given counts; fixed keys never move. A moved value lands just across its edge
    at `digits` significant digits. Returns the new {key: value} and the moved keys."""
    out = dict(values)
    moved = []
    for _ in range(len(values)):
        have = [0] * len(counts)
        for v in out.values():
            have[band_of(v, edges)] += 1
        if have == list(counts):
            return out, moved
        # One value over the nearest edge between a band with too many and its neighbour with
        # too few.
        best = None
        for key, v in out.items():
            if key in fixed or key in moved:
                continue
            b = band_of(v, edges)
            if have[b] <= counts[b]:
                continue
            for nb, edge in ((b - 1, edges[b - 1] if b > 0 else None), (b + 1, edges[b] if b < len(edges) else None)):
                if edge is None or have[nb] >= counts[nb]:
                    continue
                cost = abs(math.log(v / edge))
                if best is None or (cost, key) < best[0]:
                    best = ((cost, key), key, nb, edge)
        if best is None:
            raise ValueError("band counts cannot be met")
        _, key, nb, edge = best
        below = float(f"{edge * (1.0 - 10.0 ** -digits):.{digits}g}")
        out[key] = below if nb < band_of(out[key], edges) else edge
        moved.append(key)
    raise ValueError("band counts cannot be met")


def one_electron_share(L_lower, L_upper, l_lower, l_upper, L_parent):
    """Share of a one-electron l -> l' line's strength that goes from the term L to the term L'
    built on the same parent term: (2L' + 1)(2l + 1) {L L' 1; l' l L_parent}^2, summing to 1 over
    L' (LS coupling)."""
    from lib.physics import wigner_6j
    return (2 * L_upper + 1) * (2 * l_lower + 1) * wigner_6j(L_lower, L_upper, 1, l_upper, l_lower, L_parent) ** 2


def into_bands(model, bands, fixed_counts, eligible=lambda p, band: True):
    """Model values placed into stated value bands by rank.

    model: {pair: model value}; bands: [(lower, upper, count)] ascending (lower <= f < upper);
    fixed_counts: entries per band already taken by other values. The pairs fill the bands from
    the top down, strongest first, each band with the strongest pairs it may hold
    (`eligible(pair, band index)`). A band's values keep their ratios where they fit its width
    (moved as one into it where they stand outside) and are spread over it on a log scale, in
    their order, where they do not. Returns {pair: value}."""
    need = [count - have for (_, _, count), have in zip(bands, fixed_counts)]
    if any(n < 0 for n in need) or sum(need) != len(model):
        raise ValueError(f"bands need {need} entries, {len(model)} model values")
    left = sorted(model, key=lambda p: (-model[p], p))
    out = {}
    for b in range(len(bands) - 1, -1, -1):
        lo, hi, _ = bands[b]
        take = [p for p in left if eligible(p, b)][:need[b]]
        if len(take) < need[b]:
            raise ValueError(f"band {b}: {len(take)} eligible pairs for {need[b]} entries")
        if take:
            x = [math.log(model[p]) for p in take]
            a, b = math.log(lo), math.log(hi)
            top, bottom = max(x), min(x)
            if top - bottom <= b - a:
                shift = max(a - bottom, 0.0) + min(b - top, 0.0)
                y = [v + shift for v in x]
            else:
                y = [a + (v - bottom) * (b - a) / (top - bottom) for v in x]
            for p, v in zip(take, y):
                out[p] = min(max(math.exp(v), lo), hi)
        chosen = set(take)
        left = [p for p in left if p not in chosen]
    return out


def ls_allowed(a, b):
    """Electric-dipole LS rules between two Keys (lib.terms.Key): parity changes, dL in {0, +-1}
    but not 0 - 0, and, where both give one J, dJ in {0, +-1} but not 0 - 0. Spin is not
    tested: a change of S makes an intercombination line, allowed but weak."""
    if a.odd == b.odd or abs(a.L - b.L) > 1 or a.L == b.L == 0:
        return False
    if a.Js and b.Js and len(a.Js) == len(b.Js) == 1:
        Ja, Jb = a.Js[0], b.Js[0]
        if abs(Ja - Jb) > 1 or Ja == Jb == 0:
            return False
    return True


# ----------------------------------------------------------------------------------------------
# Multiplets calibrated on anchors

HARTREE_EV = 27.211386245988


def ls_of(term):
    """(2S + 1, L) of a member; a merged run of one electron outside a closed core (no term
    written) is a doublet of the first run member's l."""
    if term.S2 is not None:
        return term.S2, term.L
    if term.merged and term.subshells and term.subshells[-1][2] == 1 and \
            all(occ == 2 for _, _, occ in term.subshells[:-1]):
        return 2, term.outer[1]
    return None, None


def multiplet_key(term):
    """The LS term a member belongs to: its name without the level numbers."""
    if term.short or term.merged or not term.levels:
        return term.name
    return term.name[: term.name.rindex("_")] + "_" + "%d%s%s" % (
        term.S2, "SPDFGHIKLMN"[term.L], "o" if term.levels[0].odd_written else "")


def line_class(lower, upper):
    """Kind of a line: 'parity' (no parity change: E1-forbidden), 'spin' (intercombination),
    'LS' (dL outside {0, +-1} or 0-0), 'same_n' and 'rydberg' (one electron moving outside an
    unchanged core, in or out of its shell) or 'core' (the core changes)."""
    if lower.odd == upper.odd:
        return "parity"
    (S_lo, L_lo), (S_up, L_up) = ls_of(lower), ls_of(upper)
    if S_lo is not None and S_up is not None and S_lo != S_up:
        return "spin"
    if L_lo is not None and L_up is not None and (abs(L_lo - L_up) > 1 or L_lo == L_up == 0):
        return "LS"
    parents = [[(t.S2, t.L, t.odd_written) for t in term.parents] for term in (lower, upper)]
    if lower.subshells[:-1] == upper.subshells[:-1] and parents[0] == parents[1] and one_electron_jump(lower, upper):
        return "same_n" if lower.outer[0] == upper.outer[0] else "rydberg"
    return "core"


def line_shape(kind, lower, upper, dE, n_lo, n_up):
    """Energy and n* dependence of a multiplet's f within its kind: the hydrogenic Delta n = 0
    strength (2/3) dE l> / (2 l + 1) (9/4) n^2 (n^2 - l>^2) at the mean n*; Kramers' strength
    between shells; the outer electron's overlap (n*< / n*>)^3 where the core changes; for the
    forbidden kinds the saturated Kramers strength between the two n* (one half where they meet),
    so that their values follow the terms instead of sharing one constant."""
    if kind == "same_n":
        l, lu = lower.outer[1], upper.outer[1]
        big = max(l, lu)
        n = (n_lo + n_up) / 2
        return (2.0 / 3.0) * (dE / HARTREE_EV) * big / (2 * l + 1) * 2.25 * n * n * max(n * n - big * big, 1.0)
    if kind == "rydberg":
        # Kramers diverges as the two n* meet; one electron's strengths sum to 1 (Thomas-Reiche-
        # Kuhn), so a single line saturates below that.
        k = kramers_f(min(n_lo, n_up), max(n_lo, n_up))
        return k / (1.0 + k)
    if kind == "core":
        return (min(n_lo, n_up) / max(n_lo, n_up)) ** 3
    # Forbidden kinds: the allowed line's course between the two n*, weakened by their scale.
    if n_lo == n_up:
        return 0.5
    k = kramers_f(min(n_lo, n_up), max(n_lo, n_up))
    return k / (1.0 + k)


def calibrated_multiplets(terms, E, nstar, pairs, anchors, Z, floor=0.0):
    """Absorption oscillator strengths of the given pairs (i, j), i below j.

    A pair whose LS multiplet has anchored members (stated or published values) takes the
    multiplet's value from them, split by the LS line-strength factors (lib.physics.ls_factor).
    Every other multiplet follows the shape of its kind (line_shape), scaled by the geometric mean
    of anchor/shape over the anchored multiplets of that kind, and splits the same way; a member
    without an LS factor (a J-forbidden or intercombination level pair) takes its upper levels'
    statistical share. A model multiplet whose weakest member would fall below `floor` is raised
    as a whole."""
    def info(p):
        i, j = p
        lo, up = terms[i], terms[j]
        kind = line_class(lo, up)
        a, b = lo.key(), up.key()
        s = member_share(a, b) if a is not None and b is not None else 1.0
        if s == 0.0:
            kind = kind if kind in ("parity", "spin") else "LS"
            s = statistical_share(up)
        if kind == "rydberg" and high_l(lo, up, Z):
            return "high_l", high_l_f(lo, up), s
        return kind, line_shape(kind, lo, up, E[j] - E[i], nstar[i], nstar[j]), s

    def key_of(p):
        return multiplet_key(terms[p[0]]), multiplet_key(terms[p[1]])

    by_multiplet = {}
    for p, v in anchors.items():
        kind, shape, s = info(p)
        by_multiplet.setdefault(key_of(p), []).append((kind, shape, v / s))
    scale = {}
    for members in by_multiplet.values():
        for kind, shape, mult in members:
            scale.setdefault(kind, []).append(math.log(mult / shape))
    scale = {kind: math.exp(sum(v) / len(v)) for kind, v in scale.items()}
    # Kinds without an anchor: forbidden lines weaker by (alpha Z)^2 per order of forbiddenness.
    weak = forbidden_factor(Z)
    for kind, default in (("spin", weak), ("LS", weak), ("parity", forbidden_factor(Z, 2))):
        scale.setdefault(kind, default)
    scale["high_l"] = 1.0     # exact hydrogenic: nothing to calibrate
    out, model = {}, {}
    for p in pairs:
        kind, shape, s = info(p)
        key = key_of(p)
        if key in by_multiplet:
            mult = sum(m for _, _, m in by_multiplet[key]) / len(by_multiplet[key])
        else:
            mult = scale.get(kind, 1.0) * shape
            model.setdefault(key, []).append(p)
        out[p] = mult * s
    weakest = {key: min(out[p] for p in members) for key, members in model.items()}
    for key, v in lifted_above(weakest, floor).items():
        for p in model[key]:
            out[p] *= v / weakest[key]
    return out


LIFT_SPAN = 1.5


def lifted_above(values, floor):
    """Values below `floor` moved just above it, keeping their order and their spread: the range
    from the least of them to the floor is mapped, on a log scale, onto floor .. LIFT_SPAN floor
    (so that they do not all land on one value). Returns {key: new value} of the moved ones."""
    low = {key: v for key, v in values.items() if v < floor}
    if not low:
        return {}
    least = min(low.values())
    width = math.log(floor / least)
    return {key: floor * LIFT_SPAN ** (math.log(v / least) / width if width > 0 else 0.0) for key, v in low.items()}


def statistical_share(upper):
    """Share of a line without an LS factor: its upper levels' part of the upper term's weight."""
    key = upper.key()
    if key is None or not key.Js:
        return 1.0
    return sum(2 * J + 1 for J in key.Js) / key.weight()


def member_share(lower, upper):
    """LS share (lib.physics.ls_factor) of members that may name several levels: summed over the
    upper levels, the g-weighted mean over the lower ones."""
    from lib.physics import ls_factor, with_J

    lows = [with_J(lower, J) for J in lower.Js] if lower.Js else [lower]
    ups = [with_J(upper, J) for J in upper.Js] if upper.Js else [upper]
    weights = [2 * k.Js[0] + 1 if k.Js else 1.0 for k in lows]
    return sum(w * sum(ls_factor(a, b) for b in ups) for w, a in zip(weights, lows)) / sum(weights)


def capped_f(lower, upper, n_lower, n_upper, Z, cap):
    """Kramers strength of the pair shared among the upper term's levels by statistical weight, a
    line saturating at `cap` as the two effective quantum numbers meet (one electron's strengths
    sum to 1, Thomas-Reiche-Kuhn; lines between the subshells of one n of a Rydberg electron
    reach a little more); intercombination lines and two-electron jumps weaker by (alpha Z)^2."""
    if not dipole_allowed(lower, upper) or n_upper <= n_lower:
        return 0.0
    f = kramers_f(n_lower, n_upper)
    f = f / (1.0 + f / cap)
    if upper.J is not None:
        f *= upper.weight() / upper.term_weight()
    return weakened(f, lower, upper, Z)


# ----------------------------------------------------------------------------------------------
# Lines of a high-l outer electron

def lowest_hydrogenic_l(Z):
    """Smallest outer l whose lines are hydrogenic: the core barely reaches an electron of l >= 2,
    of l >= 3 past the open 3d shell of the iron group."""
    return 3 if Z >= 21 else 2


def high_l(lower, upper, Z):
    """True for a one-electron jump between outer orbitals both of l at least
    lowest_hydrogenic_l(Z), n changing (same core, same parents)."""
    if lower.short or upper.short or not lower.subshells or not upper.subshells:
        return False
    (n, l), (n2, l2) = lower.outer, upper.outer
    return n != n2 and abs(l - l2) == 1 and min(l, l2) >= lowest_hydrogenic_l(Z) and \
        lower.subshells[:-1] == upper.subshells[:-1] and \
        [(t.S2, t.L) for t in lower.parents] == [(t.S2, t.L) for t in upper.parents]


def high_l_f(lower, upper):
    """Multiplet f of a high-l jump: hydrogen's n l -> n' l' shared among the terms L' built on
    the same parent (one_electron_share); the parent is the last inner term, or a closed core."""
    from lib.hydrogen import line_f
    (n, l), (n2, l2) = lower.outer, upper.outer
    f = line_f(n, l, n2, l2)
    if lower.L is None or upper.L is None:
        return f
    L_parent = lower.parents[-1].L if lower.parents else 0
    return f * one_electron_share(lower.L, upper.L, l, l2, L_parent)


def single_term(term, g):
    """True where a member is the one term (or level) its name gives, not a group of them."""
    return term.key() is not None and term.weight() == g


def high_l_member_f(lower, upper, g_lower, g_upper):
    """f of a high-l jump between members: between single terms or levels the LS multiplet
    (high_l_f) split among the levels (member_share); where either is a group of terms (a stated
    weight beyond its name's), hydrogen's n l -> n' l' times the upper member's part of the
    upper configuration's states on the same parent."""
    from lib.hydrogen import line_f
    if single_term(lower, g_lower) and single_term(upper, g_upper):
        return high_l_f(lower, upper) * member_share(lower.key(), upper.key())
    (n, l), (n2, l2) = lower.outer, upper.outer
    return line_f(n, l, n2, l2) * configuration_share(lower, upper, g_lower, g_upper)


def configuration_share(lower, upper, g_lower, g_upper):
    """Part of a line from a group of terms (a configuration's average) that one upper member
    takes: its share of the states of the upper configuration on the same parent; 1 from a
    single term."""
    if single_term(lower, g_lower) or upper.short or not upper.subshells:
        return 1.0
    parent = upper.parents[-1] if upper.parents else None
    l2 = upper.outer[1]
    states = (parent.S2 * (2 * parent.L + 1) if parent is not None and parent.S2 else 1) * 2 * (2 * l2 + 1)
    return min(1.0, g_upper / states)


# ----------------------------------------------------------------------------------------------
# Values of an ion's stated positions

def published_f(module, names, pairs, digits):
    """{pair: NIST's multiplet or line value at the stated digits} of the pairs NIST lists."""
    from lib import real
    from lib.photoionization import sig
    out = {}
    for i, j in pairs:
        found = real.oscillator_strength(module, names[i], names[j])
        if found is not None:
            out[(i, j)] = sig(found[0], digits)
    return out


def check_extremes_and_count(f, fs, module):
    """The stated smallest and largest values ("min" / "max": i j value) each at its stated pair
    and nowhere else, and the stated number of values above 1 ("above_one")."""
    from lib.check import require_equal
    values = list(f.values())
    for key, extreme in (("min", min(values)), ("max", max(values))):
        i, j, v = fs.one(key)
        require_equal(extreme, float(v), f"{module}: {key} of f_KK")
        require_equal([p for p, x in f.items() if x == extreme], [(int(i), int(j))], f"{module}: place of the {key}")
    require_equal(sum(1 for v in values if v > 1.0), fs.int("above_one"), f"{module}: values above 1")
