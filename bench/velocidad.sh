#!/usr/bin/env bash
# The connection test's proxy and direct speeds in the network lab (root), round after round:
#   bench/velocidad.sh [rounds] [rate|sin]
# The second adapter's line runs at the lab's rate, at the one given ("200mbit"), or with
# "sin" unlimited (then the figures measure this machine's memory copies, not the line).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velocidad_bench >/dev/null
./build/velocidad_bench "${1:-7}" "${2:-}"
