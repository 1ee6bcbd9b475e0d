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


def ordered_in_gaps(raw, fixed, separation):
    """Energies for every index: the fixed ones as given, the others as close as they can be to
    their raw values (least squares) while ascending with the index between neighbouring fixed
    entries, at least `separation` apart and inside the gap. Values are moved, never reassigned:
    a raw order that the index order contradicts is pooled to the mean of the crossing values
    (pool-adjacent-violators), then spread by `separation`."""
    K = len(raw)
    out = [None] * K
    anchors = sorted(fixed)
    for k in anchors:
        out[k] = fixed[k]
    for a, b in zip(anchors, anchors[1:]):
        idx = list(range(a + 1, b))
        if not idx:
            continue
        lo, hi = max(fixed[j] for j in anchors if j <= a), fixed[b]
        blocks = []     # [mean, count]
        for k in idx:
            blocks.append([raw[k], 1])
            while len(blocks) > 1 and blocks[-2][0] >= blocks[-1][0]:
                v, c = blocks.pop()
                blocks[-1] = [(blocks[-1][0] * blocks[-1][1] + v * c) / (blocks[-1][1] + c), blocks[-1][1] + c]
        vals = [v for v, c in blocks for _ in range(c)]
        n = len(vals)
        for m in range(n):
            floor = (vals[m - 1] if m else lo) + separation
            vals[m] = min(max(vals[m], floor), hi - separation * (n - m))
        for k, v in zip(idx, vals):
            out[k] = v
    return out


def series_energies(members, known, rydberg):
    """Rydberg-Ritz energies of the members of one-electron series without one.

    members: {k: (series, n, (l, 2S + 1), limit)} of every term on a series (`series` any
    hashable naming the core and the outer l, `limit` its convergence energy in eV); known:
    {k: energy} of the stated and published ones. Each unknown member takes the quantum defect of
    its series' known member nearest in n (their mean where two are as near), else the mean defect
    of the known members of its (l, 2S + 1). Returns {k: energy} of the unknown members that have
    a defect to take."""
    defects, by_spin = {}, {}
    for k, (series, n, spin, limit) in members.items():
        if k in known and known[k] < limit:
            d = n - effective_n(limit - known[k], rydberg)
            defects.setdefault(series, []).append((n, d))
            by_spin.setdefault(spin, []).append(d)
    out = {}
    for k, (series, n, spin, limit) in members.items():
        if k in known:
            continue
        found = defects.get(series)
        if found:
            near = min(abs(m - n) for m, _ in found)
            ds = [d for m, d in found if abs(m - n) == near]
        elif spin in by_spin:
            ds = by_spin[spin]
        else:
            continue
        out[k] = ritz_energy(limit, n, sum(ds) / len(ds), rydberg)
    return out
