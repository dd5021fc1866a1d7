#!/usr/bin/env bash
# One adapter inventory with two adapters (needs root: the adapters live in a network
# namespace the benchmark creates). Prints the median of each run and of all runs.
#   bench/inventario.sh [runs] [calls per run]
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build-bench
g++ -std=c++23 -O2 -Isrc -o build-bench/inventario_bench bench/inventario_bench.cpp \
  src/tarjetas/inventario_linux.cpp src/tarjetas/kernel_linux.cpp src/tarjetas/dns_servicios_linux.cpp \
  src/lib/netlink_linux.cpp src/lib/posix.cpp $(pkg-config --cflags --libs dbus-1) -pthread
build-bench/inventario_bench "${1:-7}" "${2:-200}"
