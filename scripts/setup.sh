#!/usr/bin/env bash
# Makes a fresh machine ready: Eigen from Debian, a Python 3.10 virtual environment in .venv with
# the build and test dependencies, and quoral built and installed into it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -f /usr/include/eigen3/Eigen/Dense ]; then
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
    py=$(find_python310) || { echo "Python 3.10 not found" >&2; exit 1; }
    "$py" -m venv .venv
fi
.venv/bin/python -m pip install -q --upgrade pip >/dev/null
.venv/bin/python -m pip install -q -r requirements-dev.txt
# Reuses build/<wheel tag> between runs, so a rebuild compiles only what changed.
.venv/bin/python -m pip install -q --no-build-isolation .
