#!/usr/bin/env bash
# Cross-builds libsodium for Windows (x86_64-w64-mingw32, static) from Debian's source package
# into <prefix>/libsodium (default build-win/deps). A prefix that already holds this version
# is left as it is; a finished build is also kept in the user's cache folder, so a fresh
# checkout on the same machine copies it instead of building it again.
set -euo pipefail
cd "$(dirname "$0")/.."
prefijo=$(realpath -m "${1:-build-win/deps}")
host=x86_64-w64-mingw32
# The source version behind the installed Linux package (Source carries it when it differs).
version=$(apt-cache show --no-all-versions libsodium-dev 2>/dev/null |
  awk '/^Version:/ {v=$2} /^Source: .*\(/ {gsub(/[()]/, "", $3); s=$3} END {print s ? s : v}')
[ -n "$version" ] || { echo "libsodium: no version found in apt" >&2; exit 1; }
destino="$prefijo/libsodium"
marca="$destino/.version"
if [ -f "$marca" ] && [ "$(cat "$marca")" = "$version" ]; then exit 0; fi
cache="${XDG_CACHE_HOME:-$HOME/.cache}/duvanta/libsodium-$version-$host.tar"
if [ -f "$cache" ]; then
  rm -rf "$destino" && mkdir -p "$destino"
  tar -xf "$cache" -C "$destino" && exit 0
fi

sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
# apt-get source needs a deb-src entry; a fresh Debian has only binary ones.
if ! apt-get source --print-uris "libsodium=$version" >/dev/null 2>&1; then
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in */duvanta-fuentes-*) continue ;; esac
    grep -q '^Types:.*deb-src' "$f" && continue
    sed -n '/^Types:/s/.*/Types: deb-src/;p' "$f" | $sudo tee "/etc/apt/sources.list.d/duvanta-fuentes-$(basename "$f")" >/dev/null
  done
  if [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/duvanta-fuentes.list >/dev/null
  fi
  $sudo apt-get update -qq
fi

trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT
(cd "$trabajo" && apt-get source -qq "libsodium=$version" >/dev/null 2>&1)
fuente=$(find "$trabajo" -maxdepth 1 -mindepth 1 -type d -name 'libsodium-*' | head -1)
[ -n "$fuente" ] || { echo "libsodium: apt-get source gave no source tree" >&2; exit 1; }
rm -rf "$destino"
(
  cd "$fuente"
  autoreconf -fi >/dev/null 2>&1
  ./configure -q --host="$host" --prefix="$destino" --enable-static --disable-shared \
    --disable-dependency-tracking CFLAGS="-O2" >/dev/null
  make -s -j2 >/dev/null
  make -s install >/dev/null
)
echo "$version" >"$marca"
mkdir -p "$(dirname "$cache")"
tar -cf "$cache.$$" -C "$destino" . && mv "$cache.$$" "$cache"
