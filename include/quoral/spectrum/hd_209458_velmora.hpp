// HD 209458: the built-in spectrum `hd_209458_velmora` at 1 au in photon and in energy units.
#pragma once

#include "quoral/spectrum/table.hpp"
#include "quoral/spectrum/data/hd_209458_velmora.hpp"

namespace quoral::spectrum::hd_209458_velmora {

inline constexpr int N = data::hd_209458_velmora::N;

// Row 0: wavelength in A; row 1: photons s-1 cm-2 A-1, exactly as stored.
inline Table<N> E_q_lambda_vs_lambda() { return detail::photon_table<N>(data::hd_209458_velmora::lambda, data::hd_209458_velmora::E_q); }

// Row 0: wavelength in nm; row 1: W m-2 nm-1.
inline Table<N> F_lambda_vs_lambda() { return detail::energy_table<N>(E_q_lambda_vs_lambda()); }

}  // namespace quoral::spectrum::hd_209458_velmora
