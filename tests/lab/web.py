#!/usr/bin/env python3
"""Lab web server: answers every request with the client's source address.

/json/...         the location service's JSON, "query" being the client's address
/__down?bytes=N   N bytes
/fugas            a page that tries every way around a proxy: WebRTC with a STUN server,
                  twenty host names, a WebSocket and a TLS connection
/__tarde          a short answer on a kept-alive connection; once the client closes, two
                  more segments, as a server whose last packets arrive after the client's
                  socket is gone (the first resets the socket, the second finds none)
/tarde            a page that loads twenty /__tarde answers from as many host names
/vigia            a page that keeps fetching /__latido, by a new host name and by address, and
                  posts what became of each fetch (outcome, milliseconds) to /__informe
/__latido         a short answer any page may read
/__informe        (POST) appends the body, one JSON list of fetches, to vigia.log in the
                  folder named by LAB_CARPETA
/pesada           a heavy page: sixty sub-resources of 50 KB from four host names, none of
                  them cached, reloading itself two seconds after it has loaded
/__recurso?n=I    one such sub-resource
/__datos?bytes=N&semilla=S   N pseudo-random bytes, the same for the same seed (datos())
/__cuentas        JSON: how many times each of the above was served
anything else     the client's address as text
Listens on every address, on the ports given on the command line.
"""
import collections
import json
import os
import random
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse


PAGINA_FUGAS = """<!doctype html><meta charset="utf-8"><title>fugas</title>
<body><script>
const pc = new RTCPeerConnection({iceServers: [{urls: "stun:stun.prueba:3478"}]});
pc.createDataChannel("d");
pc.createOffer().then(o => pc.setLocalDescription(o));
for (let i = 1; i <= 20; i++) {
  const img = new Image(); img.src = "http://nombre" + i + ".prueba/img"; document.body.appendChild(img);
}
try { new WebSocket("ws://ws.prueba/socket"); } catch (e) {}
fetch("https://tls.prueba/").catch(() => {});
</script>ok</body>"""


PAGINA_TARDE = """<!doctype html><meta charset="utf-8"><title>tarde</title><body><script>
for (let i = 1; i <= 20; i++) fetch("http://tarde" + i + ".prueba/__tarde").catch(() => {});
</script>ok</body>"""


# Every 200 ms one fetch by a host name never asked before (a new lookup and a new connection)
# and one by address. Outcomes wait in the page until a report gets through.
PAGINA_VIGIA = """<!doctype html><meta charset="utf-8"><title>vigia</title><body><script>
const WEB = "%s";
const pendientes = [];
const dormir = (ms) => new Promise((r) => setTimeout(r, ms));
async function uno(url) {
  const t0 = performance.now();
  try {
    const r = await fetch(url, { cache: "no-store", signal: AbortSignal.timeout(30000) });
    const texto = await r.text();
    return { ok: r.ok, texto, ms: Math.round(performance.now() - t0) };
  } catch (e) {
    return { ok: false, error: e.name, ms: Math.round(performance.now() - t0) };
  }
}
(async () => {
  for (let i = 1; ; i++) {
    const inicio = Date.now();
    const [nombre, directo] = await Promise.all([
      uno(`http://n${i}-${inicio}.prueba/__latido`),
      uno(`http://${WEB}/__latido?i=${i}`),
    ]);
    pendientes.push({ i, inicio, nombre, directo });
    try {
      const r = await fetch(`http://${WEB}/__informe`, { method: "POST", body: JSON.stringify(pendientes), signal: AbortSignal.timeout(5000) });
      if (r.ok) pendientes.length = 0;
    } catch (e) {}
    await dormir(200);
  }
})();
</script>vigia</body>"""
RECURSOS = 60
BYTES_RECURSO = 50_000
PAGINA_PESADA = ("""<!doctype html><meta charset="utf-8"><title>pesada</title>
<body><script>addEventListener("load", () => setTimeout(() => location.reload(), 2000));</script>"""
                 + "".join(f'<img src="http://recursos{i % 4}.prueba/__recurso?n={i}">' for i in range(RECURSOS))
                 + "</body>")
BLOQUE = 65536
cuentas = collections.Counter()
cuentas_cerrojo = threading.Lock()


def contar(ruta):
    with cuentas_cerrojo:
        cuentas[ruta] += 1


