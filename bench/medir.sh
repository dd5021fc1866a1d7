#!/usr/bin/env bash
# Proxy benchmark on loopback, side by side in one run: direct, our proxy, microsocks, dante.
# Every measure is repeated REPETICIONES times (default 5) with the contenders interleaved
# (direct, ours, microsocks, dante, direct, ours, ...); the table shows the median and the
# min-max spread. Measures: one stream up and down (MiB/s, ratio to direct), CPU seconds per
# GiB relayed (up and down together), sequential connection set-up (median µs, µs added
# over direct, connections per second) and RSS per idle tunnel with TUNELES (2000) open.
#   bench/medir.sh            (installs microsocks and dante-server when missing)
#   PROXY_ANTERIOR=path/to/proxy_bench bench/medir.sh   adds another build of our proxy
#                                                       ("anterior") to compare before/after
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)

necesarios=()
command -v microsocks >/dev/null || necesarios+=(microsocks)
command -v danted >/dev/null || necesarios+=(dante-server)
if ((${#necesarios[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${necesarios[@]}" >/dev/null
fi

bench/construir.sh proxy_bench carga aguante
carga="$raiz/build-bench/carga"
tmp=$(mktemp -d)
pids_lanzados=()
terminar() {
  for p in "${pids_lanzados[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap terminar EXIT

REPETICIONES=${REPETICIONES:-5}
MIB_CAUDAL=${MIB_CAUDAL:-1024}
# Each proxied connection leaves two local ports in TIME-WAIT for a minute: 2000 per contender
# and round ran this machine out of ephemeral ports by the second round.
CONEXIONES=${CONEXIONES:-500}
TUNELES=${TUNELES:-2000}

# Processes of one server: the process itself and everything in its session.
procesos() { ps -e -o pid=,sid= | awk -v s="$1" '$2 == s {print $1}'; }
rss_kib() { local t=0 p; for p in $(procesos "$1"); do t=$((t + $(awk '/VmRSS/ {print $2}' /proc/$p/status 2>/dev/null || echo 0))); done; echo $t; }
cpu_ticks() { local t=0 p; for p in $(procesos "$1"); do t=$((t + $(awk '{print $14 + $15}' /proc/$p/stat 2>/dev/null || echo 0))); done; echo $t; }
# "median (min-max)" of the numbers on standard input.
resumen() { sort -g | awk '{a[NR]=$1} END {if (!NR) {print "-"; exit} printf "%s (%s-%s)", a[int((NR + 1) / 2)], a[1], a[NR]}'; }
mediana() { sort -g | awk '{a[NR]=$1} END {print NR ? a[int((NR + 1) / 2)] : 0}'; }
hz=$(getconf CLK_TCK)

# A build of our proxy: prints its port, serves until its input ends.
lanzar_nuestro() {
  local binario=$1 nombre=$2
  mkfifo "$tmp/entrada_$nombre"
  setsid "$binario" 127.0.0.1 <"$tmp/entrada_$nombre" >"$tmp/puerto_$nombre" &
  pids_lanzados+=($!)
  eval "exec {mantener_$nombre}>\"$tmp/entrada_$nombre\""
  for _ in $(seq 100); do [ -s "$tmp/puerto_$nombre" ] && break; sleep 0.05; done
  puerto[$nombre]=$(cat "$tmp/puerto_$nombre")
  sesion[$nombre]=$!
}

declare -A puerto sesion
puerto[directo]=0
contendientes=(directo duvanta)
lanzar_nuestro "$raiz/build-bench/proxy_bench" duvanta
if [ -n "${PROXY_ANTERIOR:-}" ]; then
  lanzar_nuestro "$PROXY_ANTERIOR" anterior
  contendientes+=(anterior)
fi

puerto[microsocks]=$((20000 + RANDOM % 20000))
setsid microsocks -i 127.0.0.1 -p "${puerto[microsocks]}" -b 127.0.0.1 >/dev/null 2>&1 &
sesion[microsocks]=$!; pids_lanzados+=($!)

puerto[dante]=$((puerto[microsocks] + 1))
cat >"$tmp/danted.conf" <<FIN
logoutput: /dev/null
internal: 127.0.0.1 port = ${puerto[dante]}
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
FIN
setsid danted -f "$tmp/danted.conf" -p "$tmp/danted.pid" >/dev/null 2>&1 &
sesion[dante]=$!; pids_lanzados+=($!)
contendientes+=(microsocks dante)
sleep 1

# Runs the load generator with its arguments after the first; prints its output and leaves
# its CPU seconds (user + system, client and server together) in the file named first.
con_cpu() {
  local archivo=$1 TIMEFORMAT='%U %S'
  shift
  { time "$carga" "$@"; } 2>"$archivo.t"
  head -n -1 "$archivo.t" >&2
  tail -1 "$archivo.t" | awk '{print $1 + $2}' >"$archivo"
}

# One file of samples per contender and measure.
anotar() { echo "$3" >>"$tmp/m_$1_$2"; }
muestras() { cat "$tmp/m_$1_$2" 2>/dev/null || true; }

for ((r = 1; r <= REPETICIONES; r++)); do
  echo "round $r/$REPETICIONES" >&2
  for c in "${contendientes[@]}"; do
    p=${puerto[$c]}
    mib=$MIB_CAUDAL
    [ "$c" = microsocks ] && mib=$((MIB_CAUDAL / 4))  # an order of magnitude slower
    c0=0; c1=0
    [ "$c" = directo ] || c0=$(cpu_ticks "${sesion[$c]}")
    anotar "$c" subida "$(con_cpu "$tmp/cpu_subida" caudal "$p" "$mib")"
    anotar "$c" bajada "$(con_cpu "$tmp/cpu_bajada" bajada "$p" "$mib")"
    [ "$c" = directo ] || c1=$(cpu_ticks "${sesion[$c]}")
    # CPU seconds per GiB: the proxy's, and the whole path's (the load generator's added).
    read -r cpu camino < <(awk -v d=$((c1 - c0)) -v hz="$hz" -v mib=$((mib * 2)) \
      -v a="$(cat "$tmp/cpu_subida")" -v b="$(cat "$tmp/cpu_bajada")" \
      'BEGIN {gib = mib / 1024; printf "%.3f %.3f\n", d / hz / gib, (d / hz + a + b) / gib}')
    [ "$c" = directo ] || anotar "$c" cpu "$cpu"
    anotar "$c" camino "$camino"
    read -r us tasa < <("$carga" montaje "$p" "$CONEXIONES")
    anotar "$c" montaje "$us"
    anotar "$c" tasa "$tasa"
  done
  # Added set-up of this round, against this round's direct connection.
  directo_us=$(tail -1 "$tmp/m_directo_montaje")
  for c in "${contendientes[@]}"; do
    [ "$c" = directo ] || anotar "$c" extra $(($(tail -1 "$tmp/m_${c}_montaje") - directo_us))
  done
  for c in "${contendientes[@]}"; do
    [ "$c" = directo ] && continue
    antes=$(rss_kib "${sesion[$c]}")
    coproc TUNELES_ABIERTOS { "$carga" abiertos "${puerto[$c]}" "$TUNELES"; }
    read -r _ <&"${TUNELES_ABIERTOS[0]}"
    despues=$(rss_kib "${sesion[$c]}")
    anotar "$c" rss "$(awk -v a="$antes" -v d="$despues" -v n="$TUNELES" 'BEGIN {printf "%.1f", (d - a) / n}')"
    exec {TUNELES_ABIERTOS[1]}>&-
    wait "$TUNELES_ABIERTOS_PID" 2>/dev/null || true
    sleep 3  # tunnels closed and the relay's loop gone before the next contender
  done
done

echo "median (min-max) of $REPETICIONES interleaved rounds; ratios against direct, same round medians"
printf '%-11s %-24s %-24s %-11s %-11s %-20s %-18s %-18s %-18s\n' "" "up MiB/s" "down MiB/s" "up ratio" "down ratio" \
  "CPU s/GiB" "set-up µs" "+µs" "conn/s"
for c in "${contendientes[@]}"; do
  subida=$(muestras "$c" subida | resumen)
  bajada=$(muestras "$c" bajada | resumen)
  ru=$(awk -v a="$(muestras "$c" subida | mediana)" -v b="$(muestras directo subida | mediana)" 'BEGIN {printf "%.2f", a / b}')
  rd=$(awk -v a="$(muestras "$c" bajada | mediana)" -v b="$(muestras directo bajada | mediana)" 'BEGIN {printf "%.2f", a / b}')
  printf '%-11s %-24s %-24s %-11s %-11s %-20s %-18s %-18s %-18s\n' "$c" "$subida" "$bajada" "$ru" "$rd" \
    "$(muestras "$c" cpu | resumen)" "$(muestras "$c" montaje | resumen)" "$(muestras "$c" extra | resumen)" \
    "$(muestras "$c" tasa | resumen)"
done
echo
# The whole path's CPU: client and server (the load generator) plus the proxy. On a machine
# with few cores every party competes for them, so the bound is the throughput ratio reachable
# when both runs are held by CPU alone: direct path CPU / this path CPU.
echo "whole path CPU s/GiB (client + server + proxy) and the CPU-bound throughput ratio, $(nproc) cores:"
directo_camino=$(muestras directo camino | mediana)
for c in "${contendientes[@]}"; do
  camino=$(muestras "$c" camino | mediana)
  printf '  %-11s %-24s bound %s\n' "$c" "$(muestras "$c" camino | resumen)" \
    "$(awk -v a="$directo_camino" -v b="$camino" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
done
echo
echo "RSS per idle tunnel with $TUNELES open, KiB:"
for c in "${contendientes[@]}"; do
  [ "$c" = directo ] || printf '  %-11s %s\n' "$c" "$(muestras "$c" rss | resumen)"
done
