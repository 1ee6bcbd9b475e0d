# make example: set up a fresh machine with what the example needs and run it.
# make test:    set up a fresh machine with the test stack and run the whole test suite.
PY := .venv/bin/python

.PHONY: setup example test bench

setup:
	bash scripts/setup.sh test

example:
	bash scripts/setup.sh example
	$(PY) examples/hydrogen_atmosphere.py

# The fuzz test runs in a process of its own: after the generator-driven tests have run in the
# same process, its derandomized examples for the balance equation come out differently and
# hardly any reaches the kernel.
# The rest of the suite runs on every core (pytest-xdist).
test: setup
	$(PY) -m pytest -q -n auto tests --ignore=tests/test_fuzz.py
	$(PY) -m pytest -q tests/test_fuzz.py

bench: setup
	$(PY) bench/run.py
