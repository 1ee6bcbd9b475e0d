// Citations of the ion data sources: one text per source, used by every docstring that cites it.
#pragma once

#define QUORAL_NIST_ASD "NIST ASD"
#define QUORAL_GNAT_FERLAND "Gnat & Ferland (2012)"
// Where the published cooling efficiencies are committed, one file per element.
#define QUORAL_COOLING_INPUTS "datagen/inputs/cooling/"
// Levels of the C, N and O atoms and ions as compiled for the NIST database.
#define QUORAL_MOORE "Moore (1993)"
// Sources of the O I data, which the O II module docstring repeats.
#define QUORAL_O_I_SOURCES                                                                         \
    QUORAL_MOORE ", Wiese, Fuhr & Deters (1996), Zatsarinny & Tayal (2003), Bell, Berrington &\n" \
    "Thomas (1998), Verner et al. (1996), " QUORAL_NIST_ASD ", TOPbase, private communication, " QUORAL_GNAT_FERLAND

// Hydrogen: the tables hold the reference values as stated and model values for the rest.
#define QUORAL_H_LEVEL_SOURCE "reference values and exact hydrogenic model"
#define QUORAL_H_COLLISION_SOURCE "reference values and (n, dn) scaling model"
#define QUORAL_NIST_ADDRESS "https://physics.nist.gov/asd"

// Nitrogen I: the published works its tables take values from.
#define QUORAL_PEQUIGNOT_ALDROVANDI "Pequignot & Aldrovandi (1976)"
#define QUORAL_DOPITA_MASON_ROBB "Dopita, Mason & Robb (1976)"
#define QUORAL_VERNER_1996 "Verner et al. (1996)"
// The explicit photoionization tables of the RH code's model atoms.
#define QUORAL_RH_ATOMS "RH model atoms (Uitenbroek 2001)"
