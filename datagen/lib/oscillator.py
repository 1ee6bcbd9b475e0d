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


def model_f(lower, upper, n_lower, n_upper, Z, cap=1.0):
    """Kramers strength of the pair, shared among the upper term's levels by statistical weight;
    intercombination lines and two-electron jumps are weaker by (alpha Z)^2. 0 when forbidden.
    `cap` is the value a line saturates at as the two effective quantum numbers meet."""
    if not dipole_allowed(lower, upper) or n_upper <= n_lower:
        return 0.0
    # Kramers' formula diverges as the two effective quantum numbers meet; one electron's
    # strengths sum to 1 (Thomas-Reiche-Kuhn), so a single line saturates near that; lines
    # between the subshells of one n of a Rydberg electron reach a little more.
    f = kramers_f(n_lower, n_upper)
    f = f / (1.0 + f / cap)
    if upper.J is not None:
        f *= upper.weight() / upper.term_weight()
    weak = (ALPHA * Z) ** 2
    if lower.S2 is not None and upper.S2 is not None and lower.S2 != upper.S2:
        f *= weak
    if not one_electron_jump(lower, upper):
        f *= weak
    return f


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
