#!/usr/bin/env bash
# The connection test's proxy and direct speeds in the network lab (root), round after round:
#   bench/velocidad.sh [rounds] [rate]
# With a rate ("200mbit") the lab's internet sends to the second adapter no faster than that.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velocidad_bench >/dev/null
./build/velocidad_bench "${1:-7}" "${2:-}"
