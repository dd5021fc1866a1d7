// Opens the packaged page in headless Chromium with a scripted command bridge.
import { readFileSync, existsSync, mkdirSync } from "node:fs";
import { join, dirname, extname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const aqui = dirname(fileURLToPath(import.meta.url));
export const RAIZ = join(aqui, "..", "..");
const UI = join(RAIZ, "ui");
// Loopback origin: secure context, and every request is answered here, never sent.
export const ORIGEN = "http://127.0.0.1:9/";
// The build's version, passed by CTest (project(VERSION) in CMakeLists.txt).
export const VERSION = process.env.DUVANTA_VERSION;
if (!VERSION) throw new Error("DUVANTA_VERSION is not set: run the page tests through CTest");

// The program's content policy, read from its source.
function politica() {
  const fuente = readFileSync(join(RAIZ, "src/bandeja/comun/pagina.hpp"), "utf8");
  const m = fuente.match(/POLITICA_CONTENIDO\s*=\s*((?:\s*"[^"]*")+)\s*;/);
  if (!m) throw new Error("content policy not found in pagina.hpp");
  const texto = [...m[1].matchAll(/"([^"]*)"/g)].map((x) => x[1]).join("");
  return texto;
}
export const POLITICA = politica();

const TIPOS = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".png": "image/png" };

export const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

export async function lanzarNavegador() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
  });
}

// A stopped Linux machine with two adapters and two browsers, nothing chosen.
export function respuestasBase() {
  return {
    estado: { ok: { activo: false, tarjeta: "", firefox: false, navegador: "Firefox ESR", conexiones: 0, datos: 0, version: VERSION, so: "linux", soporte: "ayuda@duvanta.test" } },
    listar_tarjetas: {
      ok: {
        tarjetas: [
          { nombre: "eth0", descripcion: "Intel I219-V", estado: "Up", ip: "192.168.1.20", principal: true },
          { nombre: "wlan0", descripcion: "Realtek RTL8821CU", estado: "Disabled", ip: "", principal: false },
        ],
        principal: "",
        elegida: "",
        navegadores: [
          { id: "firefox", nombre: "Firefox ESR" },
          { id: "chromium", nombre: "Chromium" },
        ],
        navegador: "firefox",
      },
    },
    iconos_navegadores: { ok: {} },
    elegir_tarjeta: { ok: null },
    elegir_navegador: { ok: null },
    mostrar_ventana: { ok: null },
    bandeja_estado: { ok: null },
  };
}

// The bridge double: records every call and answers from a script. An answer is {ok: value},
// {error: text} or {espera: true} (held until the test lets it go); a list answers in turn
// and keeps its last item.
function instalarDoble({ respuestas, sinEventos }) {
  const llamadas = [];
  const oyentes = {};
  const pendientes = [];
  const guion = respuestas;
  const turno = {};
  const violaciones = [];
  document.addEventListener("securitypolicyviolation", (e) => violaciones.push(`${e.violatedDirective} ${e.blockedURI}`));
  const copia = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  window.__doble = {
    llamadas,
    violaciones,
    temas: [],
    dialogos: [],
    fijar(comando, respuesta) {
      guion[comando] = respuesta;
      delete turno[comando];
    },
    emitir(evento, payload) {
      for (const f of oyentes[evento] || []) f({ evento, payload });
    },
    pendientes: () => pendientes.map((p) => p.comando),
    soltar(comando, respuesta) {
      const i = pendientes.findIndex((p) => p.comando === comando);
      if (i < 0) throw new Error("nothing pending for " + comando);
      const [p] = pendientes.splice(i, 1);
      if ("error" in respuesta) p.rej(respuesta.error);
      else p.res(copia(respuesta.ok));
    },
  };
  window.duvanta = Object.freeze({
    invocar(comando, args = {}) {
      llamadas.push({ comando, args: copia(args) });
      let r = guion[comando];
      if (Array.isArray(r)) {
        turno[comando] = (turno[comando] ?? -1) + 1;
        r = r[Math.min(turno[comando], r.length - 1)];
      }
      if (r === undefined) return Promise.reject("sin respuesta para " + comando);
      if (r.espera) return new Promise((res, rej) => pendientes.push({ comando, res, rej }));
      if ("error" in r) return Promise.reject(r.error);
      return Promise.resolve(copia(r.ok));
    },
    ...(sinEventos
      ? {}
      : {
          escuchar(evento, f) {
            (oyentes[evento] ||= []).push(f);
            return () => {};
          },
        }),
    fijarTema(tema) {
      window.__doble.temas.push(tema);
      return Promise.resolve(null);
    },
  });
  // Blocking dialogs are answered at once and recorded.
  window.alert = (m) => window.__doble.dialogos.push(["alert", String(m)]);
  window.confirm = (m) => {
    window.__doble.dialogos.push(["confirm", String(m)]);
    return window.__doble.confirmar !== false;
  };
}

