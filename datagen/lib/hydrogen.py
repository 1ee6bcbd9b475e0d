"""Hydrogen physics for the tables the reference values leave open.

- Oscillator strengths: exact non-relativistic values, summed over l and l', from Gordon's
  closed form of the radial dipole integral, evaluated in exact rational arithmetic.
- Effective collision strengths: a scaling model. Each cell is the dipole strength
  g_n f(n, n') / (1/n^2 - 1/n'^2) times a factor r(n, dn, T) that is interpolated from the stated
  rows over the lower level n and the level step dn.
"""
import math
from fractions import Fraction
from math import factorial

from lib.check import require


def _hyp2f1_terminating(a, b, c, x):
    """2F1(a, b; c; x) for a non-positive integer a or b: a finite sum."""
    total = Fraction(0)
    term = Fraction(1)
    k = 0
    while True:
        total += term
        if a + k == 0 or b + k == 0:
            return total
        term = term * (a + k) * (b + k) / ((c + k) * (k + 1)) * x
        k += 1


def radial_dipole_squared(n, l, n2):
    """|<n l| r |n2 l-1>|^2 in a0^2, exactly (Gordon's formula), for n != n2, 1 <= l <= min(n - 1, n2)."""
    nr, n2r = n - l - 1, n2 - l
    x = Fraction(-4 * n * n2, (n - n2) ** 2)
    bracket = (_hyp2f1_terminating(-nr, -n2r, 2 * l, x)
               - Fraction(n - n2, n + n2) ** 2 * _hyp2f1_terminating(-nr - 2, -n2r, 2 * l, x))
    # The prefactor holds a square root of factorials; squared it is rational.
    prefactor = Fraction(factorial(n + l) * factorial(n2 + l - 1),
                         (4 * factorial(2 * l - 1)) ** 2 * factorial(n - l - 1) * factorial(n2 - l))
    prefactor *= (Fraction(4 * n * n2) ** (2 * l + 2) * Fraction(n - n2) ** (2 * (n + n2 - 2 * l - 2))
                  / Fraction(n + n2) ** (2 * (n + n2)))
    return prefactor * bracket ** 2


def oscillator_strength(n, m):
    """Absorption oscillator strength n -> m (n < m) of hydrogen, averaged over the 2 n^2 lower
    states and summed over the upper ones, as an exact fraction."""
    require(0 < n < m, "oscillator strength needs 0 < n < m, got %d, %d", n, m)
    total = Fraction(0)
    for l in range(n):
        if l + 1 <= m - 1:  # l -> l + 1
            total += (l + 1) * radial_dipole_squared(m, l + 1, n)
        if l >= 1:  # l -> l - 1
            total += l * radial_dipole_squared(n, l, m)
    delta_e = Fraction(1, 2) * (Fraction(1, n * n) - Fraction(1, m * m))  # hartree
    return Fraction(2, 3) * delta_e / (n * n) * total


def dipole_strength(n, m):
    """g_n f(n, m) over the transition energy in Rydberg: the size of a dipole-allowed collision
    strength in the Bethe / van Regemorter picture."""
    return 2 * n * n * float(oscillator_strength(n, m)) / (1.0 / (n * n) - 1.0 / (m * m))


def collision_strength_model(stated, pairs):
    """Effective collision strengths of `pairs` (lower, upper level n) from the stated rows.

    `stated` maps (n, m) to a stated row over one temperature grid. The model writes
    ln(Upsilon / dipole_strength) = a(n) + beta(n) ln(dn):
    - a(n) from the stated dn = 1 rows, linear in ln n between them;
    - beta(n) from the stated rows of larger steps, taken at the nearest level that has one.
    Returns {pair: (ln Upsilon, lever)}, per temperature, where lever = ln(dn / dn_stated) > 0
    marks a step beyond the largest stated one at that level, whose power law the caller may
    correct (the stated rows leave it open).
    """
    def log_ratio(n, m):
        s = dipole_strength(n, m)
        return [math.log(v / s) for v in stated[(n, m)]]

    a = {n: log_ratio(n, m) for (n, m) in stated if m - n == 1}
    beta = {}
    for (n, m) in sorted(stated):
        if m - n > 1:
            require(n in a, "collision model: no dn = 1 row for n = %d", n)
            require(n not in beta, "collision model: two wide steps stated for n = %d", n)
            beta[n] = (m - n, [(r - a_n) / math.log(m - n) for r, a_n in zip(log_ratio(n, m), a[n])])

    def a_at(n):
        if n in a:
            return a[n]
        lo = max(k for k in a if k < n)
        hi = min(k for k in a if k > n)
        w = (math.log(n) - math.log(lo)) / (math.log(hi) - math.log(lo))
        return [p + (q - p) * w for p, q in zip(a[lo], a[hi])]

    out = {}
    for (n, m) in pairs:
        dn = m - n
        nearest = min(beta, key=lambda k: (abs(k - n), k))
        dn_stated, b = beta[nearest]
        lever = math.log(dn / dn_stated) if dn > dn_stated else 0.0
        s = math.log(dipole_strength(n, m))
        out[(n, m)] = ([s + x + y * math.log(dn) for x, y in zip(a_at(n), b)], lever)
    return out


def line_f(n, l, m, l2):
    """Absorption oscillator strength of hydrogen's n l -> m l2 (l2 = l +- 1, m != n), exactly:
    (2/3) dE l_> / (2l + 1) |<n l| r |m l2>|^2, dE in hartree; negative for m < n (emission)."""
    require(abs(l - l2) == 1 and m != n and l < n and l2 < m, "no dipole line %d%d -> %d%d", n, l, m, l2)
    r2 = radial_dipole_squared(m, l2, n) if l2 > l else radial_dipole_squared(n, l, m)
    delta_e = Fraction(1, 2) * (Fraction(1, n * n) - Fraction(1, m * m))
    return float(Fraction(2, 3) * delta_e * max(l, l2) / (2 * l + 1) * r2)
