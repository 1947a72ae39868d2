#!/usr/bin/env bash
# Installs what is missing, builds, generates the demo library once (kept in build/run/), starts the local
# stand-in of the library web service on 127.0.0.1 and then the program against it, printing the demo
# account to sign in with. The program keeps its settings and its copy of the library in build/run/profile,
# so a second run starts signed in with the library already downloaded. Closing the program stops the
# service. KESTROVA_SERVICE_PORT picks another port (the demo library is generated for the port of its first
# run; delete build/run/demo-library to generate it anew).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

# Lets a fresh clone in another folder reuse the compiler cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

cmake --preset dev >/dev/null
cmake --build --preset dev --target libraryservice kestrova

port="${KESTROVA_SERVICE_PORT:-8765}"
run_dir="$root/build/run"
mkdir -p "$run_dir/profile"
"$root/build/dev/tools/libraryservice/libraryservice" \
    --library "$run_dir/demo-library" --generate demo \
    --state "$run_dir/service-state.sqlite" \
    --port "$port" &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT

# The first run generates the demo library before the service listens.
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    kill -0 "$service" 2>/dev/null || { echo "The library service did not start." >&2; exit 1; }
    sleep 0.2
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

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to show the program on; the library service keeps running on port $port (Ctrl+C stops it)."
    wait "$service"
    exit 0
fi

# The web engine's sandbox refuses to run as root.
if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX="${QTWEBENGINE_DISABLE_SANDBOX:-1}"
fi

XDG_CONFIG_HOME="$run_dir/profile/config" XDG_DATA_HOME="$run_dir/profile/data" \
    XDG_CACHE_HOME="$run_dir/profile/cache" KESTROVA_API_URL="http://127.0.0.1:$port" \
    "$root/build/dev/src/kestrova"
