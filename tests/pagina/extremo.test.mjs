// The real program, driven through its page by WebDriver under Xvfb.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync, readlinkSync, realpathSync } from "node:fs";
import { arrancar, hasta, faltaParaExtremo, DUVANTA_EXE } from "./webdriver.mjs";

const falta = faltaParaExtremo();
if (falta) throw new Error(falta);

test("the real page: files load under the program's policy, a browser button stores the choice, themes apply", async () => {
  const a = await arrancar();
  try {
    const s = a.sesion;
    assert.equal(await s.titulo(), "Duvanta");
    assert.equal(await s.texto("#boton"), "Iniciar");
    // The style sheet and both scripts loaded: the layout rule, the swatches, the bridge.
    const cargada = await s.ejecutar(
      "return [getComputedStyle(document.getElementById('boton')).width, document.querySelectorAll('#muestras button.muestra').length, typeof window.duvanta.invocar]",
    );
    assert.deepEqual(cargada, ["190px", 8, "function"]);
    // The policy refuses style attributes; styles set from script, like the swatch colours, apply.
    const estilos = await s.ejecutar(
      "const d = document.createElement('div'); d.innerHTML = '<b style=\"color: rgb(1, 2, 3)\">x</b>'; document.body.append(d);" +
        "const color = getComputedStyle(d.firstChild).color; d.remove();" +
        "return [color, getComputedStyle(document.querySelector('#muestras button.muestra')).backgroundColor]",
    );
    assert.notEqual(estilos[0], "rgb(1, 2, 3)");
    assert.equal(estilos[1], "rgb(0, 102, 204)");
    // The support address of this build reaches the page through the status.
    const estado = await s.invocar("estado");
    assert.equal(estado.ok?.soporte, process.env.DUVANTA_CORREO_SOPORTE ?? "soporte@ormelia.com", JSON.stringify(estado));

    // The browsers found on this machine, and a click on another one.
    await s.pulsar("#recargar");
    const ids = await hasta(async () => {
      const v = await s.ejecutar(
        "return [...document.querySelectorAll('#navegadores button')].map((b) => [b.dataset.id, b.getAttribute('aria-checked')])",
      );
      return v.length ? v : null;
    }, 30000, "the browser buttons");
    const otro = ids.find(([, marcado]) => marcado !== "true");
    assert.ok(otro, `needs two installed browsers (firefox-esr and chromium); found ${JSON.stringify(ids)}`);
    await s.pulsar(`#navegadores button[data-id="${otro[0]}"]`);
    await hasta(() => a.config().navegador === otro[0], 20000, "the settings file");
    assert.equal(await s.ejecutar("return document.activeElement.dataset.id"), otro[0]);

    // The appearance dialog stores the theme in the webview and the page turns dark.
    await s.pulsar("#apariencia");
    await s.pulsar('#temas [data-tema="oscuro"]');
    assert.deepEqual(
      await s.ejecutar(
        "return [document.documentElement.dataset.tema, getComputedStyle(document.body).backgroundColor, JSON.parse(localStorage.getItem('apariencia')).tema]",
      ),
      ["oscuro", "rgb(18, 24, 28)", "oscuro"],
    );
    await s.pulsar("#apariencia-listo");
    // The title bar's theme goes through the command table like every other call.
    const tema = (t) =>
      s.ejecutarAsincrono(
        "const listo = arguments[arguments.length - 1]; window.duvanta.fijarTema(arguments[0]).then(() => listo('ok'), listo);",
        t,
      );
    assert.equal(await tema("dark"), "ok");
    assert.equal(await tema(null), "ok");
    assert.equal(await tema("azul"), 'Tema desconocido: debe ser "dark", "light" o null.');
  } finally {
    await a.terminar();
  }
});

// Process ids of `raiz` and everything it started.
function arbol(raiz) {
  const hijos = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!hijos.has(ppid)) hijos.set(ppid, []);
      hijos.get(ppid).push(Number(d));
    } catch {
      // Ended meanwhile.
    }
  }
  const todos = [raiz];
  for (let i = 0; i < todos.length; i++) todos.push(...(hijos.get(todos[i]) ?? []));
  return todos;
}

// Process ids that hold a listening TCP socket.
function escuchando() {
  const r = spawnSync("ss", ["-Hltnp"], { encoding: "utf8" });
  return new Set([...r.stdout.matchAll(/pid=(\d+)/g)].map((m) => Number(m[1])));
}

test("only a start by the driver opens the automation channel; a normal start listens on nothing", async () => {
  const conDriver = await arrancar();
  try {
    const ejecutable = (p) => {
      try {
        return readlinkSync(`/proc/${p}/exe`);
      } catch {
        return "";
      }
    };
    const programa = arbol(conDriver.driver.pid).find((p) => ejecutable(p) === realpathSync(DUVANTA_EXE));
    assert.ok(programa, "the driver's program process");
    assert.ok(escuchando().has(programa), "the driver-started program listens for automation");
  } finally {
    await conDriver.terminar();
  }
  const normal = await arrancar({ driver: false });
  try {
    await hasta(() => spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Duvanta$"], { env: normal.entorno }).status === 0, 60000, "the window");
    const pids = arbol(normal.programa.pid);
    assert.ok(pids.length > 1, "the web processes run");
    const abiertos = escuchando();
    assert.deepEqual(pids.filter((p) => abiertos.has(p)), []);
  } finally {
    await normal.terminar();
  }
});
