#!/usr/bin/env bash
# Builds quoral with ThreadSanitizer in build/tsan and runs the threaded tests against it (pass
# test paths to choose others). Needs .venv from scripts/setup.sh. Not part of CI: the build
# takes as long as a full one, and the interpreter itself is not instrumented, so only races
# inside the module (the thread pool and the kernels it runs) are seen.
set -euo pipefail
cd "$(dirname "$0")/.."
py=.venv/bin/python
export PATH="$PWD/.venv/bin:$PATH"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORAL_TSAN=ON \
    -DPython_EXECUTABLE="$py" -Dpybind11_DIR="$("$py" -m pybind11 --cmakedir)" >/dev/null
cmake --build build/tsan
[ $# -gt 0 ] || set -- tests/test_threads.py
# The reference libraries' own threads (OpenBLAS under NumPy and SciPy) synchronise in ways
# ThreadSanitizer cannot see: keep them on one thread so that what it reports is the module's.
export LD_PRELOAD="$(g++ -print-file-name=libtsan.so)" \
    TSAN_OPTIONS=halt_on_error=1:report_signal_unsafe=0:suppressions="$PWD/scripts/tsan.supp" \
    PYTHONPATH=build/tsan OPENBLAS_NUM_THREADS=1
"$py" -c 'import os, quoral, sys; sys.exit(os.path.dirname(os.path.abspath(quoral.__file__)) != os.path.abspath("build/tsan"))' ||
    { echo "tsan: quoral was not imported from build/tsan" >&2; exit 1; }
"$py" -m pytest -q -p no:cacheprovider "$@"
