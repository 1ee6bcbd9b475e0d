"""Member names of the term enumerations and what they say about a term.

A name is "LS_" + the core ("He", "Ne", "Ar") + "_" + tokens joined by "_": subshells ("2s2",
"3d6"), inner (parent) terms that follow the subshells they belong to ("3Po", "a5D", "4F"), and
last the term itself: 2S+1, the L letter, "o" for odd parity, optionally after a lower-case
label letter (iron's "a5D", "z7Do"), and optionally followed by a number whose meaning is the
ion's: the J of a level ("J"), its weight 2J + 1 ("weight"), or the index of one of several terms
of one kind ("index"). Two names joined without the second "LS_" ("LS_He_2s2_7g_He_2s2_7i") name
merged terms; several terms at the end ("..._4Do2_4Do4_4Do6") merged levels of one term. Short
names begin with an underscore and say nothing; their weights and n are stated.
"""
import re

L_LETTERS = "SPDFGHIKLMN"
ORBITALS = "spdfghikl"
CORES = {"He": [(1, 0, 2)], "Ne": [(1, 0, 2), (2, 0, 2), (2, 1, 6)],
         "Ar": [(1, 0, 2), (2, 0, 2), (2, 1, 6), (3, 0, 2), (3, 1, 6)]}
SUBSHELL = re.compile(r"^(\d+)([spdfghikl])(\d*)$")
TERM = re.compile(r"^([a-z]?)(\d)([SPDFGHIKLMN])(o?)(\d*)$")
# A term given without its multiplicity ("Ho"): L and parity only.
BARE_TERM = re.compile(r"^([SPDFGHIKLMN])(o?)$")
SUFFIXES = ("J", "weight", "index")


class Level:
    """One term token: multiplicity, L, parity as written, and the number after it."""

    def __init__(self, token):
        m = TERM.match(token)
        if m:
            self.label, self.S2, self.L = m.group(1), int(m.group(2)), L_LETTERS.index(m.group(3))
            self.odd_written, self.number = m.group(4) == "o", (int(m.group(5)) if m.group(5) else None)
            return
        m = BARE_TERM.match(token)
        if not m:
            raise ValueError(f"bad term {token!r}")
        self.label, self.S2, self.L = "", None, L_LETTERS.index(m.group(1))
        self.odd_written, self.number = m.group(2) == "o", None


class Term:
    """What a member name says about its term; fields are None where the name does not say."""

    def __init__(self, name, suffix="J"):
        if suffix not in SUFFIXES:
            raise ValueError(f"unknown suffix meaning {suffix!r}")
        self.name = name
        self.suffix = suffix
        self.short = not name.startswith("LS_")
        self.core = None
        self.subshells = []      # [(n, l, occupancy)] outside the core
        self.parents = []        # inner terms, each after the subshells it belongs to
        self.levels = []         # the final term token(s)
        self.merged = False      # two names joined: terms merged into one member
        self.hydrogenic = None   # n of a hydrogen term
        if self.short:
            return
        parts = name.split("_")[1:]
        if len(parts) == 1 and parts[0].isdigit():
            # Hydrogen: "LS_" and the principal quantum number; the term holds every l of it.
            self.hydrogenic = int(parts[0])
            return
        self.core = parts[0]
        if self.core not in CORES:
            raise ValueError(f"{name}: unknown core {self.core!r}")
        tokens = parts[1:]
        if self.core in tokens:   # merged terms: keep the first name's structure
            self.merged = True
            tokens = tokens[:tokens.index(self.core)]
        for t in tokens:
            m = SUBSHELL.match(t)
            if m:
                if self.levels:   # a subshell after a term: that term was a parent
                    self.parents += self.levels
                    self.levels = []
                self.subshells.append((int(m.group(1)), ORBITALS.index(m.group(2)), int(m.group(3) or 1)))
            else:
                try:
                    self.levels.append(Level(t))
                except ValueError:
                    raise ValueError(f"{name}: bad token {t!r}") from None
        if len(self.levels) > 1:
            # Merged levels of one term ("_4Do2_4Do4_4Do6"): all of one kind.
            kinds = {(lv.S2, lv.L, lv.odd_written) for lv in self.levels}
            if len(kinds) != 1:
                raise ValueError(f"{name}: merged levels of different terms")
        odd = self.parity_odd
        if self.levels and self.levels[0].odd_written and not odd:
            raise ValueError(f"{name}: parity of the configuration disagrees with the term")

    # What the name says.
    @property
    def term(self):
        return self.levels[0] if self.levels else None

    @property
    def S2(self):
        return None if self.term is None else self.term.S2

    @property
    def L(self):
        return None if self.term is None else self.term.L

    @property
    def S(self):
        return None if self.S2 is None else (self.S2 - 1) / 2

    @property
    def parity_odd(self):
        """Parity of the configuration outside the core (None for a short name or hydrogen)."""
        if self.short or self.hydrogenic is not None:
            return None
        return sum(l * occ for _, l, occ in self.subshells) % 2 == 1

    @property
    def odd(self):
        return self.name.endswith("o") if self.short else self.parity_odd

    @property
    def J(self):
        """J of a single level, where the name gives it (None otherwise)."""
        if self.short or len(self.levels) != 1 or self.term.number is None:
            return None
        if self.suffix == "J":
            return self.term.number
        if self.suffix == "weight":
            return (self.term.number - 1) / 2
        return None

    @property
    def outer(self):
        """(n, l) of the outermost subshell, or None."""
        return self.subshells[-1][:2] if self.subshells else None

    def term_weight(self):
        """(2S + 1)(2L + 1) of the whole term, where the name gives S and L."""
        if self.short or self.S2 is None:
            return None
        return self.S2 * (2 * self.L + 1)

    def weight(self):
        """Statistical weight the name implies: 2J + 1 summed over the named levels, the whole
        term's weight where no level is named, 2 n^2 for a hydrogen term; None where the name
        cannot tell (short names, terms without multiplicity, merged terms)."""
        if self.hydrogenic is not None:
            return 2 * self.hydrogenic ** 2
        if self.short or self.merged or self.S2 is None:
            return None
        if self.suffix in ("J", "weight") and all(lv.number is not None for lv in self.levels):
            if self.suffix == "J":
                return sum(2 * lv.number + 1 for lv in self.levels)
            return sum(lv.number for lv in self.levels)
        return self.term_weight()

    def principal(self):
        """n of the outermost subshell (the core's for a bare core term); None for a short name."""
        if self.short:
            return None
        if self.hydrogenic is not None:
            return self.hydrogenic
        if self.subshells:
            return self.subshells[-1][0]
        return CORES[self.core][-1][0]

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
        J = self.J
        if J is None or self.short:
            return 0.0
        S = self.S
        return A * (J * (J + 1) - self.L * (self.L + 1) - S * (S + 1)) / 2