def datos(semilla, n):
    """Yields n pseudo-random bytes in blocks: the same bytes for the same seed."""
    azar = random.Random(semilla)
    while n > 0:
        parte = azar.randbytes(min(n, BLOQUE))
        n -= len(parte)
        yield parte


def enviar_cuerpo(manejador, tipo, cuerpo, guardar=True):
    manejador.send_response(200)
    manejador.send_header("Content-Type", tipo)
    manejador.send_header("Content-Length", str(len(cuerpo)))
    if not guardar:
        manejador.send_header("Cache-Control", "no-store")
    manejador.end_headers()
    manejador.wfile.write(cuerpo)


def tarde(manejador):
    cuerpo = b"tarde"
    manejador.send_response(200)
    manejador.send_header("Content-Type", "text/plain")
    manejador.send_header("Content-Length", str(len(cuerpo)))
    manejador.end_headers()
    manejador.wfile.write(cuerpo)
    manejador.wfile.flush()
    zocalo = manejador.connection
    zocalo.settimeout(120)
    try:
        if zocalo.recv(1) == b"":
            zocalo.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            zocalo.send(b"x" * 100)
            zocalo.send(b"y" * 100)
    except OSError:
        pass
    manejador.close_connection = True


CANDADO = threading.Lock()
# The web server's own address: the page fetches by it, without a name.
WEB = os.environ.get("LAB_WEB", "198.51.100.80")


class Manejador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        largo = int(self.headers.get("Content-Length", "0"))
        cuerpo = self.rfile.read(largo)
        if urlparse(self.path).path == "/__informe" and os.environ.get("LAB_CARPETA"):
            filas = json.loads(cuerpo)
            with CANDADO, open(os.path.join(os.environ["LAB_CARPETA"], "vigia.log"), "a") as f:
                for fila in filas:
                    f.write(json.dumps(fila) + "\n")
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        url = urlparse(self.path)
        cliente = self.client_address[0]
        if url.path == "/__down":
            n = int(parse_qs(url.query).get("bytes", ["0"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            bloque = b"x" * 65536
            while n > 0:
                parte = bloque[: min(n, len(bloque))]
                self.wfile.write(parte)
                n -= len(parte)
            return
        if url.path == "/__datos":
            consulta = parse_qs(url.query)
            n = int(consulta.get("bytes", ["0"])[0])
            contar(url.path)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            for parte in datos(int(consulta.get("semilla", ["0"])[0]), n):
                self.wfile.write(parte)
            return
        if url.path in ("/pesada", "/__recurso"):
            contar(url.path)
            if url.path == "/pesada":
                enviar_cuerpo(self, "text/html; charset=utf-8", PAGINA_PESADA.encode(), guardar=False)
            else:
                enviar_cuerpo(self, "application/octet-stream", b"r" * BYTES_RECURSO, guardar=False)
            return
        if url.path == "/__cuentas":
            with cuentas_cerrojo:
                cuerpo = json.dumps(dict(cuentas)).encode()
            enviar_cuerpo(self, "application/json", cuerpo)
            return
        if url.path == "/__tarde":
            tarde(self)
            return
        if url.path == "/vigia":
            cuerpo = (PAGINA_VIGIA % WEB).encode()
            enviar_cuerpo(self, "text/html; charset=utf-8", cuerpo)
            return
        if url.path in ("/fugas", "/tarde"):
            cuerpo = (PAGINA_FUGAS if url.path == "/fugas" else PAGINA_TARDE).encode()
            enviar_cuerpo(self, "text/html; charset=utf-8", cuerpo)
            return
        if url.path.startswith("/json"):
            cuerpo = json.dumps({"status": "success", "query": cliente, "country": "Laboratorio",
                                 "countryCode": "LB", "city": "Red de pruebas",
                                 "isp": "Proveedor del laboratorio"}).encode()
            tipo = "application/json; charset=utf-8"
        else:
            cuerpo = cliente.encode()
            tipo = "text/plain"
        self.send_response(200)
        if url.path == "/__latido":
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Type", tipo)
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def log_message(self, *args):
        pass


def main():
    servidores = [ThreadingHTTPServer(("0.0.0.0", int(p)), Manejador) for p in sys.argv[1:]]
    for s in servidores[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print("listo", flush=True)
    servidores[0].serve_forever()


if __name__ == "__main__":
    main()
