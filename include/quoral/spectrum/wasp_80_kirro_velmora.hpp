// WASP-80: the built-in spectrum `wasp_80_kirro_velmora` at 1 au in photon and in energy units.
// Four wavelengths stand in two adjacent columns, the values either side of a boundary.
#pragma once

#include "quoral/spectrum/table.hpp"
#include "quoral/spectrum/data/wasp_80_kirro_velmora.hpp"

namespace quoral::spectrum::wasp_80_kirro_velmora {

inline constexpr int N = data::wasp_80_kirro_velmora::N;

// Row 0: wavelength in A; row 1: photons s-1 cm-2 A-1, exactly as stored.
inline Table<N> E_q_lambda_vs_lambda() { return detail::photon_table<N>(data::wasp_80_kirro_velmora::lambda, data::wasp_80_kirro_velmora::E_q); }

// Row 0: wavelength in nm; row 1: W m-2 nm-1.
inline Table<N> F_lambda_vs_lambda() { return detail::energy_table<N>(E_q_lambda_vs_lambda()); }

}  // namespace quoral::spectrum::wasp_80_kirro_velmora
