#!/usr/bin/env bash
# Installs what is missing, builds and starts Duvanta.
#   scripts/iniciar.sh [--lab] [program arguments]
# With fewer than two network adapters (or with --lab) and the right to create network
# namespaces, Duvanta starts inside the network lab: two simulated adapters and the lab's
# own internet (tests/lab/lab.sh). Without a display it starts under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

en_lab=false
argumentos=()
for a in "$@"; do
  if [ "$a" = "--lab" ]; then en_lab=true; else argumentos+=("$a"); fi
done

scripts/dependencias.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target duvanta

tarjetas=0
for d in /sys/class/net/*; do [ -e "$d/device" ] && tarjetas=$((tarjetas + 1)); done
[ "$tarjetas" -ge 2 ] || en_lab=true

prefijo=()
if $en_lab; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  if $sudo ip netns list >/dev/null 2>&1; then
    id_lab="app$$"
    $sudo tests/lab/lab.sh arriba "$id_lab" >/dev/null
    trap '$sudo tests/lab/lab.sh abajo "$id_lab"' EXIT
    # The lab's stand-in for the network service gives a link that comes up its default
    # route, as NetworkManager would: a second Iniciar after Parar works.
    $sudo tests/lab/lab.sh servicio "$id_lab"
    echo "Starting Duvanta inside the network lab (adapters 'principal' and 'segunda', the lab's internet)." >&2
    prefijo=($sudo ip netns exec "dvl-$id_lab-pc")
    if [ "$(id -u)" -ne 0 ]; then
      prefijo+=(sudo -n -u "$(id -un)"
        --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR,DBUS_SESSION_BUS_ADDRESS,HOME)
    fi
    prefijo+=(env DUVANTA_TARJETAS_VIRTUALES=1)
  else
    echo "Fewer than two adapters and no right to create network namespaces: starting as it is." >&2
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting under Xvfb." >&2
  prefijo+=(xvfb-run -a dbus-run-session --)
fi
# Not exec: the lab is removed when Duvanta ends.
"${prefijo[@]}" ./build/duvanta "${argumentos[@]}"
