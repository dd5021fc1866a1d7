#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need (only what is missing).
set -euo pipefail
paquetes=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  clang-16 libclang-rt-16-dev  # fuzz targets: std::expected under clang
  nlohmann-json3-dev libsodium-dev libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb xauth xdotool x11-utils imagemagick dbus dbus-x11
  iproute2 dnsmasq-base tcpdump procps
  libdbus-1-dev               # name servers from systemd-resolved and NetworkManager
  libnm-dev                   # adapters NetworkManager manages: metrics, rules, on and off
  libcurl4-openssl-dev openssl  # update downloads over HTTPS; the update tests make their own CA
  libgl1-mesa-dri libx11-dev  # window tests: software GL for WebKit under Xvfb; closing it over X
  python3  # network lab: the lab's web server (tests/lab/web.py)
  network-manager polkitd systemd  # network lab: a real NetworkManager and polkit on a bus of the lab's own
  firefox-esr chromium        # real browsers for the launch and close tests (headless)
  # Windows cross-build and its tests: MinGW-w64, libsodium from source, wine to run them
  g++-mingw-w64-x86-64-posix dpkg-dev autoconf automake libtool wine wine64
  webkit2gtk-driver           # page tests: WebKitWebDriver drives the real program
  nsis lintian appstream desktop-file-utils  # packages: the Windows installer, the .deb's checks
  debootstrap                 # the Debian 13 stage: its root (scripts/probar_debian13.sh)
)
faltan=()
for p in "${paquetes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || faltan+=("$p")
done
if ((${#faltan[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  # The tests start NetworkManager and polkitd in namespaces of their own; installing them must
  # not start the machine's own (a NetworkManager would take over this machine's adapters).
  bloqueo=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    bloqueo=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$bloqueo" >/dev/null
    $sudo chmod 755 "$bloqueo"
    trap '$sudo rm -f "$bloqueo"' EXIT
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${faltan[@]}"
fi
