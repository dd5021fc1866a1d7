#!/usr/bin/env bash
# Proxy benchmark on loopback, side by side in one run: direct, our proxy, microsocks, dante.
# Single-stream throughput, connection set-up, RSS idle and per open tunnel, CPU per GiB.
#   bench/medir.sh            (installs microsocks and dante-server when missing)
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

cmake -S bench -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench >/dev/null
carga="$raiz/build-bench/carga"
tmp=$(mktemp -d)
pids_lanzados=()
terminar() {
  for p in "${pids_lanzados[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap terminar EXIT

MIB_CAUDAL=${MIB_CAUDAL:-2048}
CONEXIONES=${CONEXIONES:-2000}
TUNELES=${TUNELES:-300}

# Processes of one server: the process itself and everything in its session.
procesos() { ps -e -o pid=,sid= | awk -v s="$1" '$2 == s {print $1}'; }
rss_kib() { local t=0 p; for p in $(procesos "$1"); do t=$((t + $(awk '/VmRSS/ {print $2}' /proc/$p/status 2>/dev/null || echo 0))); done; echo $t; }
cpu_ticks() { local t=0 p; for p in $(procesos "$1"); do t=$((t + $(awk '{print $14 + $15}' /proc/$p/stat 2>/dev/null || echo 0))); done; echo $t; }
mediana() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
hz=$(getconf CLK_TCK)

# Our proxy: prints its port, serves until its input ends.
mkfifo "$tmp/entrada"
setsid "$raiz/build-bench/proxy_bench" 127.0.0.1 <"$tmp/entrada" >"$tmp/puerto" &
pid_nuestro=$!; pids_lanzados+=($pid_nuestro)
exec {mantener}>"$tmp/entrada"
for _ in $(seq 100); do [ -s "$tmp/puerto" ] && break; sleep 0.05; done
puerto_nuestro=$(cat "$tmp/puerto")

puerto_micro=$((20000 + RANDOM % 20000))
setsid microsocks -i 127.0.0.1 -p "$puerto_micro" -b 127.0.0.1 >/dev/null 2>&1 &
pid_micro=$!; pids_lanzados+=($pid_micro)

puerto_dante=$((puerto_micro + 1))
cat >"$tmp/danted.conf" <<FIN
logoutput: /dev/null
internal: 127.0.0.1 port = $puerto_dante
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
FIN
setsid danted -f "$tmp/danted.conf" -p "$tmp/danted.pid" >/dev/null 2>&1 &
pid_dante=$!; pids_lanzados+=($pid_dante)
sleep 1

declare -A nombre=([0]=directo [$puerto_nuestro]=duvanta [$puerto_micro]=microsocks [$puerto_dante]=dante)
declare -A sesion=([$puerto_nuestro]=$pid_nuestro [$puerto_micro]=$pid_micro [$puerto_dante]=$pid_dante)
declare -A rss_idle caudal cpu montaje tasa rss_tunel

for p in "$puerto_nuestro" "$puerto_micro" "$puerto_dante"; do rss_idle[$p]=$(rss_kib "${sesion[$p]}"); done

for p in 0 "$puerto_nuestro" "$puerto_micro" "$puerto_dante"; do
  mib=$MIB_CAUDAL
  [ "$p" = "$puerto_micro" ] && mib=$((MIB_CAUDAL / 4))
  [ "$p" != 0 ] && c0=$(cpu_ticks "${sesion[$p]}")
  caudal[$p]=$(for _ in 1 2 3; do "$carga" caudal "$p" "$mib"; done | mediana)
  if [ "$p" != 0 ]; then
    c1=$(cpu_ticks "${sesion[$p]}")
    cpu[$p]=$(awk -v d=$((c1 - c0)) -v hz="$hz" -v mib=$((mib * 3)) 'BEGIN {printf "%.2f", d / hz / (mib / 1024)}')
  fi
  read -r montaje[$p] tasa[$p] < <("$carga" montaje "$p" "$CONEXIONES")
done

for p in "$puerto_nuestro" "$puerto_micro" "$puerto_dante"; do
  antes=$(rss_kib "${sesion[$p]}")
  coproc TUNELES_ABIERTOS { "$carga" abiertos "$p" "$TUNELES"; }
  read -r _ <&"${TUNELES_ABIERTOS[0]}"
  despues=$(rss_kib "${sesion[$p]}")
  rss_tunel[$p]=$(awk -v a="$antes" -v d="$despues" -v n="$TUNELES" 'BEGIN {printf "%.1f", (d - a) / n}')
  exec {TUNELES_ABIERTOS[1]}>&-
  wait "$TUNELES_ABIERTOS_PID" 2>/dev/null || true
done

printf '%-11s %10s %8s %10s %12s %10s %10s %12s\n' "" "MiB/s" "ratio" "CPU s/GiB" "set-up µs" "+µs" "conn/s" "KiB/tunnel"
for p in 0 "$puerto_nuestro" "$puerto_micro" "$puerto_dante"; do
  ratio=$(awk -v a="${caudal[$p]}" -v b="${caudal[0]}" 'BEGIN {printf "%.2f", a / b}')
  extra=$((montaje[$p] - montaje[0]))
  printf '%-11s %10s %8s %10s %12s %10s %10s %12s\n' "${nombre[$p]}" "${caudal[$p]}" "$ratio" "${cpu[$p]:--}" \
    "${montaje[$p]}" "$extra" "${tasa[$p]}" "${rss_tunel[$p]:--}"
done
echo
for p in "$puerto_nuestro" "$puerto_micro" "$puerto_dante"; do
  echo "idle RSS ${nombre[$p]}: ${rss_idle[$p]} KiB"
done
exec {mantener}>&-
