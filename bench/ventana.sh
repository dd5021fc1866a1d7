#!/usr/bin/env bash
# Window benchmark: launch to visible window, launch to first painted page, and the time a
# second start takes to hand over and exit. Runs the built program under its own Xvfb and
# session bus; prints each run and the medians.
#   bench/ventana.sh [build/duvanta] [runs]
set -euo pipefail
if [ -z "${DUVANTA_BENCH_DENTRO:-}" ]; then
  export DUVANTA_BENCH_DENTRO=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
fi
exe=$(realpath "${1:-build/duvanta}")
runs=${2:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/datos XDG_CACHE_HOME=$tmp/cache

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
mediana() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

: >"$tmp/ventana"; : >"$tmp/pintura"; : >"$tmp/segunda"
for i in $(seq "$runs"); do
  t0=$(date +%s%N)
  "$exe" >/dev/null 2>&1 &
  pid=$!
  until id=$(xdotool search --onlyvisible --name '^Duvanta$' 2>/dev/null | head -1) && [ -n "$id" ]; do sleep 0.01; done
  v=$(ms "$t0")
  # Painted: the window holds more than a handful of colours (resolution: one capture).
  until import -window "$id" "$tmp/c.png" 2>/dev/null && [ "$(identify -format %k "$tmp/c.png")" -gt 50 ]; do :; done
  p=$(ms "$t0")
  t1=$(date +%s%N)
  "$exe" >/dev/null 2>&1
  s=$(ms "$t1")
  echo "run $i: window ${v} ms, painted ${p} ms, second start ${s} ms"
  echo "$v" >>"$tmp/ventana"; echo "$p" >>"$tmp/pintura"; echo "$s" >>"$tmp/segunda"
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
echo "median: window $(mediana <"$tmp/ventana") ms, painted $(mediana <"$tmp/pintura") ms," \
  "second start $(mediana <"$tmp/segunda") ms"
