"""Oscillator strengths of one electron outside a closed core in the Coulomb approximation.

Far from the core the electron moves in the Coulomb field of the core's net charge zeta, and its
radial function at a bound energy -zeta^2 / (2 n*^2) hartree is the decaying Whittaker function,
whatever the (non-integer) effective quantum number n* = zeta sqrt(Ry / binding). The dipole
radial integral <n*l | r | n*'l'> is dominated by large r, where this function is exact; inside
the core it is not, and the integrand is cut there (Bates & Damgaard 1949; Seaton 1958).

The functions are found by Numerov's method on a logarithmic radius grid, integrating inward from
far outside the classical turning point (the decaying solution is the stable one that way).
Atomic units: lengths in bohr, energies in hartree.
"""
import functools
import math

from lib import real
from lib.photoionization import sig

STEP = 0.004          # step in ln r
R_FAR = 6.0           # outer edge, in units of the classical outer turning point


@functools.lru_cache(maxsize=None)
def radial_function(nstar, l, zeta, r_core):
    """(x grid, v) with u(r) = r^(1/2) v(ln r) the normalized radial function on r_core..r_far."""
    r_turn = nstar * nstar / zeta * (1.0 + math.sqrt(max(1.0 - l * (l + 1) / (nstar * nstar), 0.0)))
    x0, x1 = math.log(r_core), math.log(R_FAR * r_turn + 10.0 / zeta)
    # One step for every function, so that two functions share their grid points from r_core.
    n = int(math.ceil((x1 - x0) / STEP)) + 1
    h = STEP
    xs = [x0 + h * k for k in range(n)]
    q = [(l + 0.5) ** 2 - 2.0 * zeta * math.exp(x) + (zeta * math.exp(x) / nstar) ** 2 for x in xs]
    w = [1.0 - h * h * qq / 12.0 for qq in q]
    v = [0.0] * n
    v[-1], v[-2] = 0.0, 1e-30
    for k in range(n - 2, 0, -1):
        v[k - 1] = ((12.0 - 10.0 * w[k]) * v[k] - w[k + 1] * v[k + 1]) / w[k - 1]
        if abs(v[k - 1]) > 1e250:     # keep the numbers finite; normalization follows
            v = [a * 1e-250 for a in v]
    # Inside the inner turning point the bound function decays inward; inward integration there
    # picks up the irregular solution, which grows as r^-l and for large l would swamp the
    # normalization. Below the least |u| inside that point the function is taken as zero.
    if l * (l + 1) < nstar * nstar:
        r_in = nstar * nstar / zeta * (1.0 - math.sqrt(1.0 - l * (l + 1) / (nstar * nstar)))
        inner = [k for k in range(n) if math.exp(xs[k]) < r_in]
        if inner:
            least = min(inner, key=lambda k: abs(v[k]) * math.exp(0.5 * xs[k]))
            v = [0.0] * least + v[least:]
    norm = _trapezoid([math.exp(2.0 * x) * a * a for x, a in zip(xs, v)], h)
    scale = 1.0 / math.sqrt(norm)
    return x0, h, [a * scale for a in v]


def _trapezoid(values, h):
    return h * (sum(values) - 0.5 * (values[0] + values[-1]))


def radial_integral(nstar_a, l_a, nstar_b, l_b, zeta, r_core):
    """<a | r | b> in bohr over r > r_core (signed)."""
    xa, ha, va = radial_function(nstar_a, l_a, zeta, r_core)
    xb, hb, vb = radial_function(nstar_b, l_b, zeta, r_core)
    n = min(len(va), len(vb))
    return _trapezoid([math.exp(3.0 * (xa + ha * k)) * va[k] * vb[k] for k in range(n)], ha)


def oscillator_strength(binding_lower, l_lower, binding_upper, l_upper, zeta, rydberg, r_core):
    """Absorption oscillator strength of the one-electron multiplet n l -> n' l' (l' = l +- 1)
    from the two binding energies (eV below the limit): f = (2/3) dE l_> / (2l + 1) R^2,
    dE in hartree, R the radial integral in bohr."""
    if abs(l_lower - l_upper) != 1 or binding_upper >= binding_lower:
        return 0.0
    na = zeta * math.sqrt(rydberg / binding_lower)
    nb = zeta * math.sqrt(rydberg / binding_upper)
    R = radial_integral(na, l_lower, nb, l_upper, zeta, r_core)
    dE = (binding_lower - binding_upper) / (2.0 * rydberg)
    return 2.0 / 3.0 * dE * max(l_lower, l_upper) / (2 * l_lower + 1) * R * R


# ----------------------------------------------------------------------------------------------
# Terms of an ion's facts (lib.ion.Facts) seen as one electron outside its parent

def term_name(facts, k):
    """The LS term a member belongs to: a member naming one level (its J or weight) stands for its
    whole term."""
    t = facts.terms[k]
    return facts.names[k].rstrip("0123456789") if t.J is not None else facts.names[k]


def term_energy(facts, E, g, k):
    """Energy of the LS term of member k: the weight-mean of the members that are its levels."""
    base = term_name(facts, k)
    ks = [m for m in range(facts.K) if term_name(facts, m) == base]
    return sum(g[m] * E[m] for m in ks) / sum(g[m] for m in ks)


def orbital_l(facts, k):
    """l of the outer electron of member k."""
    return facts.terms[k].outer[1]


def series_f(facts, E, g, i, j, zeta, r_core, rydberg):
    """Coulomb-approximation multiplet strength between the terms of members i and j, the outer
    electron bound below the ionization limit by the term energies."""
    I = facts.scalars["I"]
    return oscillator_strength(I - term_energy(facts, E, g, i), orbital_l(facts, i),
                               I - term_energy(facts, E, g, j), orbital_l(facts, j), zeta, rydberg, r_core)


def member_f(facts, unit, i, j, model, digits, bounds):
    """(value, source) of the open f of members i < j of a one-electron ion: NIST's multiplet
    where it lists both terms (never into a merged member), else model(i, j); a member naming one
    level of its upper term takes that level's share g_J / g_term; rounded to `digits` and kept
    strictly inside the stated range bounds = (lo, hi), whose ends the stated extremes hold."""
    found = None if facts.terms[j].merged else real.oscillator_strength(unit, term_name(facts, i), term_name(facts, j))
    if found is not None:
        value, source = found[0], "NIST"
    else:
        value, source = model(i, j), "Coulomb approximation"
    upper = facts.terms[j]
    if upper.J is not None:
        value *= upper.weight() / upper.term_weight()
    value = sig(value, digits)
    lo, hi = bounds
    if not lo < value < hi:
        value = min(max(value, sig(lo * 1.01, digits)), sig(hi * 0.99, digits))
        source += ", bounded to the stated range"
    return value, source
