"""Photoionization cross-section tables: threshold power laws and published tables read between
their points, on frequency grids that are sparse (logarithmic) at high frequency and dense
(linear) over the resonance region; the positions of the autoionizing Rydberg series below the
excited parent thresholds."""
import bisect
import math


def sig(x, digits):
    """x rounded to `digits` significant digits."""
    return float(f"{x:.{digits - 1}e}")


def log_grid(top, bottom, n):
    """n frequencies from top down to bottom, evenly spaced in log."""
    if n == 1:
        return [top]
    a, b = math.log(top), math.log(bottom)
    return [math.exp(a + (b - a) * c / (n - 1)) for c in range(n)]


def knot_grid(knots):
    """Frequencies at every index from knots [(index, value)], linear between neighbouring knots."""
    out = []
    for (i0, v0), (i1, v1) in zip(knots, knots[1:]):
        for c in range(i0, i1):
            out.append(v0 + (v1 - v0) * (c - i0) / (i1 - i0))
    out.append(knots[-1][1])
    return out


def power_law(nu, nu_ref, sigma_ref, p):
    return sigma_ref * (nu_ref / nu) ** p


def exponent_through(nu1, s1, nu2, s2):
    """Exponent p of sigma ~ nu^-p through two points."""
    return math.log(s2 / s1) / math.log(nu1 / nu2)


def resonance_centres(binding, parent_levels, rydberg, h, n_first, n_last, defect):
    """Photon frequencies of the Rydberg series n = n_first..n_last converging on each excited
    parent level (eV above the parent ground), for a term bound by `binding` eV."""
    out = []
    for level in parent_levels:
        for n in range(n_first, n_last + 1):
            e = level - rydberg / (n - defect) ** 2
            if e > 0.0:
                out.append(((binding + e) / h, n - defect))
    return out


def published_at(table, e):
    """A published cross-section table ([photon energy] ascending, [sigma]) at photon energy e:
    log-log between its points; its first value below them; above them the power law through
    its last point and the point nearest half its last energy, no steeper than Kramers' E^-3."""
    x, y = table
    if e <= x[0]:
        return y[0]
    if e >= x[-1]:
        m = min(range(len(x)), key=lambda c: abs(x[c] - x[-1] / 2))
        p = min(exponent_through(x[m], y[m], x[-1], y[-1]), 3.0)
        return power_law(e, x[-1], y[-1], p)
    c = bisect.bisect_right(x, e) - 1
    if x[c + 1] == x[c]:
        return y[c + 1]
    w = math.log(e / x[c]) / math.log(x[c + 1] / x[c])
    return math.exp(math.log(y[c]) + w * math.log(y[c + 1] / y[c]))


def log_knot_grid(knots):
    """Frequencies at every index from knots [(index, value)], evenly spaced in log between
    neighbouring knots."""
    out = []
    for (i0, v0), (i1, v1) in zip(knots, knots[1:]):
        out += log_grid(v0, v1, i1 - i0 + 1)[:-1]
    out.append(knots[-1][1])
    return out


# Hydrogenic threshold cross section per unit n* / z^2 (Kramers), cm2.
KRAMERS_SIGMA = 7.907e-18
