"""The module frame: the package tree, docstrings, the module table and the version refusal."""
import json
import os
import shutil
import subprocess
import sys
import types

import pytest

import quoral

PACKAGES = ["element", "math", "optics", "population", "spectrum", "thermodynamics", "transition"]
MODULE_DOC = "Statistical equilibrium (LTE and NLTE) calculation header-only library."
STANDARD = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def own_attributes(module):
    return [name for name in vars(module) if name not in STANDARD]


def submodules(module):
    for name in own_attributes(module):
        value = getattr(module, name)
        if isinstance(value, types.ModuleType):
            yield value


def walk(module):
    for child in submodules(module):
        yield child
        yield from walk(child)


def test_top_module_holds_only_docstring_and_packages():
    assert quoral.__doc__ == MODULE_DOC
    assert own_attributes(quoral) == PACKAGES
    for name in PACKAGES:
        assert getattr(quoral, name).__doc__ is None


# The fixed order in which the module body creates the leaves. Element leaves land ion by ion, so
# a build may hold only some of them, but always in this order.
LEAVES = {
    "element": ["c_i", "c_ii", "c_iii", "fe_i", "fe_ii", "fe_iii", "h_i", "h_ii", "mg_i", "mg_ii", "mg_iii",
                "n_i", "n_ii", "o_i", "o_ii"],
    "math": ["cauchy_lorentz_distribution", "interp1d_linear", "interp1d_log10x", "interp1d_log10xy",
             "interp1d_log10y", "interp1d_nearest", "maxwell_boltzmann_distribution", "normal_distribution",
             "trapezoid", "voigt_function_tasitsiomi", "voigt_function", "voigt_profile"],
    "optics": ["absorption_coefficient", "doppler_line_width", "natural_line_width", "optical_depth"],
    "population": ["balance_equation", "boltzmann_distribution", "saha_ionization_equation"],
    "spectrum": ["gj_436_velmora_2", "gj_436_velmora", "gj_3470_carvonel", "hat_p_11_pelvarin", "hd_73583_morvu",
                 "hd_85512_muscles", "hd_189733_velmora", "hd_209458_velmora", "hd_209458_kirro", "kelt_9_velmora",
                 "sun_dravel", "sun_grellum", "wasp_80_kirro_velmora"],
    "thermodynamics": ["cooling_function", "cooling_rate_approximation", "cooling_rate", "heating_rate"],
    "transition": ["collisional_deexcitation", "collisional_excitation", "collisional_ionization",
                   "photoexcitation_lorentz", "photoionization", "radiative_recombination", "spontaneous_emission",
                   "three_body_recombination"],
}


@pytest.mark.parametrize("name", PACKAGES)
def test_package_attributes_are_exactly_its_leaves_in_table_order(name):
    package = getattr(quoral, name)
    own = own_attributes(package)
    assert all(isinstance(getattr(package, attr), types.ModuleType) for attr in own)
    if name == "element":
        assert own == [leaf for leaf in LEAVES[name] if leaf in own] and {"c_i", "h_i", "h_ii"} <= set(own)
    else:
        assert own == LEAVES[name]


def test_every_submodule_is_in_module_table_with_the_same_file():
    for module in walk(quoral):
        assert sys.modules[module.__name__] is module
        assert module.__file__ == quoral.__file__


def test_math_leaves_have_no_docstring():
    for leaf in submodules(quoral.math):
        assert leaf.__doc__ is None


def _other_pythons():
    found = []
    pyenv = shutil.which("pyenv")
    for minor in ("3.9", "3.11", "3.12"):
        exe = None
        if pyenv:
            versions = subprocess.run([pyenv, "versions", "--bare"], capture_output=True, text=True).stdout.split()
            match = [v for v in versions if v.startswith(minor + ".")]
            if match:
                exe = subprocess.run([pyenv, "which", f"python{minor}"], capture_output=True, text=True,
                                     env={**os.environ, "PYENV_VERSION": match[-1]}).stdout.strip() or None
        exe = exe or shutil.which(f"python{minor}")
        if exe:
            found.append(exe)
    return found


@pytest.mark.parametrize("python", _other_pythons() or [pytest.param(None, marks=pytest.mark.skip("no other Python"))])
def test_other_interpreter_versions_are_refused(python):
    script = (
        "import importlib.machinery, importlib.util, json, sys\n"
        f"loader = importlib.machinery.ExtensionFileLoader('quoral', {quoral.__file__!r})\n"
        "spec = importlib.util.spec_from_loader('quoral', loader)\n"
        "try:\n"
        "    importlib.util.module_from_spec(spec)\n"
        "except ImportError as e:\n"
        "    print(json.dumps([str(e), sys.version]))\n"
        "else:\n"
        "    print('loaded')\n"
    )
    result = subprocess.run([python, "-c", script], capture_output=True, text=True, timeout=60)
    assert result.stdout.strip() not in ("", "loaded"), result.stderr
    message, version = json.loads(result.stdout)
    assert message == (
        "Python version mismatch: module was compiled for Python 3.10, but the interpreter version is "
        f"incompatible: {version}."
    )
