// Runs inside the lab's computer namespace (started by extremo_lab.test.mjs): the program with
// the lab's two adapters, driven through its page. Any failure ends with a non-zero status.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { arrancar, hasta } from "./webdriver.mjs";

const segundaIp = process.env.LAB_SEGUNDA_IP;
const ns = process.env.LAB_NS;
if (!segundaIp || !/^dvl-[a-z0-9]+-pc$/.test(ns ?? "")) throw new Error("run by extremo_lab.test.mjs only");

// The lab's second link, always named by its namespace.
const ip = (...args) => {
  const r = spawnSync("ip", ["-n", ns, ...args], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
};
const segundaArriba = () => /<[^>]*\bUP\b/.test(ip("-o", "link", "show", "dev", "segunda"));
// The source rules that keep the second adapter's address off the main link.
const reglas = () => ip("rule", "show", "table", "9000").trim();

const a = await arrancar({ entornoExtra: { DUVANTA_TARJETAS_VIRTUALES: "1" } });
let codigo = 0;
// Dialogs are answered as a user would, and remembered: none is expected here.
const vistas = [];
try {
  const s = a.sesion;
  const atenderDialogos = async () => {
    const texto = await s.alerta();
    if (texto === null) return;
    vistas.push(texto);
    await s.aceptar();
  };
  const esperar = (fn, limite, que) =>
    hasta(async () => {
      await atenderDialogos();
      return fn();
    }, limite, que);

  // The main adapter by its radio; the browser's adapter follows by itself.
  await esperar(async () => (await s.todos("#tarjetas input[name=principal]")).length === 2, 30000, "both lab adapters in the table");
  await s.pulsar('#tarjetas input[name=principal][value="principal"]');
  await esperar(() => {
    const c = a.config();
    return c.principal === "principal" && c.tarjeta === "segunda";
  }, 60000, "the settings file to name both adapters");
  await esperar(
    async () => (await s.ejecutar("return document.querySelector('#tarjetas input[name=firefox][value=segunda]').checked")) === true,
    30000,
    "the browser's radio on the second adapter",
  );

  // Another browser button, then back to the one this machine starts best.
  const botones = await esperar(async () => {
    const v = await s.ejecutar("return [...document.querySelectorAll('#navegadores button')].map((b) => [b.dataset.id, b.getAttribute('aria-checked')])");
    return v.some(([, marcado]) => marcado === "true") ? v : null;
  }, 30000, "the browser buttons");
  const [elegido] = botones.find(([, marcado]) => marcado === "true");
  const otro = botones.find(([id]) => id !== elegido);
  assert.ok(otro, `needs two installed browsers (firefox-esr and chromium); found ${JSON.stringify(botones)}`);
  for (const id of [otro[0], elegido]) {
    await s.pulsar(`#navegadores button[data-id="${id}"]`);
    await esperar(() => a.config().navegador === id, 20000, `the settings file to name ${id}`);
  }

  // The second adapter is off, as after a previous session: Start switches it on.
  ip("link", "set", "dev", "segunda", "down");
  await s.pulsar("#boton");
  // An error dialog ends the wait early.
  await esperar(async () => vistas.length > 0 || (await s.texto("#pastilla-texto")) === "Activo", 120000, "the running state");
  assert.deepEqual(vistas, [], "no dialog was shown");
  const linea = await esperar(async () => {
    const t = await s.texto("#ip");
    return t.includes(" sale con IP ") ? t : null;
  }, 60000, "the exit line");
  assert.match(linea, new RegExp(` sale con IP ${segundaIp.replaceAll(".", "\\.")} · Laboratorio \\(Red de pruebas\\) · Proveedor del laboratorio$`));
  assert.equal(await s.texto("#boton"), "Parar");
  assert.match(await s.texto("#estado-titulo"), / sale por «segunda»$/);
  assert.ok(segundaArriba(), "the second adapter is on");
  assert.match(reglas(), new RegExp(`from ${segundaIp.replaceAll(".", "\\.")} lookup 9000`));
  await esperar(async () => (await s.texto("#estado-detalle")).includes(" está abierto y navega solo por esta conexión."), 60000, "the browser to be open");

  // Stop: the worker switches the second adapter off again, as the settings file says.
  await s.pulsar("#boton");
  await esperar(
    async () => (await s.texto("#pastilla-texto")) === "Detenido" && (await s.texto("#boton")) === "Iniciar",
    120000,
    "the stopped state",
  );
  assert.equal(await s.texto("#ip"), "");
  await esperar(() => !segundaArriba(), 20000, "the second adapter to be switched off");
  await esperar(() => reglas() === "", 20000, "the source rules to be removed");
  assert.deepEqual(vistas, [], "no dialog was shown");
} catch (e) {
  console.error(e);
  console.error("dialogs shown: " + JSON.stringify(vistas));
  codigo = 1;
} finally {
  await a.terminar();
}
process.exit(codigo);
