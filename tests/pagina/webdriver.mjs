// The real program under Xvfb and a private session bus, driven through WebKitWebDriver with
// plain WebDriver requests (HTTP + JSON).
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, readFileSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { RAIZ } from "./ayuda.mjs";

export const DUVANTA_EXE = process.env.DUVANTA_EXE || join(RAIZ, "build", "duvanta");
const ANFITRION_BANDEJA = process.env.DUVANTA_ANFITRION_BANDEJA || join(RAIZ, "build", "tests", "duvanta_anfitrion_bandeja");
const ELEMENTO = "element-6066-11e4-a52e-4f735466cecf";
export const NO_DISPONIBLE = "Esta función todavía no está disponible.";

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

export async function hasta(fn, limite = 30000, que = "") {
  const fin = Date.now() + limite;
  let ultimo;
  for (;;) {
    try {
      ultimo = await fn();
      if (ultimo) return ultimo;
    } catch (e) {
      ultimo = e;
    }
    if (Date.now() > fin) throw new Error(`timed out waiting ${que || fn.toString()} (last: ${ultimo})`);
    await dormir(100);
  }
}

function puertoLibre() {
  return new Promise((resolver, rechazar) => {
    const s = createServer();
    s.once("error", rechazar);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolver(port));
    });
  });
}

// Starts a program that writes one line (display number or bus address) on descriptor 3;
// with `conversar`, its standard input and output are pipes.
function conLinea(argv, entorno, salida, conversar = false) {
  return new Promise((resolver, rechazar) => {
    const flujo = conversar ? "pipe" : "ignore";
    const p = spawn(argv[0], argv.slice(1), { env: entorno, stdio: [flujo, flujo, "pipe", "pipe"] });
    let texto = "";
    let errores = "";
    p.stderr.on("data", (d) => (errores += d));
    p.stdio[3].on("data", (d) => {
      texto += d;
      if (texto.includes("\n")) resolver([p, texto.trim()]);
    });
    p.on("error", rechazar);
    p.on("exit", (c) => rechazar(new Error(`${argv.join(" ")} ended (${c}) before it was ready: ${errores}`)));
    salida.push(p);
  });
}

// The stand-in tray host on the program's bus, started before the program so that its tray
// item registers there. leer() answers the item's {titulo, icono, carpeta} (the folder its
// icon names are looked up in), or {} while none has registered.
async function anfitrionBandeja(entorno, procesos) {
  const [p] = await conLinea([ANFITRION_BANDEJA], entorno, procesos, true);
  const esperando = [];
  let resto = "";
  p.stdout.on("data", (d) => {
    resto += d;
    for (let i; (i = resto.indexOf("\n")) >= 0; resto = resto.slice(i + 1)) esperando.shift()?.(JSON.parse(resto.slice(0, i)));
  });
  return {
    leer: () =>
      new Promise((resolver) => {
        esperando.push(resolver);
        p.stdin.write("?\n");
      }),
  };
}

class Cliente {
  constructor(base) {
    this.base = base;
  }
  async pedir(metodo, ruta, cuerpo, limite) {
    const r = await fetch(this.base + ruta, {
      method: metodo,
      headers: cuerpo === undefined ? {} : { "Content-Type": "application/json" },
      body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
      signal: limite === undefined ? undefined : AbortSignal.timeout(limite),
    });
    const json = await r.json();
    if (!r.ok) {
      const e = new Error(`${metodo} ${ruta}: ${json.value?.error}: ${json.value?.message}`);
      e.codigo = json.value?.error;
      throw e;
    }
    return json.value;
  }
}

// One WebDriver session on the program: find, click, read, run script, answer dialogs.
export class Sesion {
  constructor(cliente, id) {
    this.c = cliente;
    this.id = id;
  }
  ruta(r) {
    return `/session/${this.id}${r}`;
  }
  async buscar(css) {
    const v = await this.c.pedir("POST", this.ruta("/element"), { using: "css selector", value: css });
    return v[ELEMENTO];
  }
  async todos(css) {
    const v = await this.c.pedir("POST", this.ruta("/elements"), { using: "css selector", value: css });
    return v.map((e) => e[ELEMENTO]);
  }
  async pulsar(css) {
    const e = await this.buscar(css);
    await this.c.pedir("POST", this.ruta(`/element/${e}/click`), {});
  }
  async texto(css) {
    const e = await this.buscar(css);
    return this.c.pedir("GET", this.ruta(`/element/${e}/text`));
  }
  ejecutar(script, ...args) {
    return this.c.pedir("POST", this.ruta("/execute/sync"), { script, args });
  }
  ejecutarAsincrono(script, ...args) {
    return this.c.pedir("POST", this.ruta("/execute/async"), { script, args });
  }
  titulo() {
    return this.c.pedir("GET", this.ruta("/title"));
  }
  // The page's picture as PNG bytes.
  async captura() {
    return Buffer.from(await this.c.pedir("GET", this.ruta("/screenshot")), "base64");
  }
  // The text of an open alert, or null.
  async alerta() {
    try {
      return await this.c.pedir("GET", this.ruta("/alert/text"));
    } catch (e) {
      if (e.codigo === "no such alert") return null;
      throw e;
    }
  }
  aceptar() {
    return this.c.pedir("POST", this.ruta("/alert/accept"), {});
  }
  // Calls a command through the page's bridge: {ok} or {fallo: text}.
  invocar(comando, args = {}) {
    return this.ejecutarAsincrono(
      "const listo = arguments[arguments.length - 1];" +
        "window.duvanta.invocar(arguments[0], arguments[1]).then((ok) => listo({ ok }), (error) => listo({ fallo: String(error) }));",
      comando,
      args,
    );
  }
  // Within 10 s: WebKitWebDriver 2.52 (Debian 13) does not answer it while the program runs;
  // the processes are ended after this all the same.
  cerrar() {
    return this.c.pedir("DELETE", this.ruta(""), undefined, 10000);
  }
}

