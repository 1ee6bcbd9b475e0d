"""LS-coupling shares of a multiplet among its fine-structure levels.

A term name says its S and L and, where it names levels, their J (lib/terms.py). These functions
give the share of a multiplet's oscillator strength that a pair of named members carries, so that
a model multiplet value or one anchored on a stated or published member splits as LS coupling
splits it: from a whole lower term the upper levels take g_J' / g_term'; from a lower level J the
shares (2J' + 1)(2L + 1) {L J S; J' L' 1}^2 sum to 1 over J'.
"""
import math


def _triangle(a, b, c):
    return abs(a - b) <= c <= a + b and (a + b + c) == int(a + b + c)


def _delta(a, b, c):
    f = math.factorial
    return math.sqrt(f(int(a + b - c)) * f(int(a - b + c)) * f(int(-a + b + c)) / f(int(a + b + c + 1)))


def six_j(j1, j2, j3, j4, j5, j6):
    """Wigner 6j symbol {j1 j2 j3; j4 j5 j6} by Racah's formula (half-integers as floats)."""
    for a, b, c in ((j1, j2, j3), (j1, j5, j6), (j4, j2, j6), (j4, j5, j3)):
        if not _triangle(a, b, c):
            return 0.0
    f = math.factorial
    pre = _delta(j1, j2, j3) * _delta(j1, j5, j6) * _delta(j4, j2, j6) * _delta(j4, j5, j3)
    a1, a2, a3, a4 = j1 + j2 + j3, j1 + j5 + j6, j4 + j2 + j6, j4 + j5 + j3
    b1, b2, b3 = j1 + j2 + j4 + j5, j2 + j3 + j5 + j6, j3 + j1 + j6 + j4
    total = 0.0
    for t in range(int(max(a1, a2, a3, a4)), int(min(b1, b2, b3)) + 1):
        total += (-1) ** t * f(t + 1) / (f(int(t - a1)) * f(int(t - a2)) * f(int(t - a3)) * f(int(t - a4))
                                         * f(int(b1 - t)) * f(int(b2 - t)) * f(int(b3 - t)))
    return pre * total


def level_Js(term):
    """J of every level a member names, or None for a whole term."""
    if term.S2 is None or any(lv.number is None for lv in term.levels):
        return None
    if term.suffix == "J":
        return [float(lv.number) for lv in term.levels]
    if term.suffix == "weight":
        return [(lv.number - 1) / 2 for lv in term.levels]
    return None


def share(lower, upper, weight_of_term=None):
    """Share of the LS multiplet's absorption oscillator strength that the pair of members
    carries (1 for two whole terms). A lower member naming several levels takes their
    g-weighted mean."""
    lo_J, up_J = level_Js(lower), level_Js(upper)
    if up_J is None and lo_J is None:
        return 1.0
    if lo_J is None:
        return sum(2 * J + 1 for J in up_J) / upper.term_weight()
    if up_J is None:
        return 1.0
    S, L, L2 = (lower.S2 - 1) / 2, lower.L, upper.L
    total, weight = 0.0, 0.0
    for J in lo_J:
        s = sum((2 * J2 + 1) * (2 * L + 1) * six_j(L, J, S, J2, L2, 1) ** 2 for J2 in up_J)
        total += (2 * J + 1) * s
        weight += 2 * J + 1
    return total / weight


def statistical_share(upper):
    """Share of a line that breaks LS coupling (no LS share exists): the upper levels' weight."""
    up_J = level_Js(upper)
    return 1.0 if up_J is None else sum(2 * J + 1 for J in up_J) / upper.term_weight()
