// The Sun: the built-in spectrum `sun_grellum` at 1 au in photon and in energy units.
// Row 1 holds photons s-1 cm-2 per column (a line or a 1 A interval), not per A; 886 A
// stands twice, once out of order in place of 880 A.
#pragma once

#include "quoral/spectrum/table.hpp"
#include "quoral/spectrum/data/sun_grellum.hpp"

namespace quoral::spectrum::sun_grellum {

inline constexpr int N = data::sun_grellum::N;

// Row 0: wavelength in A; row 1: photons s-1 cm-2 A-1, exactly as stored.
inline Table<N> E_q_lambda_vs_lambda() { return detail::photon_table<N>(data::sun_grellum::lambda, data::sun_grellum::E_q); }

// Row 0: wavelength in nm; row 1: W m-2 nm-1.
inline Table<N> F_lambda_vs_lambda() { return detail::energy_table<N>(E_q_lambda_vs_lambda()); }

}  // namespace quoral::spectrum::sun_grellum
