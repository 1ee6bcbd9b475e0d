// What every built-in stellar spectrum shares: the table type, the table built from its two
// stored rows, and the conversion from photon to energy units.
#pragma once

#include <Eigen/Dense>

namespace quoral::spectrum {

// Row 0 the wavelength, row 1 the spectral irradiance; one column per tabulated point. N is part
// of the type, so a table is a value of fixed size that needs no heap.
template <int N>
using Table = Eigen::Matrix<double, 2, N>;

namespace detail {

// hc in J nm (6.62607015e-34 J s x 299792458 m s-1 x 1e9 nm m-1), times 1e4 for cm-2 -> m-2 and 10
// for A-1 -> nm-1: photons s-1 cm-2 A-1 at a wavelength in nm -> W m-2 nm-1. Kept as its own
// literal: deriving it from the eV constants gives a different double.
inline constexpr double hc_photon_to_energy = 1.9864458571489286e-11;

// The photon table exactly as stored: wavelengths in A, photons s-1 cm-2 A-1. The array bounds
// must both equal N, so a stored row of the wrong length does not compile.
template <int N>
inline Table<N> photon_table(const double (&lambda)[N], const double (&E_q)[N]) {
    Table<N> t;
    for (int j = 0; j < N; ++j) {
        t(0, j) = lambda[j];
        t(1, j) = E_q[j];
    }
    return t;
}

// Energy table from the photon table, column by column: wavelength x 0.1 (A -> nm), then the
// constant divided by that nm wavelength, then times the photon irradiance. This order is part of
// the result: multiplying first and dividing afterwards changes the last digit of some points.
// No column depends on another, so repeated or stepping-back wavelengths convert like any other.
template <int N>
inline Table<N> energy_table(const Table<N>& E) {
    Table<N> R;
    for (int j = 0; j < N; ++j) {
        R(0, j) = E(0, j) * 0.1;
        const double q = hc_photon_to_energy / R(0, j);
        R(1, j) = q * E(1, j);
    }
    return R;
}

}  // namespace detail
}  // namespace quoral::spectrum
