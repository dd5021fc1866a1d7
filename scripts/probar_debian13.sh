#!/usr/bin/env bash
# Debian 13 ("trixie"): a root made with debootstrap from the mirror apt uses here, kept in the
# cache, in which the NetworkManager lab tests run with the binaries built here (its
# NetworkManager 1.52 and newer libraries), the built .deb installs with apt and the installed
# program opens its window under Xvfb through WebKitWebDriver. Needs root.
#   scripts/probar_debian13.sh [BUILD, default build]
# DEBIAN13_FILTRO=GTEST_FILTER runs other tests; DEBIAN13_ORDEN='COMMAND' runs a shell command
# in the root instead of the checks; DEBIAN13_ESPEJO=URL takes another mirror.
# The root is made once per package list (${XDG_CACHE_HOME:-~/.cache}/duvanta/debian13-KEY);
# each run works on a copy-on-write layer over it, in a network namespace and a mount
# namespace of its own whose root is the Debian 13 one (the lab's namespaces nest in it, so
# the lab sees only Debian 13's files), with the repository and the build at their own paths.
set -euo pipefail

SUITE=trixie
# What the root holds: the lab's tools, the libraries of the binaries built here, what the
# installed program's window check needs, and Firefox for the session tests.
PAQUETES=(
  network-manager polkitd pkexec dbus systemd iproute2 procps dnsmasq-base tcpdump python3 util-linux
  libayatana-appindicator3-1 libcurl4t64 libdbus-1-3 libgtk-3-0t64 libjavascriptcoregtk-4.1-0 libnm0
  libsodium23 libsoup-3.0-0 libwebkit2gtk-4.1-0
  xvfb xauth webkit2gtk-driver nodejs libgl1-mesa-dri
  firefox-esr
)
# Bumped when the way the root is made changes (the package list is in the key already).
RECETA=1
FILTRO=${DEBIAN13_FILTRO:-'*Nm*:*NetworkManager*'}
BINARIOS=(duvanta_red duvanta_navegador duvanta_lab)
RUTA=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

paso() { echo "== probar_debian13: $*"; }
falla() { echo "probar_debian13: FAILED: $*" >&2; exit 1; }
en_ci() { [[ -n "${CI:-}" && "${CI}" != false && "${CI}" != 0 ]]; }

# The Debian mirror of this machine's apt sources (one-line and deb822 files).
espejo() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      /^[[:space:]]*#/ { next }
      $1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }
      tolower($1) == "types:" { deb = / deb( |$)/ }
      tolower($1) == "uris:" && deb { for (i = 2; i <= NF; i++) print $i }
      /^[[:space:]]*$/ { deb = 0 }
    ' "$f"
  done | grep -E '/debian/?$' | head -n1
}

# Mounts a root's /dev, /proc, /sys and an empty /run (inside a mount namespace of its own).
montar_sistema() {
  local r=$1
  mount --rbind /dev "$r/dev"
  mount -t proc proc "$r/proc"
  mount -t sysfs sysfs "$r/sys"
  mount -t tmpfs -o mode=755 tmpfs "$r/run"
}

# Runs in a mount namespace of its own: debootstrap, then the packages downloaded with the
# network and installed without any (no service started by a package reaches an adapter).
construir() {
  local r=$1 espejo=$2
  debootstrap --variant=minbase --components=main "$SUITE" "$r" "$espejo" >"$r.debootstrap.log" ||
    { tail -n 30 "$r.debootstrap.log" >&2; return 1; }
  printf '#!/bin/sh\nexit 101\n' >"$r/usr/sbin/policy-rc.d"
  chmod 755 "$r/usr/sbin/policy-rc.d"
  montar_sistema "$r"
  chroot "$r" env -i PATH=$RUTA DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --download-only --no-install-recommends "${PAQUETES[@]}"
  unshare --net chroot "$r" env -i PATH=$RUTA DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${PAQUETES[@]}" >/dev/null
  chroot "$r" apt-get clean
}

