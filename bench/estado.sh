#!/usr/bin/env bash
# `estado` with a browser open: a headless Chromium with the program's profile, then the
# status command polled as the page does, rounds alternating with and without the scan.
#   bench/estado.sh [rounds] [calls per round]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target estado_bench >/dev/null
tmp=$(mktemp -d)
export XDG_CONFIG_HOME="$tmp/config" HOME="$tmp"
perfil="$XDG_CONFIG_HOME/Duvanta/Perfil Chromium"
mkdir -p "$perfil"
extra=(); [ "$(id -u)" -ne 0 ] || extra=(--no-sandbox)
chromium --headless "${extra[@]}" --user-data-dir="$perfil" about:blank >/dev/null 2>&1 &
navegador=$!
trap 'kill "$navegador" 2>/dev/null || true; wait "$navegador" 2>/dev/null || true; rm -rf "$tmp"' EXIT
sleep 3
echo "processes on this machine: $(ls -d /proc/[0-9]* | wc -l)"
./build/estado_bench "${1:-7}" "${2:-100}"
