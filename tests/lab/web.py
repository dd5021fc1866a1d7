#!/usr/bin/env python3
"""Lab web server: answers every request with the client's source address.

/json/...         the location service's JSON, "query" being the client's address
/__down?bytes=N   N bytes
anything else     the client's address as text
Listens on every address, on the ports given on the command line.
"""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse


class Manejador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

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
        if url.path.startswith("/json"):
            cuerpo = json.dumps({"status": "success", "query": cliente, "country": "Laboratorio",
                                 "countryCode": "LB", "city": "Red de pruebas",
                                 "isp": "Proveedor del laboratorio"}).encode()
            tipo = "application/json; charset=utf-8"
        else:
            cuerpo = cliente.encode()
            tipo = "text/plain"
        self.send_response(200)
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
