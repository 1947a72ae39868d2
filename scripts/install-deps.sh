#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test dependencies is missing; silent when all is there.
# With "fuzz" it also installs clang's libFuzzer and sanitizer runtimes, which only scripts/fuzz.sh needs.
set -euo pipefail

packages=(
  build-essential cmake git ca-certificates clang lld
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-svg-dev
  qt6-httpserver-dev qt6-websockets-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libqt6sql6-sqlite qt6-qpa-plugins
  qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qt-labs-platform qml6-module-qt-labs-settings
  qml6-module-qt-labs-folderlistmodel qml6-module-qtqml-workerscript qml6-module-qtwebengine qml6-module-qtwebchannel
  qml6-module-qtcore qml6-module-qttest
  liblucene++-dev libquazip1-qt6-dev libicu-dev libboost-dev libssl-dev libxkbcommon-dev
  ninja-build ccache pkg-config xvfb xauth imagemagick x11-apps libgl1-mesa-dri fonts-dejavu-core fonts-noto-core
  libcurl4-openssl-dev fonts-paratype shared-mime-info libbenchmark-dev zlib1g-dev libsqlite3-dev locales
  # Qt Test prints the stacks of a crashing test with it.
  gdb
)
if [ "${1:-}" = "fuzz" ]; then
  packages+=(libclang-rt-14-dev)
fi

# One query for all of them: a start with everything installed costs a fraction of a second. A package dpkg has
# never heard of is left out of the answer and so counts as missing.
declare -A installed=()
while read -r name status; do
  [ "$status" = "installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi

echo "install-deps: installing ${#missing[@]} missing package(s): ${missing[*]}"
# Refresh the package lists when they are missing or older than a day.
lists=/var/lib/apt/lists
if [ -z "$(find "$lists" -maxdepth 1 -name '*_Packages*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
  $sudo apt-get update -q
fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