# Runs in a mount and network namespace of its own: the overlay over the cached root becomes
# the namespace's root, then this script goes on there (dentro_de_raiz).
entrar() {
  local base=$1 uso=$2 repo=$3 build=$4 deb=$5 version_nm=$6
  local r=$uso/raiz
  ip link set lo up
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$uso/capa,workdir=$uso/trabajo" "$r"
  montar_sistema "$r"
  mount -t tmpfs -o mode=1777 tmpfs "$r/tmp"
  for d in "$repo" "$build"; do
    mkdir -p "$r$d"
    mount --bind "$d" "$r$d"
  done
  mkdir -p "$r/.viejo"
  cd "$r"
  pivot_root . .viejo
  exec /usr/bin/env -i PATH=$RUTA HOME=/root LANG=C.UTF-8 TERM=dumb CI="${CI:-}" \
    DEBIAN13_FILTRO="$FILTRO" DEBIAN13_ORDEN="${DEBIAN13_ORDEN:-}" /bin/bash "$repo/scripts/probar_debian13.sh" --en-raiz "$repo" "$build" "$deb" "$version_nm"
}

# Ends what the stage left running: whatever a lab left in its namespaces, and every other
# process of the stage's own network namespace.
barrer() {
  local ns p red
  for ns in /run/netns/*; do
    [ -e "$ns" ] || continue
    ip netns pids "${ns##*/}" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
  done
  red=$(readlink /proc/$$/ns/net)
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" != $$ ] && [ "$(readlink "/proc/$p/ns/net" 2>/dev/null)" = "$red" ] && kill -9 "$p" 2>/dev/null
  done
  return 0
}

