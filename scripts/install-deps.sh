#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# skipping those already present. With --with-clients it also installs the
# programs that the client tests open rebuilt packages with.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libdeflate-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-webengine-dev
  libqt6webenginecore6-bin libqt6test6 libgl-dev
  python3 zip unzip libarchive-tools libxml2-utils libxml2-dev
  fonts-liberation2
  qt6-image-formats-plugins
)
# Office suite: only what opening a document headless needs.
clients=(libreoffice-writer-nogui)

missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

mapfile -t base < <(missing "${packages[@]}")
extra=()
[ "${1:-}" = "--with-clients" ] && mapfile -t extra < <(missing "${clients[@]}")
[ ${#base[@]} -eq 0 ] && [ ${#extra[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
[ ${#base[@]} -gt 0 ] && "${sudo_cmd[@]}" apt-get install -y -qq "${base[@]}"
[ ${#extra[@]} -gt 0 ] && "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${extra[@]}"
exit 0
