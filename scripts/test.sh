#!/usr/bin/env bash
# Installs what is missing, builds with the "ci" preset and runs every test. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

# Lets a fresh clone in another folder reuse the compiler cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

cmake --preset ci
cmake --build --preset ci
ctest --preset ci --parallel "$(nproc)"
