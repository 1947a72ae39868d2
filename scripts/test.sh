#!/usr/bin/env bash
# Installs what is missing, builds with the "ci" preset and runs every test. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

# Lets a fresh clone in another folder reuse the compiler cache, precompiled headers included.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

cmake --preset ci
cmake --build --preset ci
# Most tests spend their time waiting for a page, a reply or a timer rather than computing, so more of them
# run at once than there are cores. On a machine shared with other builds and test runs, no further test program
# starts while the load average is above four times the cores: the ones running get the machine back instead of
# sharing it with more page processes (ctest still starts one when none runs).
if ! ctest --preset ci --parallel "$(( $(nproc) * 2 ))" --test-load "$(( $(nproc) * 4 ))"; then
  # The end of a failed test's output, with the stacks Qt Test prints for a crash, is buried in the long log
  # of the whole run: repeat it once more.
  log=build/ci/Testing/Temporary/LastTest.log
  failed=$(cut -d: -f2 build/ci/Testing/Temporary/LastTestsFailed.log 2>/dev/null || true)
  output_of() {
    awk -v name="$1" '$0 ~ "Test: " name "$" { inside = 1; next } inside && /^<end of output>/ { exit }
                      inside { print }' "$log"
  }
  for name in $failed; do
    echo "===== the end of ${name}'s output"
    output_of "$name" > /tmp/kestrova-failed-test.log
    tail -n 60 /tmp/kestrova-failed-test.log
    # Of the stacks of every thread, the one that took the signal.
    awk '/^Thread [0-9]+ / { if (block ~ /<signal handler called>/) printf "%s", block; block = "" }
         { block = block $0 "\n" }
         END { if (block ~ /<signal handler called>/) printf "%s", block }' /tmp/kestrova-failed-test.log | head -n 80
  done
  # What failed and where, last, so that a reader of only the end of the log still sees it.
  for name in $failed; do
    echo "===== ${name}: what failed"
    output_of "$name" | grep -E -A 6 '^(FAIL!|XPASS) ' | head -n 40 || true
  done
  exit 1
fi
