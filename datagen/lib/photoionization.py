"""Photoionization cross-section tables: a threshold power law with autoionizing resonances
(Lorentz profiles of Rydberg series below the excited parent thresholds), on frequency grids that
are sparse (logarithmic) at high frequency and dense (linear) over the resonance region."""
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


def lorentz(x, x0, half_width):
    return 1.0 / (1.0 + ((x - x0) / half_width) ** 2)


def log_knot_grid(knots, digits=6):
    """Frequencies at every index from knots [(index, value)], evenly spaced in log between
    neighbouring knots and rounded to `digits` significant digits; the knots stay exact."""
    out = []
    for (i0, v0), (i1, v1) in zip(knots, knots[1:]):
        out += [sig(v, digits) for v in log_grid(v0, v1, i1 - i0 + 1)[:-1]]
        out[i0] = v0
    out.append(knots[-1][1])
    return out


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
    return 7.907e-18 * nstar
