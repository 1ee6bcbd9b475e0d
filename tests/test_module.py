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


def test_package_attributes_are_exactly_leaves():
    for name in PACKAGES:
        package = getattr(quoral, name)
        for attr in own_attributes(package):
            assert isinstance(getattr(package, attr), types.ModuleType), (name, attr)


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
    for minor in ("3.9", "3.11"):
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
