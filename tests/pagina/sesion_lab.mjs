// Runs inside the lab's computer namespace (started by extremo.test.mjs): the program with
// the lab's two adapters, driven through its page. Prints "SALTO: reason" when the program
// cannot do this yet; any failure ends with a non-zero status.
import assert from "node:assert/strict";
import { arrancar, hasta, NO_DISPONIBLE } from "./webdriver.mjs";

class Salto extends Error {}

const segundaIp = process.env.LAB_SEGUNDA_IP;
const a = await arrancar({ entornoExtra: { DUVANTA_TARJETAS_VIRTUALES: "1" } });
let codigo = 0;
// Dialogs are answered as a user would (the permission text, errors), and remembered.
const vistas = [];
try {
  const s = a.sesion;
  const atenderDialogos = async () => {
    const texto = await s.alerta();
    if (texto === null) return;
    vistas.push(texto);
    await s.aceptar();
  };

  const estado = await s.invocar("estado");
  const filas = async () => (await s.todos("#tarjetas input[name=principal]")).length;
  if (estado.fallo === NO_DISPONIBLE) {
    await s.pulsar("#recargar");
    await new Promise((r) => setTimeout(r, 3000));
    if ((await filas()) === 0) {
      throw new Salto(`the program lists no adapters and 'estado' answers "${NO_DISPONIBLE}"; this runs once the Linux adapters and the session commands exist`);
    }
  }

  // The main adapter by its radio; the browser's adapter follows by itself.
  await hasta(async () => (await filas()) === 2, 30000, "both lab adapters in the table");
  await s.pulsar('#tarjetas input[name=principal][value="principal"]');
  await hasta(async () => {
    await atenderDialogos();
    const c = a.config();
    return c.principal === "principal" && c.tarjeta === "segunda";
  }, 60000, "the settings file to name both adapters");
  await hasta(async () => {
    await atenderDialogos();
    return (await s.ejecutar("return document.querySelector('#tarjetas input[name=firefox][value=segunda]').checked")) === true;
  }, 30000, "the browser's radio on the second adapter");

  // Start.
  await s.pulsar("#boton");
  await hasta(async () => {
    await atenderDialogos();
    if (vistas.includes(NO_DISPONIBLE)) return true;
    return (await s.texto("#pastilla-texto")) === "Activo";
  }, 120000, "the running state");
  if (vistas.includes(NO_DISPONIBLE)) {
    throw new Salto(`'iniciar' answers "${NO_DISPONIBLE}"; this part runs once the session commands exist`);
  }
  const ip = await hasta(async () => {
    await atenderDialogos();
    const t = await s.texto("#ip");
    return t.includes(" sale con IP ") ? t : null;
  }, 60000, "the exit line");
  assert.match(ip, new RegExp(` sale con IP ${segundaIp.replaceAll(".", "\\.")} · Laboratorio \\(Red de pruebas\\) · Proveedor del laboratorio$`));
  assert.equal(await s.texto("#boton"), "Parar");
  assert.match(await s.texto("#estado-titulo"), / sale por «segunda»$/);

  // Stop.
  await s.pulsar("#boton");
  await hasta(async () => {
    await atenderDialogos();
    return (await s.texto("#pastilla-texto")) === "Detenido" && (await s.texto("#boton")) === "Iniciar";
  }, 120000, "the stopped state");
  assert.equal(await s.texto("#ip"), "");
  assert.deepEqual(vistas.filter((v) => !v.includes("una vez")), [], "no error was shown");
} catch (e) {
  if (e instanceof Salto) {
    console.log("SALTO: " + e.message);
  } else {
    console.error(e);
    console.error("dialogs shown: " + JSON.stringify(vistas));
    codigo = 1;
  }
} finally {
  await a.terminar();
}
process.exit(codigo);
