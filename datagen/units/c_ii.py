"""C II (singly ionized carbon): 77 terms, level data, oscillator strengths, effective collision
strengths, photoionization cross sections and cooling efficiency.

Energies, weights and scalars are stated in full (inputs/c_ii.txt); the cooling efficiency is the
published column. Every stated constraint is checked here after rounding, and a failed check fails
the build.
"""
from lib import ion
from lib.check import require, require_equal

MODULE = "c_ii"


def check_levels(facts, E, g):
    require(all(a < b for a, b in zip(E, E[1:])), "%s: energies must rise strictly with k", MODULE)
    require_equal(sum(g), 1630.0, f"{MODULE}: sum of the statistical weights")


def generate(out):
    facts = ion.Facts(MODULE)
    E, g = ion.levels(facts), facts.weights()
    check_levels(facts, E, g)
    ion.write(out, ion.IonTables(facts, E, g, None, ion.cooling(facts)))
