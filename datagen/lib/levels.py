"""Rydberg-Ritz term energies and their placement between stated levels."""
import math

# Rydberg constant for infinite mass (eV) and the electron mass in Da, for the reduced mass.
RYDBERG_INF_EV = 13.605693122994
ELECTRON_MASS_DA = 5.48579909065e-4
# Fine-structure constant.
ALPHA = 7.2973525693e-3


def rydberg_constant(mass_da):
    """Rydberg energy (eV) for a nucleus of the given mass."""
    return RYDBERG_INF_EV / (1.0 + ELECTRON_MASS_DA / mass_da)


def effective_n(binding, rydberg):
    """Effective principal quantum number of a level bound by `binding` eV below its limit."""
    return math.sqrt(rydberg / binding)


def ritz_energy(limit, n, defect, rydberg):
    return limit - rydberg / (n - defect) ** 2


def place_in_gaps(raw, fixed):
    """Energies for every index: the fixed ones as given, the others from the raw model values.

    The indices between two neighbouring fixed entries form a gap. Each gap takes its raw values
    sorted ascending, so that the energies follow the term numbering; values that fall outside the
    gap are spread evenly between the gap's edge and the nearest value inside it, and tied values
    evenly between their neighbours, so that every entry lies strictly inside its gap.
    """
    K = len(raw)
    out = [None] * K
    anchors = sorted(fixed)
    for k in anchors:
        out[k] = fixed[k]
    for a, b in zip(anchors, anchors[1:]):
        idx = list(range(a + 1, b))
        if not idx:
            continue
        # After the data's own descent the gap starts above the larger of the two entries.
        lo, hi = max(fixed[j] for j in anchors if j <= a), fixed[b]
        vals = sorted(raw[k] for k in idx)
        inside = [v for v in vals if lo < v < hi]
        below = [v for v in vals if v <= lo]
        above = [v for v in vals if v >= hi]
        if not inside:
            vals = _squeeze(vals, lo, hi, hi - lo)
        else:
            vals = _squeeze(below, lo, inside[0], None) + inside + _squeeze(above, inside[-1], hi, None)
        vals = _spread_ties(vals, lo, hi)
        for k, v in zip(idx, vals):
            out[k] = v
    return out


def _squeeze(vals, lo, hi, _unused):
    """Maps sorted values affinely into the open interval (lo, hi), keeping their relative
    spacing, with a margin of one mean spacing at each end."""
    if not vals:
        return []
    span = vals[-1] - vals[0]
    margin = span / len(vals) if span > 0 else 1.0
    a, b = vals[0] - margin, vals[-1] + margin
    return [lo + (v - a) * (hi - lo) / (b - a) for v in vals]


def _spread_ties(vals, lo, hi):
    vals = list(vals)
    r = 0
    while r < len(vals):
        s = r
        while s + 1 < len(vals) and vals[s + 1] == vals[r]:
            s += 1
        if s > r:
            left = vals[r - 1] if r > 0 else lo
            right = vals[s + 1] if s + 1 < len(vals) else hi
            a = (left + vals[r]) / 2
            b = (vals[r] + right) / 2
            # Unevenly (square-root steps), so that no two spacings come out equal.
            for t in range(r, s + 1):
                vals[t] = a + (b - a) * math.sqrt((t - r + 1) / (s - r + 2))
        r = s + 1
    return vals
