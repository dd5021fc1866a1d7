#!/usr/bin/env bash
# Builds what a user installs into one folder: the Debian package, the portable Windows
# program and the Windows installer.
#   scripts/empaquetar.sh [--linux BUILD] [--windows BUILD] [FOLDER]
# BUILD defaults: build-paquete and build-win; FOLDER: paquetes. The Linux build is
# configured for the /usr prefix, where the package installs the program. An empty Windows
# BUILD (--windows "") makes the Debian package alone.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=build-paquete
windows=build-win
salida=paquetes
while (($#)); do
  case $1 in
    --linux) linux=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    *) salida=$1; shift ;;
  esac
done
scripts/dependencias.sh
version=$(sed -n 's/^project(duvanta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$salida"
salida=$(cd "$salida" && pwd)

# Linux: the program, its data and the .deb.
nuevo=()
[ -f "$linux/CMakeCache.txt" ] || nuevo=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DDUVANTA_TESTS=OFF)
cmake -S . -B "$linux" "${nuevo[@]}" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$linux" -j2 --target duvanta duvanta_datos
temporal=$(mktemp -d)
trap 'rm -rf "$temporal"' EXIT
(cd "$linux" && cpack -G DEB -B "$temporal" >/dev/null)
cp "$temporal"/duvanta_"$version"_*.deb "$salida/"

# Windows: the portable program and its installer.
if [ -n "$windows" ]; then
  scripts/sodio_windows.sh "$windows/deps"
  cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DDUVANTA_DEPS="$PWD/$windows/deps" >/dev/null
  cmake --build "$windows" -j2 --target duvanta
  cp "$windows/duvanta.exe" "$salida/Duvanta-$version.exe"
  makensis -V2 -DVERSION="$version" -DPROGRAMA="$PWD/$windows/duvanta.exe" -DICONO="$PWD/$windows/duvanta.ico" \
    -DTAMANO_KB=$(( $(stat -c %s "$windows/duvanta.exe") / 1024 + 1 )) \
    -DSALIDA="$salida/Duvanta-$version-setup.exe" paquete/duvanta.nsi
fi

ls -l "$salida"
