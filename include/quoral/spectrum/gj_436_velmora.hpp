// GJ 436: the built-in spectrum `gj_436_velmora` at 1 au in photon and in energy units.
#pragma once

#include "quoral/spectrum/table.hpp"
#include "quoral/spectrum/data/gj_436_velmora.hpp"

namespace quoral::spectrum::gj_436_velmora {

inline constexpr int N = data::gj_436_velmora::N;

// Row 0: wavelength in A; row 1: photons s-1 cm-2 A-1, exactly as stored.
inline Table<N> E_q_lambda_vs_lambda() { return detail::photon_table<N>(data::gj_436_velmora::lambda, data::gj_436_velmora::E_q); }

// Row 0: wavelength in nm; row 1: W m-2 nm-1.
inline Table<N> F_lambda_vs_lambda() { return detail::energy_table<N>(E_q_lambda_vs_lambda()); }

}  // namespace quoral::spectrum::gj_436_velmora
