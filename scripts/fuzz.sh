#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs one
# target, or every target when none is named, for SECONDS each (default 600). A crash, a sanitizer report, an
# allocation past 2 GB or an input running past 10 s is a finding: libFuzzer stops and leaves the input in the
# target's regressions folder, where the normal test run replays it.
#   scripts/fuzz.sh [TARGET] [SECONDS]
# FUZZ_JOBS=N runs N targets at once. The growing corpus of each target stays under build/fuzz/corpus.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

target=${1:-}
seconds=${2:-600}

bash scripts/install-deps.sh fuzz
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=$root/build/fuzz
if [ -n "$target" ]; then
  [ -x "$build/fuzz/fuzz_$target" ] || { echo "fuzz: no target named $target" >&2; exit 1; }
  targets=("$target")
else
  targets=()
  for folder in fuzz/*/; do
    name=$(basename "$folder")
    [ -x "$build/fuzz/fuzz_$name" ] && targets+=("$name")
  done
fi

# Larger seeds than the repository keeps: a generated sample library's archives and service replies.
generated=$build/corpus/generated
if [ ! -d "$generated" ]; then
  "$build/tools/samplelibrary/samplelibrary" --size tiny "$generated.tmp" >/dev/null
  mv "$generated.tmp" "$generated"
fi

# The folders of the generated library that hold what a target reads.
generated_seeds() {
  case $1 in
    archiveentry) echo "$generated/books/download $generated/storage/desktop-dictionaries-update" ;;
    bookarchive) echo "$generated/books/download" ;;
    glossaries) echo "$generated/storage/desktop-dictionaries-update" ;;
    servicejson) echo "$generated/base" ;;
  esac
}

run_target() {
  local name=$1
  local corpus=$build/corpus/$name
  mkdir -p "$corpus" "fuzz/$name/regressions"
  local seeds=("fuzz/$name/seeds")
  # shellcheck disable=SC2207
  seeds+=($(generated_seeds "$name"))
  echo "fuzz: $name for $seconds s"
  "$build/fuzz/fuzz_$name" "$corpus" "${seeds[@]}" -rss_limit_mb=2048 -timeout=10 -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="fuzz/$name/regressions/" >"$build/corpus/$name.log" 2>&1 \
    && echo "fuzz: $name: no finding ($(grep -E '^#[0-9]+.*(DONE|pulse)' "$build/corpus/$name.log" | tail -n 1))" \
    || { echo "fuzz: $name: FINDING, see $build/corpus/$name.log"; return 1; }
}
export -f run_target generated_seeds
export build seconds generated

status=0
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-1}" -I{} bash -c 'run_target {}' || status=1
exit $status