// Opens the page. opciones: respuestas (merged over the base), ancho, alto, esquema
// ("light"/"dark"), almacen (localStorage "apariencia" value), reloj (install a fake clock),
// sinEventos (a bridge without the event interface).
export async function abrir(navegador, opciones = {}) {
  const contexto = await navegador.newContext({
    viewport: { width: opciones.ancho ?? 720, height: opciones.alto ?? 680 },
    colorScheme: opciones.esquema ?? "light",
    reducedMotion: "reduce",
  });
  const page = await contexto.newPage();
  const externas = [];
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  // Anything the content policy blocks is reported on the console too.
  page.on("console", (m) => {
    if (m.type() === "error" && m.text().includes("Content Security Policy")) errores.push(m.text());
  });
  await page.route("**/*", async (ruta) => {
    const url = ruta.request().url();
    if (!url.startsWith(ORIGEN)) {
      externas.push(url);
      return ruta.abort();
    }
    const nombre = new URL(url).pathname.slice(1) || "index.html";
    const archivo = join(UI, nombre);
    if (nombre.includes("/") || !existsSync(archivo)) return ruta.fulfill({ status: 404, body: "" });
    return ruta.fulfill({
      status: 200,
      body: readFileSync(archivo),
      headers: { "Content-Type": TIPOS[extname(nombre)] ?? "application/octet-stream", "Content-Security-Policy": POLITICA },
    });
  });
  if (opciones.almacen !== undefined)
    await page.addInitScript((v) => localStorage.setItem("apariencia", v), opciones.almacen);
  await page.addInitScript(instalarDoble, {
    respuestas: { ...respuestasBase(), ...(opciones.respuestas ?? {}) },
    sinEventos: !!opciones.sinEventos,
  });
  if (opciones.reloj) await page.clock.install();
  await page.goto(ORIGEN + "index.html");
  const p = {
    page,
    externas,
    errores,
    cerrar: () => contexto.close(),
    llamadas: (comando) =>
      page.evaluate((c) => window.__doble.llamadas.filter((l) => !c || l.comando === c), comando ?? null),
    dialogos: () => page.evaluate(() => window.__doble.dialogos),
    violaciones: () => page.evaluate(() => window.__doble.violaciones),
    fijar: (comando, respuesta) => page.evaluate(([c, r]) => window.__doble.fijar(c, r), [comando, respuesta]),
    emitir: (evento, payload) => page.evaluate(([e, d]) => window.__doble.emitir(e, d), [evento, payload ?? null]),
    soltar: (comando, respuesta) => page.evaluate(([c, r]) => window.__doble.soltar(c, r), [comando, respuesta]),
    pendientes: () => page.evaluate(() => window.__doble.pendientes()),
    texto: (selector) => page.locator(selector).textContent(),
    visible: (selector) => page.locator(selector).isVisible(),
  };
  // Waits until fn(p) holds (checked from here, so a fake page clock does not stop it).
  p.hasta = async (fn, limite = 5000) => {
    const fin = Date.now() + limite;
    for (;;) {
      const v = await fn(p);
      if (v) return v;
      if (Date.now() > fin) throw new Error("timed out waiting for " + fn.toString());
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  return p;
}

// Where screenshots go: outside the repository.
export function carpetaCapturas() {
  const c = process.env.CAPTURAS || "/tmp/duvanta-capturas";
  mkdirSync(c, { recursive: true });
  return c;
}

// axe-core's checks of the page as it is now (WCAG 2.1 A and AA and best practices); answers
// the violations as "rule: target" lines.
const AXE = readFileSync(join(aqui, "node_modules", "axe-core", "axe.min.js"), "utf8");
export async function revisarAccesibilidad(page) {
  // At rest: no pointer over a control.
  await page.mouse.move(0, 0);
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(AXE);
  const violaciones = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(" ")} (${n.failureSummary?.split("\n")[1]?.trim() ?? ""})`));
  });
  return violaciones;
}
