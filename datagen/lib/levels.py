"""Term names, statistical weights and Rydberg-Ritz term energies.

Names follow the LS scheme of the ion modules: "LS_" + core + "_" + subshells + "_" + term, the
term being 2S+1, the L letter, "o" for odd parity and, for a single fine-structure level, J.
"""
import math
import re

L_LETTERS = "SPDFGHIKLMN"
ORBITALS = "spdfghik"
SUBSHELL = re.compile(r"^(\d+)([spdfghik])(\d*)$")
TERM = re.compile(r"^(\d)([SPDFGHIKLMN])(o?)(\d*)$")

# Rydberg constant for infinite mass (eV) and the electron mass in Da, for the reduced mass.
RYDBERG_INF_EV = 13.605693122994
ELECTRON_MASS_DA = 5.48579909065e-4
# Fine-structure constant.
ALPHA = 7.2973525693e-3


class Term:
    """What a member name says about its term; fields are None where the name does not say."""

    def __init__(self, name):
        self.name = name
        self.short = not name.startswith("LS_")
        self.subshells = []      # [(n, l, occupancy)]
        self.S2 = None           # 2S + 1
        self.L = None
        self.odd = None
        self.J = None
        if self.short:
            # Short names: a trailing "o" marks odd parity; the f-electron groups are even.
            self.odd = name.endswith("o")
            return
        parts = name.split("_")[2:]   # drop "LS" and the core
        *shells, term = parts
        for s in shells:
            m = SUBSHELL.match(s)
            if not m:
                raise ValueError(f"{name}: bad subshell {s!r}")
            self.subshells.append((int(m.group(1)), ORBITALS.index(m.group(2)), int(m.group(3) or 1)))
        m = TERM.match(term)
        if not m:
            raise ValueError(f"{name}: bad term {term!r}")
        self.S2 = int(m.group(1))
        self.L = L_LETTERS.index(m.group(2))
        self.odd = m.group(3) == "o"
        self.J = int(m.group(4)) if m.group(4) else None
        parity = sum(l * occ for _, l, occ in self.subshells) % 2 == 1
        if parity != self.odd:
            raise ValueError(f"{name}: parity of the configuration disagrees with the term")

    @property
    def S(self):
        return None if self.S2 is None else (self.S2 - 1) / 2

    @property
    def outer(self):
        """(n, l) of the outermost subshell, or None."""
        return self.subshells[-1][:2] if self.subshells else None

    def weight(self):
        """2J + 1 for a level, (2S + 1)(2L + 1) for a whole term; None for a short name."""
        if self.short:
            return None
        if self.J is not None:
            return 2 * self.J + 1
        return self.S2 * (2 * self.L + 1)

    def term_weight(self):
        return None if self.short else self.S2 * (2 * self.L + 1)

    def rydberg_series(self, parent_shells):
        """True when the term is one electron outside the given parent subshells."""
        return not self.short and self.subshells[:-1] == parent_shells and self.subshells[-1][2] == 1

    def interval_constant(self, zeta_core, zeta_outer, l_core):
        """Lande interval constant of a triplet of one core and one outer electron in LS coupling:
        A = (zeta_c <l_c . L> + zeta_o <l_o . L>) / (2 L(L+1)) with the projections
        (L(L+1) +- [l_c(l_c+1) - l_o(l_o+1)]) / 2; 0 for singlets and S terms."""
        if self.short or self.S2 != 3 or self.L == 0:
            return 0.0
        L2 = self.L * (self.L + 1)
        lo = self.outer[1]
        d = l_core * (l_core + 1) - lo * (lo + 1)
        return (zeta_core * (L2 + d) / 2 + zeta_outer * (L2 - d) / 2) / (2 * L2)

    def fine_structure(self, A):
        """Lande-interval offset A [J(J+1) - L(L+1) - S(S+1)] / 2 of a level (0 for a whole term)."""
        if self.J is None or self.short:
            return 0.0
        S = self.S
        return A * (self.J * (self.J + 1) - self.L * (self.L + 1) - S * (S + 1)) / 2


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
