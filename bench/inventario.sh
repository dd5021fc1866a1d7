#!/usr/bin/env bash
# One adapter inventory with two adapters (needs root: the adapters live in a network
# namespace the benchmark creates). Prints the median of each run and of all runs.
#   bench/inventario.sh [runs] [calls per run]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S bench -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target inventario_bench >/dev/null
build-bench/inventario_bench "${1:-7}" "${2:-200}"
