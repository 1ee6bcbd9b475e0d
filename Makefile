# make example: set up a fresh machine with what the example needs and run it.
# make test:    set up a fresh machine with the test stack and run the whole test suite.
PY := .venv/bin/python

.PHONY: setup example test bench

setup:
	bash scripts/setup.sh test

example:
	bash scripts/setup.sh example
	$(PY) examples/hydrogen_atmosphere.py

# The fuzz test runs in a process of its own: its engine also draws constants it finds in the test
# modules already loaded, so only alone are its derandomized examples the same from run to run.
# The rest of the suite runs on every core (pytest-xdist).
test: setup
	$(PY) -m pytest -q -n auto tests --ignore=tests/test_fuzz.py
	$(PY) -m pytest -q tests/test_fuzz.py

bench: setup
	$(PY) bench/run.py
