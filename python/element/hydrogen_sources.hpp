// Citations of the hydrogen data, one text per source for every docstring that cites it. The
// tables hold the reference values as stated and model values for the rest (datagen/).
#pragma once

#define QUORAL_H_LEVEL_SOURCE "reference values and exact hydrogenic model"
#define QUORAL_H_COLLISION_SOURCE "reference values and (n, dn) scaling model"
#define QUORAL_H_COOLING_SOURCE "reference values and textbook-curve model"
#define QUORAL_H_COOLING_ADDRESS "datagen/units/hydrogen.py"
#define QUORAL_NIST_ADDRESS "https://physics.nist.gov/asd"
