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


def rounded_log_knot_grid(knots, digits):
    """log_knot_grid rounded to `digits` significant digits; the knots stay exact."""
    exact = dict(knots)
    return [exact[i] if i in exact else sig(v, digits) for i, v in enumerate(log_knot_grid(knots))]


def loglog_interpolate(x, xs, ys):
    """y at x on the log-log line through the tabulated points (xs ascending), extended by the
    outermost segments."""
    m = 1
    while m < len(xs) - 1 and xs[m] < x:
        m += 1
    a, b = math.log(xs[m - 1]), math.log(xs[m])
    t = (math.log(x) - a) / (b - a)
    return math.exp(math.log(ys[m - 1]) + t * (math.log(ys[m]) - math.log(ys[m - 1])))


def kramers_threshold(nstar):
    """Kramers' hydrogenic photoionization cross section (cm2) at threshold of a level of effective
    quantum number n*, with unit Gaunt factor."""
    return KRAMERS_SIGMA * nstar


def round_frequency(x, digits):
    """x (Hz) as the nearest whole number of at most `digits` significant digits (halves up):
    whole numbers of Hz below 2^53 are exact doubles, so differences of such frequencies are too."""
    unit = 10 ** max(math.floor(math.log10(x)) - digits + 1, 0)
    return int(math.floor(x / unit + 0.5)) * unit


def anchored_lattice(anchors, digits):
    """Frequencies (whole Hz) at every column from anchors [(column, frequency)] ascending in
    column: evenly spaced between neighbouring anchors, each rounded to `digits` significant
    digits; the anchors stay exact. Between anchors a step then differs from the even one by at
    most one unit of the last digit."""
    out = []
    for (c0, v0), (c1, v1) in zip(anchors, anchors[1:]):
        step = (v1 - v0) / (c1 - c0)
        out.append(v0)
        out += [round_frequency(v0 + step * (c - c0), digits) for c in range(c0 + 1, c1)]
    out.append(anchors[-1][1])
    return out


def largest_remainder(total, weights, least=None):
    """Whole shares of `total` in proportion to the weights (largest remainders), each at least
    its entry of `least`."""
    least = least or [0] * len(weights)
    share = list(least)
    rest = total - sum(share)
    w = sum(weights)
    exact = [rest * x / w for x in weights]
    whole = [math.floor(x) for x in exact]
    order = sorted(range(len(weights)), key=lambda i: (-(exact[i] - whole[i]), i))
    for i in order[:rest - sum(whole)]:
        whole[i] += 1
    return [a + b for a, b in zip(share, whole)]


def lorentz_factor(nu, centre, width):
    """1 / (1 + ((nu - centre) / width)^2): the profile of a resonance of half width `width`."""
    return 1.0 / (1.0 + ((nu - centre) / width) ** 2)
