// HD 209458: the built-in spectrum `hd_209458_kirro` at 1 au in photon and in energy units.
// Four wavelengths stand in two adjacent columns, the values either side of a boundary.
#pragma once

#include "quoral/spectrum/table.hpp"
#include "quoral/spectrum/data/hd_209458_kirro.hpp"

namespace quoral::spectrum::hd_209458_kirro {

inline constexpr int N = data::hd_209458_kirro::N;

// Row 0: wavelength in A; row 1: photons s-1 cm-2 A-1, exactly as stored.
inline Table<N> E_q_lambda_vs_lambda() { return detail::photon_table<N>(data::hd_209458_kirro::lambda, data::hd_209458_kirro::E_q); }

// Row 0: wavelength in nm; row 1: W m-2 nm-1.
inline Table<N> F_lambda_vs_lambda() { return detail::energy_table<N>(E_q_lambda_vs_lambda()); }

}  // namespace quoral::spectrum::hd_209458_kirro
