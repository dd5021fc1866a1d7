#!/usr/bin/env python3
"""HTTPS server of the update tests: serves a folder, plus a few ways to misbehave.

    servidor_https.py DIRECCION CERTIFICADO CLAVE CARPETA

/ir?a=URL          a redirect (302) to URL
/truncar/CAMINO    the file's length announced, half of it sent, the connection closed
/callar/CAMINO     the request read, then no answer until the client leaves
/sinfin/CAMINO     an answer with no length that never ends, until the client leaves
anything else      the file under CARPETA, or 404
Prints "listo" once it listens on DIRECCION, port 443.
"""
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse


class Manejador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        url = urlparse(self.path)
        if url.path == "/ir":
            self.send_response(302)
            self.send_header("Location", parse_qs(url.query)["a"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        modo = ""
        camino = url.path
        for m in ("/truncar", "/callar"):
            if camino.startswith(m + "/"):
                modo, camino = m, camino[len(m):]
        if camino.startswith("/sinfin/"):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            bloque = b"z" * 65536
            try:
                while True:
                    self.wfile.write(bloque)
            except OSError:
                pass
            self.close_connection = True
            return
        if modo == "/callar":
            self.connection.settimeout(None)
            try:
                while self.connection.recv(1):
                    pass
            except OSError:
                pass
            self.close_connection = True
            return
        ruta = os.path.join(self.server.carpeta, camino.lstrip("/"))
        if ".." in camino or not os.path.isfile(ruta):
            self.send_error(404)
            return
        with open(ruta, "rb") as f:
            cuerpo = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo[: len(cuerpo) // 2] if modo == "/truncar" else cuerpo)
        if modo == "/truncar":
            self.wfile.flush()
            self.close_connection = True

    def log_message(self, *args):
        pass


def main():
    direccion, certificado, clave, carpeta = sys.argv[1:5]
    servidor = ThreadingHTTPServer((direccion, 443), Manejador)
    servidor.daemon_threads = True
    servidor.carpeta = carpeta
    contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexto.load_cert_chain(certificado, clave)
    servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
    print("listo", flush=True)
    servidor.serve_forever()


if __name__ == "__main__":
    main()
