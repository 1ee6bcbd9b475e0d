// One binder per leaf submodule. Every translation unit includes this header first, so all of
// them see the same type casters (Eigen, STL containers, NumPy).
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

namespace py = pybind11;

// quoral.element
void bind_c_i(py::module_&);
void bind_c_ii(py::module_&);
void bind_c_iii(py::module_&);
void bind_fe_i(py::module_&);
void bind_fe_ii(py::module_&);
void bind_fe_iii(py::module_&);
void bind_h_i(py::module_&);
void bind_h_ii(py::module_&);
void bind_mg_i(py::module_&);
void bind_mg_ii(py::module_&);
void bind_mg_iii(py::module_&);
void bind_n_i(py::module_&);
void bind_n_ii(py::module_&);
void bind_o_i(py::module_&);
void bind_o_ii(py::module_&);

// quoral.math
void bind_cauchy_lorentz_distribution(py::module_&);
void bind_interp1d_linear(py::module_&);
void bind_interp1d_log10x(py::module_&);
void bind_interp1d_log10xy(py::module_&);
void bind_interp1d_log10y(py::module_&);
void bind_interp1d_nearest(py::module_&);
void bind_maxwell_boltzmann_distribution(py::module_&);
void bind_normal_distribution(py::module_&);
void bind_trapezoid(py::module_&);
void bind_voigt_function_tasitsiomi(py::module_&);
void bind_voigt_function(py::module_&);
void bind_voigt_profile(py::module_&);

// quoral.optics
void bind_absorption_coefficient(py::module_&);
void bind_doppler_line_width(py::module_&);
void bind_natural_line_width(py::module_&);
void bind_optical_depth(py::module_&);

// quoral.population
void bind_balance_equation(py::module_&);
void bind_boltzmann_distribution(py::module_&);
void bind_saha_ionization_equation(py::module_&);

// quoral.spectrum
void bind_gj_436_velmora_2(py::module_&);
void bind_gj_436_velmora(py::module_&);
void bind_gj_3470_carvonel(py::module_&);
void bind_hat_p_11_pelvarin(py::module_&);
void bind_hd_73583_morvu(py::module_&);
void bind_hd_85512_muscles(py::module_&);
void bind_hd_189733_velmora(py::module_&);
void bind_hd_209458_velmora(py::module_&);
void bind_hd_209458_kirro(py::module_&);
void bind_kelt_9_velmora(py::module_&);
void bind_sun_dravel(py::module_&);
void bind_sun_grellum(py::module_&);
void bind_wasp_80_kirro_velmora(py::module_&);

// quoral.thermodynamics
void bind_cooling_function(py::module_&);
void bind_cooling_rate_approximation(py::module_&);
void bind_cooling_rate(py::module_&);
void bind_heating_rate(py::module_&);

// quoral.transition
void bind_collisional_deexcitation(py::module_&);
void bind_collisional_excitation(py::module_&);
void bind_collisional_ionization(py::module_&);
void bind_photoexcitation_lorentz(py::module_&);
void bind_photoionization(py::module_&);
void bind_radiative_recombination(py::module_&);
void bind_spontaneous_emission(py::module_&);
void bind_three_body_recombination(py::module_&);
