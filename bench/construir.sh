#!/usr/bin/env bash
# Builds benchmark tools, targets of the main build, in a Release folder of their own.
#   bench/construir.sh TARGET...    (proxy_bench, carga, aguante, inventario_bench)
set -euo pipefail
cd "$(dirname "$0")/.."
# A folder set up from bench/ alone, as benchmarks were once built, is set up again.
if [ -f build-bench/CMakeCache.txt ] &&
   ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" build-bench/CMakeCache.txt; then
  rm -rf build-bench
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDUVANTA_VENTANA=OFF -DDUVANTA_TESTS=OFF >/dev/null
cmake --build build-bench --target "$@" >/dev/null
