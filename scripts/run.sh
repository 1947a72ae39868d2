#!/usr/bin/env bash
# Installs what is missing, builds, generates the demo library once (kept in build/run/) and starts the
# local stand-in of the library web service on 127.0.0.1, printing its address and the demo account.
# Stop it with Ctrl+C. KESTROVA_SERVICE_PORT picks another port (the demo library is generated for the
# port of its first run; delete build/run/demo-library to generate it anew).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

# Lets a fresh clone in another folder reuse the compiler cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

cmake --preset dev >/dev/null
cmake --build --preset dev --target libraryservice

run_dir="$root/build/run"
mkdir -p "$run_dir"
exec "$root/build/dev/tools/libraryservice/libraryservice" \
    --library "$run_dir/demo-library" --generate demo \
    --state "$run_dir/service-state.sqlite" \
    --port "${KESTROVA_SERVICE_PORT:-8765}"