dentro_de_raiz() {
  local repo=$1 build=$2 deb=$3 version_nm=$4
  umount -l /.viejo
  rmdir /.viejo
  trap barrer EXIT
  grep -q "^VERSION_CODENAME=$SUITE$" /etc/os-release || falla "the root is not Debian 13"
  paso "$(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
  paso "NetworkManager: this machine $version_nm, Debian 13 root $(NetworkManager --version)"
  if [ -n "${DEBIAN13_ORDEN:-}" ]; then bash -c "$DEBIAN13_ORDEN"; return; fi

  local b faltan=""
  for b in "${BINARIOS[@]}"; do
    [ -x "$build/tests/$b" ] || falla "not built: $build/tests/$b"
    faltan+=$(ldd "$build/tests/$b" | grep 'not found' || true)
  done
  [ -z "$faltan" ] || falla "libraries missing in the root (add their packages to PAQUETES):"$'\n'"$faltan"

  local registro=$build/debian13
  mkdir -p "$registro"
  # Every check runs; the stage fails at the end with all that failed.
  fallos=()
  probar_lab "$build" "$registro"
  probar_instalado "$repo" "$deb" "$registro"
  ((${#fallos[@]} == 0)) || falla "in Debian 13: ${fallos[*]} (logs in $registro)"
  paso "done: the lab tests, the package and its window, in Debian 13"
}

probar_lab() {
  local build=$1 registro=$2 b n codigo corridos=0
  paso "NetworkManager lab tests ($FILTRO)"
  for b in "${BINARIOS[@]}"; do
    n=$("$build/tests/$b" --gtest_list_tests --gtest_filter="$FILTRO" | grep -c '^  ' || true)
    ((n)) || { paso "$b: no test matches"; continue; }
    paso "$b: $n tests"
    codigo=0
    # As CTest runs them: from the tests' build folder, at most 300 s a test.
    (cd "$build/tests" && timeout $((300 * n)) "./$b" --gtest_filter="$FILTRO" --gtest_color=no) 2>&1 |
      tee "$registro/$b.log" || codigo=$?
    ((codigo == 0)) || fallos+=("$b's lab tests")
    if grep -q '^\[  SKIPPED \]' "$registro/$b.log" && en_ci; then fallos+=("$b skipped tests"); fi
    corridos=$((corridos + n))
  done
  ((corridos)) || fallos+=("no test matches $FILTRO")
}

probar_instalado() {
  local repo=$1 deb=$2 registro=$3 version dice
  paso "install the package with apt"
  version=$(sed -n 's/^project(duvanta VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
  # No way out: a dependency the root lacks fails here instead of being downloaded.
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null; then
    fallos+=("apt could not install the package")
    return
  fi
  dice=$(/usr/bin/duvanta --version) || true
  paso "duvanta --version: $dice"
  [ "$dice" = "Duvanta $version" ] || fallos+=("--version said '$dice'")

  paso "the installed program's window under Xvfb through WebKitWebDriver"
  DUVANTA_EXE=/usr/bin/duvanta DUVANTA_VERSION=$version DUVANTA_CAPTURA=$registro/ventana.png \
    "$repo/tests/pagina/correr.sh" ../paquete/instalado.test.mjs || fallos+=("the installed program's window")
}

principal() {
  cd "$(dirname "$0")/.."
  local repo=$PWD build
  build=$(cd "${1:-build}" && pwd)
  if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
    local motivo="needs root and debootstrap (scripts/dependencias.sh installs it)"
    en_ci && falla "$motivo"
    echo "probar_debian13: SKIPPED: $motivo" >&2
    exit 0
  fi
  [ -d "$repo/tests/pagina/node_modules/playwright-core" ] || falla "run 'npm ci' in tests/pagina first (scripts/probar.sh does)"
  local inicio=$SECONDS espejo clave cache
  espejo=${DEBIAN13_ESPEJO:-$(espejo)}
  [ -n "$espejo" ] || falla "no Debian mirror in /etc/apt/sources.list*"
  clave=$(printf '%s\n' "$RECETA" "$SUITE" "$espejo" "${PAQUETES[@]}" | sha256sum | cut -c1-16)
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/duvanta
  mkdir -p "$cache"

  if [ ! -e "$cache/debian13-$clave/listo" ]; then
    paso "making the Debian 13 root from $espejo (once per package list)"
    local nueva=$cache/debian13-$clave.nueva.$$
    rm -rf "$nueva"
    mkdir -p "$nueva"
    unshare --mount --propagation private bash "$repo/scripts/probar_debian13.sh" --construir "$nueva/raiz" "$espejo" ||
      { rm -rf "$nueva"; falla "could not make the Debian 13 root"; }
    touch "$nueva/listo"
    # Roots of other package lists go; a run that made this one at the same time keeps its own.
    find "$cache" -maxdepth 1 -name 'debian13-*' ! -name "debian13-$clave*" ! -name 'debian13-uso*' \
      -exec rm -rf {} +
    [ -e "$cache/debian13-$clave/listo" ] || rm -rf "$cache/debian13-$clave"
    mv -T "$nueva" "$cache/debian13-$clave" 2>/dev/null || rm -rf "$nueva"
    paso "root made in $((SECONDS - inicio)) s"
  else
    paso "Debian 13 root from the cache: $cache/debian13-$clave"
  fi

  paso "build the package"
  local paquetes=$build/debian13/paquete
  rm -rf "$paquetes"
  scripts/empaquetar.sh --linux "$build" --windows "" "$paquetes" >/dev/null
  local deb
  deb=$(ls "$paquetes"/duvanta_*.deb)

  uso=$(mktemp -d "$cache/debian13-uso.XXXXXX")
  trap 'rm -rf "$uso"' EXIT
  mkdir "$uso"/{capa,trabajo,raiz}
  local version_nm="(none)"
  command -v NetworkManager >/dev/null && version_nm=$(NetworkManager --version)
  unshare --mount --net --propagation private bash "$repo/scripts/probar_debian13.sh" --entrar \
    "$cache/debian13-$clave/raiz" "$uso" "$repo" "$build" "$deb" "$version_nm"
  paso "stage time $((SECONDS - inicio)) s"
}

case ${1:-} in
  --construir) shift; construir "$@" ;;
  --entrar) shift; entrar "$@" ;;
  --en-raiz) shift; dentro_de_raiz "$@" ;;
  *) principal "$@" ;;
esac
