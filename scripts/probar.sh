#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the full build (window included)
# and the core under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/dependencias.sh
# The page tests run on the machine's Node.js (20 or newer) with their npm packages as locked.
command -v node >/dev/null && command -v npm >/dev/null ||
  { echo "probar: the page tests need Node.js 20 or newer with npm" >&2; exit 1; }
(cd tests/pagina && npm ci --no-audit --no-fund)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
(cd build && ctest --output-on-failure -j2)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUVANTA_SANITIZE=ON -DDUVANTA_VENTANA=OFF
cmake --build build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2)

# The proxy's protocol codecs under libFuzzer with ASan/UBSan, 20 s each.
fuzz/correr.sh 20
