#!/usr/bin/env bash
# Installs what is missing, builds, generates the demo library once (kept in build/run/), starts the local
# stand-in of the library web service on 127.0.0.1 and then the program against it, printing the demo
# account to sign in with as its last line. The program keeps its settings and its copy of the library in
# build/run/profile, so a second run finds the library already downloaded (and starts signed in when
# "Запомнить меня" was ticked at the sign-in). Closing the program stops the service. The service's request
# log goes to build/run/service.log; KESTROVA_SERVICE_LOG=terminal shows it in the terminal as well.
# KESTROVA_SERVICE_PORT picks another port (the demo library is generated for the port of its first run;
# delete build/run/demo-library to generate it anew).
#
# With nothing changed a start reaches the program within a few seconds: one package query, the configure step
# only while the build folder has none, and the build tool alone decides whether anything needs building (it
# runs the configure step again itself when a CMakeLists.txt changed).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

# Lets a fresh clone in another folder reuse the compiler cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

if [ ! -f build/dev/CMakeCache.txt ] || [ ! -f build/dev/build.ninja ]; then
    cmake --preset dev >/dev/null
fi
cmake --build --preset dev --target libraryservice kestrova

port="${KESTROVA_SERVICE_PORT:-8765}"
run_dir="$root/build/run"
mkdir -p "$run_dir/profile"
service_log="$run_dir/service.log"
: >"$service_log"
[ -d "$run_dir/demo-library" ] || echo "Generating the demo library (first run only)..."
service_command=("$root/build/dev/tools/libraryservice/libraryservice"
    --library "$run_dir/demo-library" --generate demo
    --state "$run_dir/service-state.sqlite"
    --port "$port")
# The service logs every request; in a file its lines do not push the account out of sight.
if [ "${KESTROVA_SERVICE_LOG:-}" = "terminal" ]; then
    "${service_command[@]}" > >(tee -a "$service_log") 2>&1 &
else
    "${service_command[@]}" >>"$service_log" 2>&1 &
fi
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT

# The service listens first and then loads (on the first run, generates) the library; it is ready once it has
# said so, after its list of accounts.
until grep -q '^Library service listening on ' "$service_log"; do
    kill -0 "$service" 2>/dev/null || {
        echo "The library service did not start:" >&2
        tail -n 20 "$service_log" >&2
        exit 1
    }
    sleep 0.1
done

# The program looks for newer versions of itself in the service's Linux update list: "Update/ServiceUrl" of its
# settings names the service (the rest of the settings file is left as it is).
settings_file="$run_dir/profile/config/Kestrova/Kestrova.conf"
mkdir -p "$(dirname "$settings_file")"
touch "$settings_file"
awk -v url="http://127.0.0.1:$port" '
    /^\[/ { if (section == "[Update]" && !done) { print "ServiceUrl=" url; done = 1 } section = $0 }
    section == "[Update]" && /^ServiceUrl=/ { next }
    { print }
    END { if (!done) { if (section != "[Update]") print "\n[Update]"; print "ServiceUrl=" url } }
' "$settings_file" >"$settings_file.new"
mv "$settings_file.new" "$settings_file"

echo "Library service: http://127.0.0.1:$port (request log: $service_log)"
# Last, where it stays in sight: the account to sign in with.
account=$(grep -m 1 '^Demo account: ' "$service_log" || true)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to show the program on; the library service keeps running (Ctrl+C stops it)."
    [ -z "$account" ] || echo "$account"
    wait "$service"
    exit 0
fi

# The web engine's sandbox refuses to run as root.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX="${QTWEBENGINE_DISABLE_SANDBOX:-1}"
fi

[ -z "$account" ] || echo "$account"
XDG_CONFIG_HOME="$run_dir/profile/config" XDG_DATA_HOME="$run_dir/profile/data" \
    XDG_CACHE_HOME="$run_dir/profile/cache" KESTROVA_API_URL="http://127.0.0.1:$port" \
    "$root/build/dev/src/kestrova"
