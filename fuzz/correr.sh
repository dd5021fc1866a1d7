#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while under ASan/UBSan.
# fuzz/campana.sh runs them far longer and keeps their corpus in fuzz/corpus.
#   fuzz/correr.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")"
segundos=${1:-20}
CXX=clang++-16 cmake -S . -B ../build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build ../build-fuzz
for objetivo in fuzz_apreton fuzz_respuesta_dns fuzz_socks5 fuzz_manifiesto fuzz_ajustes fuzz_puente; do
  corpus="../build-fuzz/corpus-$objetivo"
  mkdir -p "$corpus"
  if [ -d "semillas/$objetivo" ]; then cp -n "semillas/$objetivo"/* "$corpus"/; fi
  # The campaign's kept corpus seeds the run too; new finds go to the build folder only.
  guardado=()
  if [ -d "corpus/$objetivo" ]; then guardado=("corpus/$objetivo"); fi
  echo "fuzz: $objetivo for ${segundos}s"
  registro="../build-fuzz/$objetivo.log"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "../build-fuzz/$objetivo" -max_total_time="$segundos" -max_len=1500 -print_final_stats=1 \
    -artifact_prefix="../build-fuzz/$objetivo-" "$corpus" "${guardado[@]}" >"$registro" 2>&1; then
    tail -n 60 "$registro" >&2
    echo "fuzz: $objetivo failed (log: build-fuzz/$objetivo.log)" >&2
    exit 1
  fi
  grep -E "stat::number_of_executed_units" "$registro" || true
done
