#!/usr/bin/env bash
# Checks the built duvanta.exe as a file: GUI subsystem, no MinGW runtime DLL, icon, manifest
# and version resource with the product's values.
# Usage: ejecutable_windows.sh duvanta.exe VERSION   (the build's, MAJOR.MINOR.PATCH)
set -euo pipefail
exe=$1
version=$2
[[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || { echo "bad version: $version" >&2; exit 2; }
cuatro="$version.0"
objdump=x86_64-w64-mingw32-objdump
fallos=0
falla() { echo "FALLO: $*" >&2; fallos=$((fallos + 1)); }

cabecera=$($objdump -p "$exe")
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$cabecera" || falla "subsystem is not 2 (GUI)"

# Only system DLLs: libstdc++-6, libgcc_s_*, libwinpthread-1 and the like would have to ship
# beside the program.
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$cabecera")
[ -n "$dlls" ] || falla "no imports listed"
while read -r dll; do
  case "${dll,,}" in
    lib*.dll | *mingw*) falla "imports the MinGW runtime DLL $dll" ;;
  esac
done <<<"$dlls"

# Top-level resource types: 3 icon, 14 icon group, 16 version, 24 manifest.
tipos=$(sed -n '/The .rsrc Resource Directory section/,$p' <<<"$cabecera" |
  sed -n 's/^[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p')
for t in 3 e 10 18; do
  grep -qx "$t" <<<"$tipos" || falla "resource type 0x$t missing"
done

textos=$(strings -n 6 "$exe")
for clave in "name=\"Ormelia.Duvanta\" version=\"$cuatro\"" 'level="asInvoker"' 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
  '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' '>PerMonitorV2<' '>UTF-8</activeCodePage>'; do
  grep -qF "$clave" <<<"$(tr -s ' \n' ' ' <<<"$textos")" || falla "manifest lacks $clave"
done

# Version strings (UTF-16) and the fixed file version (the build's, with a fourth part 0).
anchos=$(strings -el -n 3 "$exe")
for par in "FileVersion=$cuatro" "ProductVersion=$version" 'ProductName=Duvanta' \
  'FileDescription=Duvanta' 'CompanyName=Ormelia'; do
  grep -A1 -x "${par%%=*}" <<<"$anchos" | grep -qx "${par#*=}" || falla "version resource: $par"
done
python3 - "$exe" "$version" <<'PY' || falla "fixed file version is not $cuatro"
import struct, sys
datos = open(sys.argv[1], "rb").read()
mayor, menor, parche = (int(p) for p in sys.argv[2].split("."))
i = datos.find(struct.pack("<I", 0xFEEF04BD))
ms, ls, pms, pls = struct.unpack_from("<4I", datos, i + 8)
esperado = (mayor << 16 | menor, parche << 16, mayor << 16 | menor, parche << 16)
sys.exit(0 if i >= 0 and (ms, ls, pms, pls) == esperado else 1)
PY

if [ "$fallos" -ne 0 ]; then exit 1; fi
echo "duvanta.exe: GUI subsystem, no MinGW DLL, icon, manifest and version resource present"
