#!/usr/bin/env bash
# Runs the test command beside busy processes, as on a machine shared with other builds and test runs.
#
#   tools/under-load.sh [-l LOOPS] [-c CPUS] [-- COMMAND...]
#
#   -l LOOPS  busy loops to run beside the command (default: twice as many as the cores it may use)
#   -c CPUS   pins the command and its loops to these cores (a taskset list such as 0,1 or 0-3)
#   COMMAND   what runs under load (default: scripts/test.sh, the README's test command); for instance
#             `-- ctest --preset ci -R tst_webview` for a few tests of a built tree
#
# Prints the command's wall time and the load average at its end, and exits with the command's status.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

loops=""
cpus=""
while getopts "l:c:h" option; do
  case "$option" in
    l) loops=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
if [ $# -eq 0 ]; then
  set -- bash scripts/test.sh
fi

pin=()
if [ -n "$cpus" ]; then
  command -v taskset >/dev/null || { echo "under-load: taskset is missing (util-linux)" >&2; exit 2; }
  pin=(taskset -c "$cpus")
fi
if [ -z "$loops" ]; then
  # The cores the command may use: nproc counts those of the affinity it runs with.
  loops=$(( $("${pin[@]}" nproc) * 2 ))
fi
case "$loops" in ''|*[!0-9]*) echo "under-load: LOOPS must be a number" >&2; exit 2 ;; esac

busy=()
stop_load() {
  [ ${#busy[@]} -gt 0 ] && kill "${busy[@]}" 2>/dev/null || true
  [ ${#busy[@]} -gt 0 ] && wait "${busy[@]}" 2>/dev/null || true
  busy=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 "$loops"); do
  "${pin[@]}" sh -c 'while :; do :; done' &
  busy+=($!)
done
echo "under-load: $loops busy loops${cpus:+ on cores $cpus}; running: $*"

start=$(date +%s)
status=0
"${pin[@]}" "$@" || status=$?
end=$(date +%s)
echo "under-load: exit status $status after $((end - start)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