// Xvfb, a session bus, private settings folders and WebKitWebDriver with a session on the
// program (or, with `driver` false, the program started directly). `entornoExtra` reaches
// the program; `antes` gets the private folder before the program starts. `reabrir()` starts
// the program again in a new session on the same folders. With `bandeja`, a stand-in tray
// host runs on the bus (`bandeja.leer()`).
export async function arrancar({ entornoExtra = {}, driver: conDriver = true, antes, bandeja: conBandeja = false } = {}) {
  const procesos = [];
  const carpeta = mkdtempSync(join(tmpdir(), "duvanta-extremo-"));
  for (const sub of ["config", "datos", "cache", "run"]) mkdirSync(join(carpeta, sub));
  chmodSync(join(carpeta, "run"), 0o700);
  antes?.(carpeta);
  const entorno = { ...process.env };
  delete entorno.WAYLAND_DISPLAY;
  delete entorno.WEBKIT_INSPECTOR_SERVER;
  Object.assign(entorno, {
    XDG_CONFIG_HOME: join(carpeta, "config"),
    XDG_DATA_HOME: join(carpeta, "datos"),
    XDG_CACHE_HOME: join(carpeta, "cache"),
    XDG_RUNTIME_DIR: join(carpeta, "run"),
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    ...entornoExtra,
  });
  const terminar = async () => {
    for (const p of procesos.reverse()) {
      if (p.exitCode === null && p.signalCode === null) {
        p.kill("SIGTERM");
        await Promise.race([new Promise((r) => p.once("exit", r)), dormir(5000)]);
        if (p.exitCode === null && p.signalCode === null) p.kill("SIGKILL");
      }
    }
    // The web engine's helper processes may still be writing their caches for a moment.
    rmSync(carpeta, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  };
  try {
    const [, pantalla] = await conLinea(
      ["Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
      entorno,
      procesos,
    );
    entorno.DISPLAY = ":" + pantalla;
    const [, bus] = await conLinea(
      ["dbus-daemon", "--session", "--nofork", "--print-address=3", `--address=unix:path=${join(carpeta, "bus")}`],
      entorno,
      procesos,
    );
    entorno.DBUS_SESSION_BUS_ADDRESS = bus;
    const bandeja = conBandeja ? await anfitrionBandeja(entorno, procesos) : undefined;

    if (!conDriver) {
      const programa = spawn(DUVANTA_EXE, [], { env: entorno, stdio: ["ignore", "ignore", "inherit"] });
      procesos.push(programa);
      return { programa, entorno, carpeta, terminar };
    }
    const puerto = await puertoLibre();
    const driver = spawn("WebKitWebDriver", ["--host=127.0.0.1", `--port=${puerto}`], {
      env: entorno,
      stdio: ["ignore", "ignore", "inherit"],
    });
    procesos.push(driver);
    const cliente = new Cliente(`http://127.0.0.1:${puerto}`);
    await hasta(async () => (await cliente.pedir("GET", "/status")).ready !== undefined, 20000, "WebKitWebDriver");
    const nueva = async () => {
      const v = await cliente.pedir("POST", "/session", {
        capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: DUVANTA_EXE, args: [] } } },
      });
      return new Sesion(cliente, v.sessionId);
    };
    const ajustes = join(carpeta, "config", "Duvanta", "config.json");
    const arrancado = {
      sesion: await nueva(),
      driver,
      bandeja,
      entorno,
      carpeta,
      config: () => (existsSync(ajustes) ? JSON.parse(readFileSync(ajustes, "utf8")) : {}),
      reabrir: async () => {
        await arrancado.sesion.cerrar().catch(() => {});
        arrancado.sesion = await nueva();
      },
      terminar: async () => {
        await arrancado.sesion.cerrar().catch(() => {});
        await terminar();
      },
    };
    return arrancado;
  } catch (e) {
    await terminar();
    throw e;
  }
}

// What stops these tests from running here, or nothing.
export function faltaParaExtremo() {
  for (const p of ["WebKitWebDriver", "Xvfb", "dbus-daemon"]) {
    const r = spawnSyncSeguro("sh", ["-c", `command -v ${p}`]);
    if (!r) return `${p} is missing (scripts/dependencias.sh installs it)`;
  }
  if (!existsSync(DUVANTA_EXE)) return `the program is not built: ${DUVANTA_EXE}`;
  if (!existsSync(ANFITRION_BANDEJA)) return `the tray host is not built: ${ANFITRION_BANDEJA}`;
  return null;
}

function spawnSyncSeguro(cmd, args) {
  return spawnSync(cmd, args, { stdio: "ignore" }).status === 0;
}
