// The program as the package installed it (DUVANTA_EXE), driven through its page under Xvfb.
// With DUVANTA_CAPTURA set, the window's picture is kept there (the metainfo's screenshot).
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { arrancar, hasta, faltaParaExtremo } from "../pagina/webdriver.mjs";

const falta = faltaParaExtremo();
if (falta) throw new Error(falta);

test("the installed program opens its window with its page and its version", async () => {
  const a = await arrancar();
  try {
    const s = a.sesion;
    assert.equal(await s.titulo(), "Duvanta");
    assert.equal(await s.texto("#boton"), "Iniciar");
    const estado = await s.invocar("estado");
    assert.equal(estado.ok?.version, process.env.DUVANTA_VERSION, JSON.stringify(estado));
    assert.equal(estado.ok?.so, "linux");
    // The page's own script and styles came from the installed program.
    assert.equal(await s.ejecutar("return typeof window.duvanta.invocar"), "function");
    // The page lists the adapters the installed program reads from this machine.
    const lista = await s.invocar("listar_tarjetas");
    const nombres = (lista.ok?.tarjetas ?? []).map((t) => t.nombre);
    const esperado = nombres.length ? nombres[0] : "No encontré tarjetas de red.";
    await hasta(async () => (await s.texto("#tarjetas")).includes(esperado), 30000, `the adapter list (${esperado})`);
    if (process.env.DUVANTA_CAPTURA) {
      const png = await s.c.pedir("GET", s.ruta("/screenshot"));
      writeFileSync(process.env.DUVANTA_CAPTURA, Buffer.from(png, "base64"));
    }
  } finally {
    await a.terminar();
  }
});
