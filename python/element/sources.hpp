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

// Explicit photoionization tables of the RH code's model atoms, as bundled with Lightweaver.
#define QUORAL_RH_ATOMS "RH model atoms (Uitenbroek 2001)"
// The ion's stated reference values, committed with the generator.
#define QUORAL_REFERENCE_VALUES "reference values"
