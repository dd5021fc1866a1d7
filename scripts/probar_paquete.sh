#!/usr/bin/env bash
# The packages as a user gets them: builds them (scripts/empaquetar.sh), installs the .deb on
# this machine and checks it, purges it, and installs and uninstalls the Windows installer
# under wine. Needs root (or sudo without a password) for dpkg.
#   scripts/probar_paquete.sh [LINUX_BUILD, default build] [WINDOWS_BUILD, default build-win]
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build}
windows=${2:-build-win}
sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
version=$(sed -n 's/^project(duvanta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
paquetes=$linux/paquetes
rm -rf "$paquetes"
scripts/empaquetar.sh --linux "$linux" --windows "$windows" "$paquetes"
deb=$(ls "$paquetes"/duvanta_"$version"_*.deb)
paso() { echo "== probar_paquete: $*"; }
falla() { echo "probar_paquete: $*" >&2; exit 1; }

paso "lintian"
lintian --fail-on error --tag-display-limit 0 "$deb"

paso "install"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
trap '$sudo dpkg --purge duvanta >/dev/null 2>&1 || :' EXIT
dpkg -L duvanta | sort >"$paquetes/archivos.txt"

paso "version and help"
[ "$(/usr/bin/duvanta --version)" = "Duvanta $version" ] || falla "--version: $(/usr/bin/duvanta --version)"
/usr/bin/duvanta --help | grep -q '^Uso: duvanta' || falla "--help"
cmp /usr/bin/duvanta /usr/libexec/duvanta/duvanta || falla "the worker is not the program"
[ "$(stat -c '%U %a' /usr/libexec/duvanta/duvanta)" = "root 755" ] || falla "the worker is not root's 755"

paso "desktop entry, metainfo, manual page"
desktop-file-validate /usr/share/applications/org.duvanta.Duvanta.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.duvanta.Duvanta.metainfo.xml
man_avisos=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l /usr/share/man/man1/duvanta.1.gz 2>&1 >/dev/null)
[ -z "$man_avisos" ] || falla "manual page: $man_avisos"

paso "the installed program's worker, and its window with its page"
(cd "$linux" && ctest --output-on-failure -L paquete)
DUVANTA_EXE=/usr/bin/duvanta DUVANTA_VERSION=$version DUVANTA_CAPTURA=$PWD/$paquetes/duvanta-$version.png \
  tests/pagina/correr.sh ../paquete/instalado.test.mjs

paso "purge"
$sudo dpkg --purge duvanta >/dev/null
trap - EXIT
! dpkg -L duvanta >/dev/null 2>&1 || falla "dpkg still lists duvanta"
while read -r ruta; do
  # Folders the system shares (/usr, /usr/share/icons/...) stay; nothing of ours does.
  if [ -e "$ruta" ] && ! [ -d "$ruta" ]; then falla "left after purge: $ruta"; fi
done <"$paquetes/archivos.txt"
for resto in /usr/libexec/duvanta /usr/share/doc/duvanta /run/duvanta-tarjetas.lock; do
  [ ! -e "$resto" ] || falla "left after purge: $resto"
done

paso "Windows installer under wine"
# The Windows tests' own prefix: the installer leaves it as it found it.
export WINEPREFIX=$PWD/$windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i
carpeta="$WINEPREFIX/drive_c/Program Files/Duvanta"
atajo="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Duvanta.lnk"
clave='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Duvanta'
# While Duvanta runs (a stand-in holds its single-instance mutex) the installer refuses.
x86_64-w64-mingw32-gcc -O2 -o "$paquetes/en_marcha.exe" tests/paquete/en_marcha_windows.c
coproc EN_MARCHA { wine "$paquetes/en_marcha.exe"; }
read -r listo <&"${EN_MARCHA[0]}"
listo=${listo%$'\r'}
[ "$listo" = "en marcha" ] || falla "the stand-in did not start"
codigo=0
wine "$paquetes/Duvanta-$version-setup.exe" /S || codigo=$?
[ "$codigo" = 3 ] && [ ! -e "$carpeta" ] || falla "installed while Duvanta ran (status $codigo)"
exec {EN_MARCHA[1]}>&-
wait "$EN_MARCHA_PID"
rm "$paquetes/en_marcha.exe"
wine "$paquetes/Duvanta-$version-setup.exe" /S
wineserver -w
[ -f "$carpeta/Duvanta.exe" ] && [ -f "$carpeta/uninstall.exe" ] || falla "not installed in Program Files"
[ -f "$atajo" ] || falla "no Start-menu shortcut"
wine reg query "$clave" /v DisplayVersion | grep -q "$version" || falla "no entry in Apps & features"
wine reg query "$clave" /v QuietUninstallString | grep -qF 'uninstall.exe" /S' || falla "no quiet uninstall"
instalada=$(wine "C:\\Program Files\\Duvanta\\Duvanta.exe" --version | tr -d '\r')
[ "$instalada" = "Duvanta $version"$'\n'"Copia instalada: se actualiza con su instalador." ] ||
  falla "the installed program does not see itself installed: $instalada"
wine "C:\\Program Files\\Duvanta\\uninstall.exe" /S
wineserver -w
[ ! -e "$carpeta" ] || falla "left after uninstall: $(ls -A "$carpeta")"
[ ! -e "$atajo" ] || falla "the shortcut is left after uninstall"
! wine reg query "$clave" >/dev/null 2>&1 || falla "the Apps & features entry is left"
paso "done: $(cd "$paquetes" && ls)"
