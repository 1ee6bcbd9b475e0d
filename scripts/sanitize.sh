#!/usr/bin/env bash
# Builds quoral with AddressSanitizer and UndefinedBehaviorSanitizer in build/sanitize and runs
# tests against that build (default: the whole suite, the fuzz test included, but for the
# generator's own tests; pass test paths to choose others). Needs .venv from scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
py=.venv/bin/python
export PATH="$PWD/.venv/bin:$PATH"
# -O1 with line tables: the sanitizers' usual level, and the data-heavy binders compile in about
# half the time they take at -O2 with full debug information.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORAL_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DPython_EXECUTABLE="$py" -Dpybind11_DIR="$("$py" -m pybind11 --cmakedir)" >/dev/null
cmake --build build/sanitize
# The interpreter is not instrumented: the sanitizer runtime must be loaded first. Leaks are not
# checked, since the interpreter itself keeps memory until exit.
asan=$(g++ -print-file-name=libasan.so)
ubsan=$(g++ -print-file-name=libubsan.so)
# Default: the whole suite on every core, the fuzz test in processes of its own (as `make test`
# runs it). Left out: the tests of the table generator, of the data extraction and of the data
# guide, which run Python only and would repeat the plain run's work without touching the
# instrumented module; the runs of the example and of the guide's blocks, whose time goes to the
# interpreter (slowed several times by the sanitizer's allocator) while the kernels they call are
# tested on their own; the fork storms (thousands of forks while threads allocate), since this
# toolchain's sanitizer allocator takes no lock around fork(): a child may wait for good on the
# allocator mutex a parent thread held at the fork, whatever the code; and tests that time or
# inspect: the instruction check of the compiled objects and the largest Voigt grid's run to its
# end. The plain run keeps them all.
whole=0
[ $# -gt 0 ] || { whole=1; set -- -n auto tests --ignore=tests/test_fuzz.py --ignore=tests/test_datagen.py \
    --ignore=tests/test_real_data.py --ignore=tests/test_physics.py --ignore=tests/test_data_guide.py \
    --ignore=tests/test_example.py --ignore=tests/test_guide.py \
    --deselect=tests/test_balance_equation.py::test_avx_instructions_stay_in_the_kernel \
    --deselect=tests/test_memory_safety.py::test_the_largest_Y_finishes \
    --deselect=tests/test_runtime_safety.py::test_fork_during_the_first_pooled_call_of_another_thread \
    --deselect=tests/test_runtime_safety.py::test_fork_while_other_threads_run_pooled_calls; }
export LD_PRELOAD="$asan $ubsan" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONPATH=build/sanitize
# The installed module must not stand in for the instrumented one: that run would prove nothing.
"$py" -c 'import os, quoral, sys; sys.exit(os.path.dirname(os.path.abspath(quoral.__file__)) != os.path.abspath("build/sanitize"))' ||
    { echo "sanitize: quoral was not imported from build/sanitize" >&2; exit 1; }
"$py" -m pytest -q -p no:cacheprovider "$@"
if [ "$whole" = 1 ]; then
    "$py" -m pytest -q -p no:cacheprovider -n auto tests/test_fuzz.py
fi
