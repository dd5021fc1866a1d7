#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the full build (window included),
# the core under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build
# (cross-built, its tests under wine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/dependencias.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
(cd build && ctest --output-on-failure -j2)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUVANTA_SANITIZE=ON -DDUVANTA_VENTANA=OFF
cmake --build build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)

scripts/probar_windows.sh build-win

# The proxy's protocol codecs under libFuzzer with ASan/UBSan, 20 s each.
fuzz/correr.sh 20
