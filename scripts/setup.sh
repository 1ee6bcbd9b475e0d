#!/usr/bin/env bash
# Makes a fresh machine ready: Eigen from Debian, a Python 3.10 virtual environment in .venv with
# the Python packages of the chosen purpose, and quoral built and installed into it.
#   bash scripts/setup.sh example   what the example needs (requirements-example.txt)
#   bash scripts/setup.sh [test]    the test stack as well (requirements-dev.txt)
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-test}" in
    example) requirements=requirements-example.txt ;;
    test) requirements=requirements-dev.txt ;;
    *) echo "usage: bash scripts/setup.sh [example|test]" >&2; exit 2 ;;
esac

say() { echo "setup: $*"; }

if [ ! -f /usr/include/eigen3/Eigen/Dense ]; then
    say "installing Eigen 3 (Debian package libeigen3-dev, needs root)"
    if [ "$(id -u)" = 0 ]; then apt_get=apt-get; else apt_get="sudo apt-get"; fi
    $apt_get update -qq
    DEBIAN_FRONTEND=noninteractive $apt_get install -y -qq libeigen3-dev >/dev/null
fi

find_python310() {
    if command -v pyenv >/dev/null 2>&1; then
        local v
        v=$(pyenv versions --bare 2>/dev/null | grep -E '^3\.10(\.|$)' | tail -n 1 || true)
        if [ -n "$v" ]; then PYENV_VERSION="$v" pyenv which python3.10; return; fi
    fi
    command -v python3.10
}

if [ ! -x .venv/bin/python ]; then
    py=$(find_python310) || { echo "setup: Python 3.10 not found" >&2; exit 1; }
    say "creating the virtual environment .venv ($("$py" --version))"
    "$py" -m venv .venv
fi
say "installing the Python packages of $requirements from the package index"
.venv/bin/python -m pip install -q --upgrade pip >/dev/null
.venv/bin/python -m pip install -q -r "$requirements"

# The build prints one line per compiled unit ("[12/75] Building CXX object ..."); a first build
# takes a few minutes, a rebuild compiles only what changed (build/<wheel tag> is kept).
say "building and installing quoral (the first build takes a few minutes)"
log=build/setup-pip.log
mkdir -p build
: >"$log"
if ! .venv/bin/python -m pip install -v --no-build-isolation . >"$log" 2>&1 < /dev/null; then
    tail -n 40 "$log" >&2
    echo "setup: building quoral failed; the whole log is in $log" >&2
    exit 1
fi &
build=$!
# Follow the log while pip runs: the compiler steps, shortened to what they compile.
tail -n +1 -f --pid="$build" "$log" 2>/dev/null |
    sed -un 's#^ *\(\[[0-9]*/[0-9]*\]\) Building CXX object .*/\([^/]*\)\.o$#  \1 compiling \2#p'
wait "$build"
.venv/bin/python -c "import quoral"
say "quoral is built and installed in .venv"
