# make example: set up a fresh machine with what the example needs and run it.
# make test:    set up a fresh machine with the test stack and run the whole test suite.
PY := .venv/bin/python

.PHONY: setup example test bench

setup:
	bash scripts/setup.sh test

example:
	bash scripts/setup.sh example
	$(PY) examples/hydrogen_atmosphere.py

test: setup
	$(PY) -m pytest -q tests

bench: setup
	$(PY) bench/run.py
