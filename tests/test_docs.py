"""What a user reads: the docstrings' citations and the README's first steps."""
import pathlib
import re
import types

import quoral

ROOT = pathlib.Path(__file__).resolve().parent.parent

# A path of the source tree means nothing to an installed module.
SOURCE_PATH = re.compile(r"\b(datagen|include|python|scripts|tests|bench|docs|examples)/|\.(txt|hpp|cpp|py)\b")


def docstrings(module, seen=None):
    """(qualified name, docstring) of the module, of every submodule and of everything they hold."""
    seen = set() if seen is None else seen
    if id(module) in seen:
        return
    seen.add(id(module))
    yield module.__name__, module.__doc__ or ""
    for name, value in vars(module).items():
        if name.startswith("__"):
            continue
        if isinstance(value, types.ModuleType):
            if value.__name__.startswith("quoral"):
                yield from docstrings(value, seen)
        elif callable(value) or isinstance(value, type):
            yield f"{module.__name__}.{name}", getattr(value, "__doc__", None) or ""


def test_no_docstring_shows_a_source_tree_path():
    found = {name: SOURCE_PATH.search(doc).group(0) for name, doc in docstrings(quoral) if SOURCE_PATH.search(doc)}
    assert found == {}
    # The walk reaches the ion modules and their data functions.
    names = {name for name, _ in docstrings(quoral)}
    assert {"quoral.element.c_i", "quoral.element.c_i.sigma_vs_nu_K", "quoral.element.h_ii.Lambda_vs_T"} <= names


def test_magnesium_module_citations_end_with_the_cooling_citation():
    for ion in (quoral.element.mg_i, quoral.element.mg_ii):
        cooling = ion.Lambda_vs_T.__doc__.split(" cooling efficiency by ", 1)[1].split(".\n\n", 1)[0]
        # The last name of the module's list, after a comma and a blank or a line break.
        assert re.search(r",\s" + re.escape(cooling) + r"\.\n\Z", ion.__doc__), ion.__name__


def readme_commands():
    """The set-up commands the README shows within its first 40 lines."""
    head = (ROOT / "README.md").read_text().splitlines()[:40]
    return [m.group(1) for line in head if (m := re.match(r"^    (make \w+)\b", line))]


def test_readme_leads_with_the_commands_ci_runs():
    commands = readme_commands()
    assert commands == ["make example", "make test"]
    ci = [line.strip() for line in (ROOT / ".ci" / "run").read_text().splitlines()
          if line.strip() and not line.lstrip().startswith("#")]
    assert "make test" in ci
    targets = re.findall(r"^(\w+):", (ROOT / "Makefile").read_text(), re.MULTILINE)
    assert {c.split()[1] for c in commands} <= set(targets)

