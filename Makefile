# make example: set up a fresh machine with what the example needs and run it.
# make test:    set up a fresh machine with the test stack and run the whole test suite.
PY := .venv/bin/python

.PHONY: setup example test bench

setup:
	bash scripts/setup.sh test

example:
	bash scripts/setup.sh example
	$(PY) examples/hydrogen_atmosphere.py

# The fuzz test runs in processes of its own: its engine also draws constants it finds in the test
# modules already loaded, so only apart from the others are its derandomized examples the same
# from run to run. Each of its workers loads it alone. The suite runs on every core (pytest-xdist).
test: setup
	$(PY) -m pytest -q -n auto --dist loadgroup tests --ignore=tests/test_fuzz.py
	$(PY) -m pytest -q -n auto tests/test_fuzz.py

bench: setup
	$(PY) bench/run.py
