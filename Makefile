# make example: set up a fresh machine and run a short example of the main job.
# make test:    set up a fresh machine and run the whole test suite.
PY := .venv/bin/python

.PHONY: setup example test bench

setup:
	bash scripts/setup.sh

example: setup
	$(PY) examples/hydrogen_atmosphere.py

test: setup
	$(PY) -m pytest -q tests

bench: setup
	$(PY) bench/run.py
