// Citations of the ion data sources: one text per source, used by every docstring that cites it.
#pragma once

#define QUORAL_NIST_ASD "NIST ASD"
// The cooling efficiencies of every ion: the bibliographic citation, and where a title wants a
// link, the author-year form followed by the paper's DOI.
#define QUORAL_GNAT_FERLAND "Gnat & Ferland (2012, ApJS 199, 20)"
#define QUORAL_GNAT_FERLAND_SHORT "Gnat & Ferland (2012)"
#define QUORAL_GNAT_FERLAND_ADDRESS "https://doi.org/10.1088/0067-0049/199/1/20"
// C II effective collision strengths from R-matrix calculations.
#define QUORAL_BLUM_PRADHAN "Blum & Pradhan (1992)"
// Levels of the C, N and O atoms and ions as compiled for the NIST database.
#define QUORAL_MOORE "Moore (1993)"
// Sources of the O I data, which the O II module docstring repeats: five papers, the NIST
// database, TOPbase, a private communication and the cooling compilation. The second, third and
// fifth papers tabulate the O I term energies and weights.
#define QUORAL_WIESE_FUHR_DETERS "Wiese, Fuhr & Deters (1996)"
#define QUORAL_VERNER_VERNER_FERLAND "Verner, Verner & Ferland (1996)"
#define QUORAL_ZATSARINNY_TAYAL "Zatsarinny & Tayal (2003)"
#define QUORAL_UITENBROEK "Uitenbroek (2001)"
#define QUORAL_VERNER_FIT "Verner et al. (1996)"
#define QUORAL_TOPBASE "TOPbase"
// The model atoms that come with the RH code name no publication of their own.
#define QUORAL_RH_MODEL_ATOMS "RH model atoms (private communication)"
// The models that fill open values: Kramers' line strengths, Van Regemorter's collision strengths.
#define QUORAL_KRAMERS "Kramers (1923)"
#define QUORAL_VAN_REGEMORTER "Van Regemorter (1962)"
#define QUORAL_O_I_SOURCES                                                                          \
    QUORAL_WIESE_FUHR_DETERS ", " QUORAL_MOORE ", " QUORAL_VERNER_VERNER_FERLAND ",\n"               \
    QUORAL_ZATSARINNY_TAYAL ", " QUORAL_UITENBROEK ", " QUORAL_NIST_ASD ", " QUORAL_TOPBASE ",\n"     \
    QUORAL_RH_MODEL_ATOMS ", " QUORAL_GNAT_FERLAND
#define QUORAL_O_I_LEVEL_SOURCES QUORAL_MOORE ", " QUORAL_VERNER_VERNER_FERLAND ", " QUORAL_UITENBROEK
// Oscillator strengths: the compiled multiplet values, and Kramers' formula where none is listed.
#define QUORAL_O_I_F_SOURCES QUORAL_WIESE_FUHR_DETERS ", " QUORAL_KRAMERS
// Cross sections: the model atoms' tables, and Verner's fit beyond them.
#define QUORAL_O_I_CROSS_SECTION_SOURCES QUORAL_UITENBROEK ", " QUORAL_VERNER_FIT ",\n" QUORAL_TOPBASE
// Collision strengths: the R-matrix values, and Van Regemorter's formula where none is listed.
#define QUORAL_O_I_COLLISION_SOURCES QUORAL_ZATSARINNY_TAYAL ", " QUORAL_VAN_REGEMORTER

// Sources of the Fe I data: the NIST levels (the model places the terms NIST does not list, the
// names give the weights and principal quantum numbers) and the cooling compilation.
#define QUORAL_FE_I_LEVEL_SOURCES QUORAL_NIST_ASD ", model"
// Collision strengths: the reference rows, and a power law calibrated on them for the rest.
#define QUORAL_FE_I_COLLISION_SOURCES "reference rows and power-law model"
// Oscillator strengths: NIST's multiplets, and Kramers' formula where none is listed.
#define QUORAL_FE_I_F_SOURCES QUORAL_NIST_ASD ", " QUORAL_KRAMERS
// Cross sections: the model atoms' tables where they cover a term, Kramers' threshold law
// calibrated on them for the rest; the thresholds are those of the term energies.
#define QUORAL_FE_I_CROSS_SECTION_SOURCES QUORAL_FE_I_LEVEL_SOURCES ", " QUORAL_RH_MODEL_ATOMS ",\n" QUORAL_KRAMERS
#define QUORAL_FE_I_SOURCES                                                                         \
    QUORAL_NIST_ASD ", model, " QUORAL_KRAMERS ", " QUORAL_RH_MODEL_ATOMS ",\n" QUORAL_GNAT_FERLAND

// Hydrogen: the tables hold the reference values as stated, Anderson et al.'s effective collision
// strengths from the ground level where they reach, and model values for the rest.
#define QUORAL_H_LEVEL_SOURCE "reference values and exact hydrogenic model"
#define QUORAL_H_COLLISION_SOURCE "Anderson et al. (2000, 2002) and (n, dn) scaling model"
#define QUORAL_NIST_ADDRESS "https://physics.nist.gov/asd"
// Links of the ground-state photoionization fit (Verner et al. 1996, ApJ 465, 487) and of the
// Lightweaver paper, whose model-atom tables hold the other published cross sections.
#define QUORAL_VERNER_FIT_ADDRESS "https://doi.org/10.1086/177435"
#define QUORAL_LIGHTWEAVER_ADDRESS "https://arxiv.org/abs/2107.00475"

// The ion's stated reference values, committed with the generator.
#define QUORAL_REFERENCE_VALUES "reference values"
// Fe II: the stated term data are NIST's term centroids, the oscillator strengths NIST's lines
// where it lists a whole multiplet, the collision strengths Tayal & Zatsarinny's R-matrix values
// as transcribed by Mendoza et al.; LS-coupling models fill the rest.
#define QUORAL_FE_II_SOURCE "reference values (" QUORAL_NIST_ASD " terms and lines) and LS-coupling model"
#define QUORAL_TAYAL_ZATSARINNY "Tayal & Zatsarinny (2018)"
#define QUORAL_MENDOZA "Mendoza et al. (2023)"
