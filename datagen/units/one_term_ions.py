"""The one-term ions (C III, N II, O II, Mg III, Fe III): their facts and their published cooling
columns are all there is."""
from lib import ion

MODULES = ("c_iii", "n_ii", "o_ii", "mg_iii", "fe_iii")


def generate(out):
    for module in MODULES:
        ion.write(out, ion.one_term(ion.Facts(module)))
