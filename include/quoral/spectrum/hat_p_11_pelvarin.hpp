// HAT-P-11: the built-in spectrum `hat_p_11_pelvarin` at 1 au in photon and in energy units.
// 113 wavelengths stand in two adjacent columns, the values either side of a boundary.
#pragma once

#include "quoral/spectrum/table.hpp"
#include "quoral/spectrum/data/hat_p_11_pelvarin.hpp"

namespace quoral::spectrum::hat_p_11_pelvarin {

inline constexpr int N = data::hat_p_11_pelvarin::N;

// Row 0: wavelength in A; row 1: photons s-1 cm-2 A-1, exactly as stored.
inline Table<N> E_q_lambda_vs_lambda() { return detail::photon_table<N>(data::hat_p_11_pelvarin::lambda, data::hat_p_11_pelvarin::E_q); }

// Row 0: wavelength in nm; row 1: W m-2 nm-1.
inline Table<N> F_lambda_vs_lambda() { return detail::energy_table<N>(E_q_lambda_vs_lambda()); }

}  // namespace quoral::spectrum::hat_p_11_pelvarin
