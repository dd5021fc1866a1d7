#!/usr/bin/env bash
# One adapter inventory with two adapters (needs root: the adapters live in a network
# namespace the benchmark creates). Prints the median of each run and of all runs.
#   bench/inventario.sh [runs] [calls per run]
set -euo pipefail
cd "$(dirname "$0")/.."
bench/construir.sh inventario_bench
build-bench/inventario_bench "${1:-7}" "${2:-200}"
