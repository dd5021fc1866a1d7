#!/usr/bin/env bash
# Fails when an #include "..." in src/ goes up a floor or sideways between folders of one
# floor. Floors, bottom to top: lib; the subsystems; the application folders; bandeja; main.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A piso=(
  [lib]=0
  [tarjetas]=1 [proxy]=1 [navegadores]=1 [diagnostico]=1 [actualizacion]=1
  [plataforma]=2 [aplicacion]=2
  [bandeja]=3
  [main]=4
)
# Sideways includes that are allowed.
declare -A permitido=([diagnostico:proxy]=1)

fallos=0
while IFS= read -r linea; do
  archivo=${linea%%:*}
  destino=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$linea")
  de=${archivo%%/*}
  a=${destino%%/*}
  [[ $destino == */* ]] || continue  # a file beside the includer
  if [[ -z ${piso[$de]+x} || -z ${piso[$a]+x} ]]; then
    echo "capas: $archivo: unknown folder in \"$destino\"" >&2; fallos=1; continue
  fi
  [[ $de == "$a" ]] && continue
  if ((piso[$a] < piso[$de])) || [[ -n ${permitido[$de:$a]+x} ]]; then continue; fi
  echo "capas: $archivo includes \"$destino\" (floor ${piso[$a]} from floor ${piso[$de]})" >&2
  fallos=1
done < <(grep -rHn --include='*.cpp' --include='*.hpp' '^[[:space:]]*#[[:space:]]*include "' . | sed 's#^\./##; s#:[0-9]*:#:#')
exit $fallos
