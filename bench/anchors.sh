#!/usr/bin/env bash
# Installs what the outside anchors of bench_ftsearch need (ripgrep; SQLite with FTS5 and Lucene++ come with
# the program's own dependencies), builds the benchmark and runs it. Only the benchmark needs ripgrep, so the
# program's install script does not bring it.
#
#   bench/anchors.sh [tiny|demo|large] [seed] [runs]
#
# KESTROVA_BENCH_BUILD names the build directory (default build/bench, made with the "bench" preset when
# it has not been configured yet).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

if ! command -v rg >/dev/null 2>&1; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "anchors: need root or sudo to install ripgrep" >&2; exit 1; }
        sudo="sudo"
    fi
    lists=/var/lib/apt/lists
    if [ -z "$(find "$lists" -maxdepth 1 -name '*_Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
        $sudo apt-get update -q
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ripgrep
fi

# The FTS5 anchor runs on the system's SQLite, the same library the program links.
if command -v sqlite3 >/dev/null 2>&1 && ! sqlite3 :memory: 'PRAGMA compile_options' | grep -qx 'ENABLE_FTS5'; then
    echo "anchors: the system's SQLite is built without FTS5" >&2
    exit 1
fi

build="${KESTROVA_BENCH_BUILD:-$root/build/bench}"
if [ ! -f "$build/build.ninja" ]; then
    cmake --preset bench >/dev/null
    build="$root/build/bench"
fi
cmake --build "$build" --target bench_ftsearch
exec "$build/bench/bench_ftsearch" "$@"
