#!/usr/bin/env python3
"""Soak of the proxy in the network lab (root). See bench/resistencia.sh.

  resistencia.py PROXY_BENCH SALIDA.tsv [MINUTES]   the soak
  resistencia.py tuneles PORT COUNT HOST            (inside the lab) holds COUNT idle tunnels
"""
import hashlib
import json
import os
import pathlib
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RAIZ = pathlib.Path(__file__).resolve().parent.parent
LAB = RAIZ / "tests/lab/lab.sh"
sys.path.insert(0, str(RAIZ / "tests/lab"))
import web  # noqa: E402  the lab server's data generator, to check downloads against

TUNELES = int(os.environ.get("TUNELES", 500))
MIB_BULTO = int(os.environ.get("MIB_BULTO", 50))
PERIODO_BULTO = 60
PERIODO_MUESTRA = 10


def saludo_socks(puerto, anfitrion, destino=80, espera=30):
    """A tunnel through the proxy to anfitrion:destino, or an exception."""
    s = socket.create_connection(("127.0.0.1", puerto), timeout=espera)
    nombre = anfitrion.encode()
    s.sendall(bytes([5, 1, 0, 5, 1, 0, 3, len(nombre)]) + nombre + destino.to_bytes(2, "big"))
    respuesta = b""
    while len(respuesta) < 12:
        parte = s.recv(12 - len(respuesta))
        if not parte:
            break
        respuesta += parte
    if respuesta[:2] != b"\x05\x00" or respuesta[3:4] != b"\x00":
        s.close()
        raise OSError(f"SOCKS reply {respuesta.hex()}")
    return s


def tuneles(puerto, cuantos, anfitrion):
    """Opens the idle tunnels, says "listo N", holds them until its input ends, then asks one
    page through each and says how many still answer."""
    abiertos = []
    for i in range(cuantos):
        try:
            abiertos.append(saludo_socks(puerto, f"{anfitrion}{i % 10}.prueba"))
        except OSError as e:
            print(f"tunnel {i}: {e}", file=sys.stderr)
    print(f"listo {len(abiertos)}", flush=True)
    sys.stdin.read()
    vivos = 0
    for s in abiertos:
        try:
            s.settimeout(10)
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            if s.recv(5) == b"HTTP/":
                vivos += 1
        except OSError:
            pass
        s.close()
    print(f"vivos {vivos}", flush=True)


def hechos_lab(texto):
    return dict(linea.split("=", 1) for linea in texto.splitlines() if "=" in linea)


def muestra(pid):
    estado = pathlib.Path(f"/proc/{pid}/status").read_text()
    campos = dict(linea.split(":", 1) for linea in estado.splitlines() if ":" in linea)
    rss = int(campos["VmRSS"].split()[0])
    hilos = int(campos["Threads"])
    descriptores = len(os.listdir(f"/proc/{pid}/fd"))
    return rss, descriptores, hilos


def sha_esperado(semilla, n):
    h = hashlib.sha256()
    for parte in web.datos(semilla, n):
        h.update(parte)
    return h.hexdigest()


def descargar(ns, puerto, semilla, n):
    """One bulk download through the proxy; True when every byte is the server's."""
    url = f"http://bulto.prueba/__datos?bytes={n}&semilla={semilla}"
    curl = subprocess.Popen(["ip", "netns", "exec", ns, "curl", "-sf", "--max-time", "50",
                             "--socks5-hostname", f"127.0.0.1:{puerto}", url], stdout=subprocess.PIPE)
    h = hashlib.sha256()
    recibidos = 0
    for parte in iter(lambda: curl.stdout.read(1 << 20), b""):
        h.update(parte)
        recibidos += len(parte)
    curl.wait()
    return curl.returncode == 0 and recibidos == n and h.hexdigest() == sha_esperado(semilla, n)


