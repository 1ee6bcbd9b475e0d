// GJ 436: the built-in spectrum `gj_436_velmora_2` at 1 au in photon and in energy units.
// Row 0 steps back from 912.4995 A to 908 A where the 10 A continuation begins; the first
// 908 columns are those of gj_436_velmora.
#pragma once

#include "quoral/spectrum/table.hpp"
#include "quoral/spectrum/data/gj_436_velmora_2.hpp"

namespace quoral::spectrum::gj_436_velmora_2 {

inline constexpr int N = data::gj_436_velmora_2::N;

// Row 0: wavelength in A; row 1: photons s-1 cm-2 A-1, exactly as stored.
inline Table<N> E_q_lambda_vs_lambda() { return detail::photon_table<N>(data::gj_436_velmora_2::lambda, data::gj_436_velmora_2::E_q); }

// Row 0: wavelength in nm; row 1: W m-2 nm-1.
inline Table<N> F_lambda_vs_lambda() { return detail::energy_table<N>(E_q_lambda_vs_lambda()); }

}  // namespace quoral::spectrum::gj_436_velmora_2
