#!/usr/bin/env bash
# Cross-builds duvanta.exe with MinGW-w64 and runs the Windows tests (under wine).
# Usage: scripts/probar_windows.sh [build directory, default build-win]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
scripts/sodio_windows.sh "$build/deps"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DDUVANTA_DEPS="$PWD/$build/deps"
cmake --build "$build" -j2
(cd "$build" && ctest --output-on-failure)
