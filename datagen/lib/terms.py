"""Member names of the term enumerations and what they say about a term.

A name is "LS_" + the core ("He", "Ne", "Ar") + "_" + tokens joined by "_": subshells ("2s2",
"3d6"), inner (parent) terms that follow the subshells they belong to ("3Po", "a5D", "4F"), and
last the term itself: 2S+1, the L letter, "o" for odd parity, optionally after a lower-case
label letter (iron's "a5D", "z7Do"), and optionally followed by a number whose meaning is the
ion's: the J of a level ("J"), its weight 2J + 1 ("weight"), or the index of one of several terms
of one kind ("index"). Two names joined without the second "LS_" ("LS_He_2s2_7g_He_2s2_7i") name
merged terms; several terms at the end ("..._4Do2_4Do4_4Do6") merged levels of one term, and two
different ones at the end ("..._4s_4p_3Po_z7Do") a parent and the term. Short names begin with an
underscore and say nothing but, for a group of levels on one parent level ("_s6D44f"), the n of
the outer electron; their weights are stated.

`Term.key()` reads a name strictly for lookups in published data: a `Key` where the name says
unambiguously which levels it means, None otherwise (nothing is guessed).
"""
import re

L_LETTERS = "SPDFGHIKLMNOQ"
ORBITALS = "spdfghiklmnoq"
CORES = {"He": [(1, 0, 2)], "Ne": [(1, 0, 2), (2, 0, 2), (2, 1, 6)],
         "Ar": [(1, 0, 2), (2, 0, 2), (2, 1, 6), (3, 0, 2), (3, 1, 6)]}
SUBSHELL = re.compile(r"^(\d+)([spdfghiklmnoq])(\d*)$")
TERM = re.compile(r"^([a-z]?)(\d)([SPDFGHIKLMNOQ])(o?)(\d*)$")
# A term given without its multiplicity ("Ho"): L and parity only.
BARE_TERM = re.compile(r"^([SPDFGHIKLMNOQ])(o?)$")
SUFFIXES = ("J", "weight", "index")
# A short name for the levels built on one parent level with one outer electron (iron's "_s6D44f",
# "_4F14f"): the parent's tag, its J - 1/2, then n and l of the outer electron.
PARENT_GROUP = re.compile(r"^_(s\d[SPDFGHI]|\d[SPDFGHI])(\d)(\d)([spdfghi])$")


def subshell(token):
    """(n, l, occupancy) of a subshell token ("2p2", "3d"), or None."""
    m = SUBSHELL.match(token)
    return (int(m.group(1)), ORBITALS.index(m.group(2)), int(m.group(3) or 1)) if m else None


class Key:
    """What a term name or a published level's label says, for matching one onto the other:
    subshells [(n, l, occupancy)], parent terms {number of subshells before it: token}, the term
    (2S+1, L, odd), a NIST letter label ("z7D", with any seniority digit) and the J values (None
    for the whole term)."""

    def __init__(self, shells, parents, S2, L, odd, letter=None, Js=None):
        self.shells = shells
        self.parents = parents
        self.S2, self.L, self.odd = S2, L, odd
        self.letter = letter
        self.Js = Js

    def all_J(self):
        S = (self.S2 - 1) / 2
        lo = abs(self.L - S)
        return [lo + k for k in range(int(round(self.L + S - lo)) + 1)]

    def weight(self):
        return self.S2 * (2 * self.L + 1)


class Level:
    """One term token: multiplicity, L, parity as written, and the number after it."""

    def __init__(self, token):
        self.token = token
        self.digits = ""
        m = TERM.match(token)
        if m:
            self.digits = m.group(5)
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
        self.parent_at = {}      # {number of subshells before it: token} of each parent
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
                    self._parent(self.levels)
                    self.levels = []
                self.subshells.append(subshell(t))
            else:
                try:
                    self.levels.append(Level(t))
                except ValueError:
                    raise ValueError(f"{name}: bad token {t!r}") from None
        if len(self.levels) == 2 and self._kind(0) != self._kind(1) and not self.levels[0].label:
            # A parent and the term after the last subshell ("..._4s_4p_3Po_z7Do").
            self._parent(self.levels[:1])
            self.levels = self.levels[1:]
        if len(self.levels) > 1:
            # Merged levels of one term ("_4Do2_4Do4_4Do6"): all of one kind.
            if len({self._kind(k)[1:] for k in range(len(self.levels))}) != 1:
                raise ValueError(f"{name}: merged levels of different terms")
        odd = self.parity_odd
        if self.levels and self.levels[0].odd_written and not odd:
            raise ValueError(f"{name}: parity of the configuration disagrees with the term")

    def _parent(self, levels):
        self.parents += levels
        for lv in levels:
            self.parent_at[len(self.subshells)] = lv.token

    def _kind(self, k):
        lv = self.levels[k]
        return lv.label, lv.S2, lv.L, lv.odd_written

    def key(self):
        """The levels the name means, for lookups in published data, or None where it does not
        say unambiguously: short, hydrogen and merged names, no term or one without multiplicity,
        a lettered parent before a subshell, the term's parity unlike the configuration's, a
        number meaning an index, a level count that is not 2J + 1, a J the term cannot have."""
        if self.short or self.hydrogenic is not None or self.merged or not self.subshells or not self.levels:
            return None
        if any(lv.label for lv in self.parents) or self.S2 is None:
            return None
        lv0 = self.term
        if self.parity_odd != lv0.odd_written:
            return None
        key = Key(list(self.subshells), dict(self.parent_at), self.S2, self.L, lv0.odd_written)
        digits = [lv.digits for lv in self.levels]
        if lv0.label:
            # NIST's letter label, with its seniority digit where the name gives one.
            if len(self.levels) != 1:
                return None
            key.letter = lv0.label + str(self.S2) + L_LETTERS[self.L] + digits[0]
            return key
        if all(d == "" for d in digits):
            return key if len(self.levels) == 1 else None
        if any(d == "" for d in digits) or self.suffix == "index":
            return None
        Js = []
        for d in digits:
            number = int(d)
            if self.suffix == "weight" and number % 2:
                return None
            Js.append((number - 1) / 2 if self.suffix == "weight" else float(number))
        allowed = key.all_J()
        if any(all(abs(J - a) > 1e-9 for a in allowed) for J in Js):
            return None
        key.Js = sorted(Js)
        return key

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
        """n of the outermost subshell (the core's for a bare core term), or of the outer electron
        of a parent-group short name; None for any other short name."""
        if self.short:
            m = PARENT_GROUP.match(self.name)
            return int(m.group(3)) if m else None
        if self.hydrogenic is not None:
            return self.hydrogenic
        if self.subshells:
            return self.subshells[-1][0]
        return CORES[self.core][-1][0]

    def rydberg_series(self, parent_shells):
        """True when the term is one electron outside the given parent subshells."""
        return not self.short and self.subshells[:-1] == parent_shells and self.subshells[-1][2] == 1
