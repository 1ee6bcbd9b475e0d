"""O I (neutral oxygen): 51 terms, level data, oscillator strengths, effective collision strengths,
photoionization cross sections and cooling efficiency.

The level data are stated in full (inputs/o_i.txt). Every other value comes from the published
data of inputs/real/o_i/ where they reach, else from the models of lib/, anchored on the stated
values; the cooling efficiency is the published column. Every stated constraint is checked here,
and a failed check fails the build.
"""
from lib import ion, real
from lib.check import require, require_equal

MODULE = "o_i"


# ----------------------------------------------------------------------------------------------
# Levels

def check_levels(facts, E, g, n):
    """Energies strictly ascending; every weight (2S+1)(2L+1) and every n the outer orbital's, as
    the names say; each stated energy within 1e-5 eV of NIST's term energy where NIST has it."""
    require(all(a < b for a, b in zip(E, E[1:])), "%s: energies not strictly ascending", MODULE)
    for k, t in enumerate(facts.terms):
        require_equal(g[k], float(t.term_weight()), f"{MODULE}: g_K[{k}] against its name")
        require_equal(n[k], float(t.principal()), f"{MODULE}: n_K[{k}] against its name")
    ground = real.energy(MODULE, facts.names[0])
    for k, name in enumerate(facts.names):
        e = real.energy(MODULE, name)
        if e is not None:
            require(abs(e - ground - E[k]) < 1e-5, "%s: E_K[%d] is %r, NIST %r", MODULE, k, E[k], e - ground)


# ----------------------------------------------------------------------------------------------
def generate(out):
    facts = ion.Facts(MODULE)
    E, g, n = ion.levels(facts), facts.weights(), facts.principal()
    check_levels(facts, E, g, n)
    ion.write(out, ion.IonTables(facts, E, g, n, ion.cooling(facts)))