def preferencias_firefox(carpeta, puerto):
    prefs = {
        "network.proxy.type": 1, "network.proxy.socks": "127.0.0.1", "network.proxy.socks_port": puerto,
        "network.proxy.socks_version": 5, "network.proxy.socks_remote_dns": True,
        "network.proxy.no_proxies_on": "", "network.proxy.failover_direct": False,
        "network.proxy.allow_bypass": False, "network.trr.mode": 5, "network.http.http3.enable": False,
        "network.dns.disablePrefetch": True, "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore", "app.update.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False, "toolkit.telemetry.enabled": False,
        "browser.cache.disk.enable": False, "browser.cache.memory.enable": False,
    }
    (carpeta / "user.js").write_text(
        "".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n" for k, v in prefs.items()))


def cuentas(ns_internet):
    r = subprocess.run(["ip", "netns", "exec", ns_internet, "curl", "-s", "--max-time", "5",
                        "http://127.0.0.1/__cuentas"], capture_output=True, text=True)
    try:
        return json.loads(r.stdout)
    except ValueError:
        return {}


def resistir(proxy_bench, salida, minutos):
    id_lab = "res" + "".join(random.choice("0123456789abcdef") for _ in range(8))
    # The guard removes the lab however this script ends.
    guardia = subprocess.Popen([str(LAB), "guardia", id_lab], stdin=subprocess.PIPE)
    lanzados = []
    try:
        lab = hechos_lab(subprocess.run([str(LAB), "arriba", id_lab], check=True, capture_output=True,
                                        text=True).stdout)
        ns, ns_internet = lab["ns_pc"], lab["ns_internet"]
        # The proxy on the second adapter, its name server the second network's.
        proxy = subprocess.Popen(["ip", "netns", "exec", ns, proxy_bench, lab["segunda_ip"], lab["segunda_gw"]],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        lanzados.append(proxy)
        puerto = int(proxy.stdout.readline())
        pid = proxy.pid  # ip netns exec execs the program itself
        inicial = muestra(pid)

        perfil = pathlib.Path(tempfile.mkdtemp(prefix="perfil-", dir=lab["carpeta"]))
        preferencias_firefox(perfil, puerto)
        firefox = subprocess.Popen(["ip", "netns", "exec", ns, "env", f"HOME={perfil}", "firefox-esr", "--headless",
                                    "--no-remote", "--profile", str(perfil), "http://pesada.prueba/pesada"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        lanzados.append(firefox)

        sosten = subprocess.Popen(["ip", "netns", "exec", ns, sys.executable, __file__, "tuneles", str(puerto),
                                   str(TUNELES), "quieto"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        lanzados.append(sosten)
        abiertos = int(sosten.stdout.readline().split()[1])
        print(f"lab {id_lab}, proxy pid {pid} port {puerto}, {abiertos}/{TUNELES} idle tunnels open", flush=True)

        resultados = []
        hilo_bulto = None
        filas = []
        inicio = time.monotonic()
        proximo_bulto = inicio + 5
        proxima_muestra = inicio
        fin = inicio + minutos * 60
        while True:
            ahora = time.monotonic()
            if ahora >= proxima_muestra:
                rss, fds, hilos = muestra(pid)
                c = cuentas(ns_internet)
                fila = (round(ahora - inicio), rss, fds, hilos, sum(resultados), len(resultados),
                        c.get("/pesada", 0), c.get("/__recurso", 0))
                filas.append(fila)
                print("\t".join(map(str, fila)), flush=True)
                proxima_muestra += PERIODO_MUESTRA
            if ahora >= fin:
                break
            if ahora >= proximo_bulto and (hilo_bulto is None or not hilo_bulto.is_alive()):
                semilla = len(resultados) + 1
                hilo_bulto = threading.Thread(target=lambda s=semilla: resultados.append(
                    descargar(ns, puerto, s, MIB_BULTO << 20)))
                hilo_bulto.start()
                proximo_bulto += PERIODO_BULTO
            time.sleep(max(0.0, min(proxima_muestra, proximo_bulto, fin) - time.monotonic()))
        if hilo_bulto:
            hilo_bulto.join()
        firefox_vivo = firefox.poll() is None
        sosten.stdin.close()
        vivos = int(sosten.stdout.readline().split()[1])
        # Everything closed: the proxy should be back at its idle count.
        os.killpg(firefox.pid, 15)
        firefox.wait()
        final = muestra(pid)
        for _ in range(60):
            if final[1] <= inicial[1]:
                break
            time.sleep(0.5)
            final = muestra(pid)
        cabecera = "segundos\trss_kib\tdescriptores\thilos\tdescargas_ok\tdescargas\tpaginas\trecursos"
        columnas = list(zip(*filas))
        resumen = (f"{minutos} min, {abiertos} idle tunnels ({vivos} still answering at the end), "
                   f"firefox {'ran throughout' if firefox_vivo else 'ENDED EARLY'}, "
                   f"{filas[-1][6]} page loads with {filas[-1][7]} sub-resources; "
                   f"RSS KiB before/start/end/max {inicial[0]}/{filas[0][1]}/{filas[-1][1]}/{max(columnas[1])}, "
                   f"descriptors {inicial[1]}/{filas[0][2]}/{filas[-1][2]}/{max(columnas[2])}, "
                   f"threads {inicial[2]}/{filas[0][3]}/{filas[-1][3]}/{max(columnas[3])}; "
                   f"second half median RSS {statistics.median(columnas[1][len(filas) // 2:])} KiB; "
                   f"downloads of {MIB_BULTO} MiB byte-exact {sum(resultados)}/{len(resultados)}; "
                   f"after the browser and the tunnels closed: {final[0]} KiB, {final[1]} descriptors, {final[2]} threads")
        with open(salida, "w") as f:
            f.write(f"# {resumen}\n{cabecera}\n")
            for fila in filas:
                f.write("\t".join(map(str, fila)) + "\n")
        print(resumen, flush=True)
        return 0 if sum(resultados) == len(resultados) and vivos == abiertos else 1
    finally:
        # The guard ends whatever still runs in the lab (the browser's children too).
        for p in reversed(lanzados):
            if p.poll() is None:
                p.kill()
                p.wait()
        guardia.stdin.close()
        guardia.wait()


def main():
    if sys.argv[1:2] == ["tuneles"]:
        tuneles(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
        return 0
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    return resistir(sys.argv[1], sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 30)


if __name__ == "__main__":
    sys.exit(main())
