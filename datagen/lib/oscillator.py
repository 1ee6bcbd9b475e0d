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
    """Kramers strength of the pair, shared among the upper term's levels by statistical weight;
    intercombination lines and two-electron jumps are weaker by (alpha Z)^2. 0 when forbidden."""
    if not dipole_allowed(lower, upper) or n_upper <= n_lower:
        return 0.0
    # Kramers' formula diverges as the two effective quantum numbers meet; one electron's
    # strengths sum to 1 (Thomas-Reiche-Kuhn), so a single line saturates below that.
    f = kramers_f(n_lower, n_upper)
    f = f / (1.0 + f)
    if upper.J is not None:
        f *= upper.weight() / upper.term_weight()
    weak = (ALPHA * Z) ** 2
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
