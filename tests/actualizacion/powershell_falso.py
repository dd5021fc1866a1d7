#!/usr/bin/env python3
"""Stand-in for powershell.exe in the update tests.

Records every call as one JSON line in $DUVANTA_PRUEBA_REGISTRO. A script with
"Invoke-WebRequest ... -Uri '<url>' -OutFile '<path>'" is served from the file in
$DUVANTA_PRUEBA_DESCARGAS named like the last part of the address; a missing file fails as
a web error would. Anything else (the updater) is only recorded. $DUVANTA_PRUEBA_MODO picks
a misbehaviour:
  fallar_primera  the first call fails
  truncar         only the first half of the file arrives
  enlace          the downloaded path ends up a symbolic link to a correct copy
"""
import json
import os
import re
import resource
import shutil
import sys

# A test may cap file sizes for its own process; a download is not what it means to cap.
_, duro = resource.getrlimit(resource.RLIMIT_FSIZE)
resource.setrlimit(resource.RLIMIT_FSIZE, (duro, duro))

args = sys.argv[1:]
registro = os.environ["DUVANTA_PRUEBA_REGISTRO"]
primera = not os.path.exists(registro)
with open(registro, "a", encoding="utf-8") as f:
    f.write(json.dumps({"args": args}) + "\n")

script = args[args.index("-Command") + 1] if "-Command" in args else ""
literal = r"'((?:[^']|'')*)'"
m = re.search(r"Invoke-WebRequest .*-Uri " + literal + " -OutFile " + literal + "$", script)
if m is None:
    sys.exit(0)
url, destino = (g.replace("''", "'") for g in m.groups())

modo = os.environ.get("DUVANTA_PRUEBA_MODO", "")
if modo == "fallar_primera" and primera:
    print("Invoke-WebRequest : Unable to connect to the remote server", file=sys.stderr)
    sys.exit(1)

origen = os.path.join(os.environ["DUVANTA_PRUEBA_DESCARGAS"], url.rsplit("/", 1)[-1])
if not os.path.isfile(origen):
    print("Invoke-WebRequest : The remote server returned an error: (404) Not Found.", file=sys.stderr)
    sys.exit(1)

if modo == "truncar":
    with open(origen, "rb") as f:
        datos = f.read()
    with open(destino, "wb") as f:
        f.write(datos[: len(datos) // 2])
elif modo == "enlace":
    copia = destino + ".copia"
    shutil.copyfile(origen, copia)
    os.remove(destino)
    os.symlink(copia, destino)
else:
    shutil.copyfile(origen, destino)
