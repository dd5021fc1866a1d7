#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the full build (window included),
# the core under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build
# (cross-built, its tests under wine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/dependencias.sh
scripts/capas.sh
# The page tests run on the machine's Node.js (20 or newer) with their npm packages as locked.
command -v node >/dev/null && command -v npm >/dev/null ||
  { echo "probar: the page tests need Node.js 20 or newer with npm" >&2; exit 1; }
(cd tests/pagina && npm ci --no-audit --no-fund)

# With CI set, a test that skips is a failure: CI must run everything.
correr_ctest() {
  local registro
  registro=$(mktemp)
  ctest --output-on-failure -j2 "$@" | tee "$registro"
  if [[ -n "${CI:-}" && "${CI}" != false && "${CI}" != 0 ]] && grep -q '(Skipped)' "$registro"; then
    echo "probar: tests were skipped; CI runs every test" >&2
    return 1
  fi
}

# The /usr prefix: the package stage below packages this build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build
# The `paquete` tests need the package installed: the package stage runs them.
(cd build && correr_ctest -LE paquete)

# The core under the sanitizers: its logic, sockets and network tests. The real browsers and
# whole lab sessions ran against the full build above; under ASan they would only repeat
# the browsers' own minutes.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDUVANTA_SANITIZE=ON -DDUVANTA_VENTANA=OFF
cmake --build build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 correr_ctest -LE 'navegador|lab|paquete')

scripts/probar_windows.sh build-win

# The packages as users get them: the .deb installed, checked and purged here, the Windows
# installer installed and uninstalled under wine.
scripts/probar_paquete.sh build build-win

# Debian 13: the NetworkManager lab tests with this build, the .deb installed and its window,
# in a Debian 13 root (made once with debootstrap, then taken from the cache).
scripts/probar_debian13.sh build

# The proxy's protocol codecs under libFuzzer with ASan/UBSan, 20 s each.
fuzz/correr.sh 20
