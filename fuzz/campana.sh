#!/usr/bin/env bash
# A long fuzz campaign: runs every target (or those named) for at least N runs, one process at
# a time, growing the corpus kept in fuzz/corpus/<target>, then minimises that corpus again.
# Prints per target: runs done, executions per second, corpus files, findings, seconds.
#   fuzz/campana.sh [runs per target, default 10000000] [target ...]
# Exits non-zero when any target found a crash, leak, timeout or excess memory; the inputs
# are left in build-fuzz/campana/<target>-*.
set -euo pipefail
cd "$(dirname "$0")"
runs=${1:-10000000}
shift || true
objetivos=("$@")
[ ${#objetivos[@]} -gt 0 ] ||
  objetivos=(fuzz_apreton fuzz_respuesta_dns fuzz_socks5 fuzz_manifiesto fuzz_ajustes fuzz_puente)

CXX=clang++-16 cmake -S . -B ../build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build ../build-fuzz >/dev/null
trabajo=../build-fuzz/campana
mkdir -p "$trabajo"

resumen=()
fallos=0
for objetivo in "${objetivos[@]}"; do
  vivo="$trabajo/$objetivo"
  rm -rf "$vivo" "$trabajo/$objetivo"-*
  mkdir -p "$vivo" "corpus/$objetivo"
  cp -rn "corpus/$objetivo/." "$vivo/"
  if [ -d "semillas/$objetivo" ]; then cp -n "semillas/$objetivo"/* "$vivo"/; fi
  registro="$trabajo/$objetivo.log"
  echo "fuzz: $objetivo for $runs runs (log: build-fuzz/campana/$objetivo.log)" >&2
  inicio=$(date +%s)
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "../build-fuzz/$objetivo" -runs="$runs" -max_len=1500 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$trabajo/$objetivo-" "$vivo" >"$registro" 2>&1 || true
  segundos=$(($(date +%s) - inicio))
  hechos=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$registro" | tail -n 1 | grep -o '[0-9]*$' || echo 0)

  # The kept corpus: a small set of inputs that covers all the old one, the seeds and the new
  # finds: a greedy set cover of the edges reached, which keeps it to a few hundred files.
  nuevo="$trabajo/$objetivo-minimo"
  mkdir -p "$nuevo"
  semillas=()
  if [ -d "semillas/$objetivo" ]; then semillas=("semillas/$objetivo"); fi
  if "../build-fuzz/$objetivo" -set_cover_merge=1 -use_counters=0 -max_len=1500 -timeout=30 "$nuevo" \
    "corpus/$objetivo" "$vivo" "${semillas[@]}" >"$trabajo/$objetivo-merge.log" 2>&1; then
    rm -rf "corpus/$objetivo"
    mv "$nuevo" "corpus/$objetivo"
  else
    echo "fuzz: $objetivo: minimising the corpus failed (build-fuzz/campana/$objetivo-merge.log)" >&2
    fallos=1
  fi

  hallazgos=$(find "$trabajo" -maxdepth 1 -name "$objetivo-*" -type f \
    \( -name '*-crash-*' -o -name '*-leak-*' -o -name '*-timeout-*' -o -name '*-oom-*' \) | wc -l)
  if [ "$hallazgos" -gt 0 ]; then
    fallos=1
    tail -n 40 "$registro" >&2
  fi
  linea=$(printf '%-20s runs %10s  exec/s %7s  corpus %4s  findings %s  %ss' "$objetivo" "$hechos" \
    "$((hechos / (segundos > 0 ? segundos : 1)))" "$(ls "corpus/$objetivo" | wc -l)" "$hallazgos" "$segundos")
  echo "$linea"
  resumen+=("$linea")
done

echo "fuzz campaign, $runs runs per target:"
printf '%s\n' "${resumen[@]}"
exit "$fallos"
