// HD 85512: the built-in spectrum `hd_85512_muscles` at 1 au in photon and in energy units.
// Row 0 repeats 904 A, skips 916 to 920 A and steps back to 921 A; row 1 is 0 at 1690 A.
#pragma once

#include "quoral/spectrum/table.hpp"
#include "quoral/spectrum/data/hd_85512_muscles.hpp"

namespace quoral::spectrum::hd_85512_muscles {

inline constexpr int N = data::hd_85512_muscles::N;

// Row 0: wavelength in A; row 1: photons s-1 cm-2 A-1, exactly as stored.
inline Table<N> E_q_lambda_vs_lambda() { return detail::photon_table<N>(data::hd_85512_muscles::lambda, data::hd_85512_muscles::E_q); }

// Row 0: wavelength in nm; row 1: W m-2 nm-1.
inline Table<N> F_lambda_vs_lambda() { return detail::energy_table<N>(E_q_lambda_vs_lambda()); }

}  // namespace quoral::spectrum::hd_85512_muscles
