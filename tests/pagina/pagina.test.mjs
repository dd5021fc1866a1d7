// The page in real headless Chromium against a scripted command bridge.
import { test, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { lanzarNavegador, abrir, respuestasBase, carpetaCapturas, revisarAccesibilidad, VERSION } from "./ayuda.mjs";

let navegador;
const abiertas = [];
before(async () => {
  navegador = await lanzarNavegador();
});
after(async () => {
  await navegador?.close();
});
// Every page: no script error, no request outside its own files, no content-policy violation.
afterEach(async () => {
  while (abiertas.length) {
    const p = abiertas.pop();
    assert.deepEqual(p.errores, [], "page errors");
    assert.deepEqual(p.externas, [], "requests outside the page's own files");
    assert.deepEqual(await p.violaciones(), [], "content-policy violations");
    await p.cerrar();
  }
});

async function pagina(opciones = {}) {
  const p = await abrir(navegador, opciones);
  abiertas.push(p);
  return p;
}

const cuantas = async (p, comando) => (await p.llamadas(comando)).length;
const listado = (cambios) => {
  const base = respuestasBase().listar_tarjetas.ok;
  return { ok: { ...base, ...cambios } };
};
const tarjeta = (nombre, extra = {}) => ({ nombre, descripcion: "", estado: "Up", ip: "", principal: false, ...extra });
const enMarcha = (extra = {}) => ({
  ok: { ...respuestasBase().estado.ok, activo: true, tarjeta: "wlan0", firefox: true, datos: 1500000, ...extra },
});

test("content policy: no <base>, form target, plugin or frame, not even of the page's own files", async () => {
  const p = await pagina();
  await p.page.evaluate(() => {
    const poner = (donde, etiqueta, propiedad, valor) => {
      const e = document.createElement(etiqueta);
      e[propiedad] = valor;
      return donde.appendChild(e);
    };
    poner(document.head, "base", "href", "/otra/");
    poner(document.body, "iframe", "src", "index.html");
    poner(document.body, "object", "data", "index.html");
    poner(document.body, "form", "action", "index.html").submit();
  });
  const directivas = async () => [...new Set((await p.violaciones()).map((v) => v.split(" ")[0]))].sort();
  await p.hasta(async () => (await directivas()).length === 4);
  assert.deepEqual(await directivas(), ["base-uri", "form-action", "frame-src", "object-src"]);
  // Seen and expected (the console reports each block too): the check after every test
  // looks for others.
  await p.page.evaluate(() => {
    window.__doble.violaciones.length = 0;
  });
  assert.ok(p.errores.every((e) => e.includes("violates the following Content Security Policy directive")), p.errores.join("\n"));
  p.errores.length = 0;
});

test("fmtDatos: decimal units with a decimal comma", async () => {
  const p = await pagina();
  const casos = [
    [0, "0 KB"],
    [999999, "1000 KB"],
    [1500000, "1,5 MB"],
    [12500000, "12,5 MB"],
    [2345678901, "2,35 GB"],
  ];
  for (const [n, esperado] of casos) assert.equal(await p.page.evaluate((x) => fmtDatos(x), n), esperado, String(n));
});

test("colour tones: worked examples and the contrast floor", async () => {
  const p = await pagina();
  const r = await p.page.evaluate(() => {
    const a = apariencia;
    const pasos = (c, fondo, hacia) => {
      let x = c;
      let n = 0;
      while (a.contraste(x, fondo) < 4.5 && n < 40) {
        x = a.mezclar(x, hacia, 0.06);
        n++;
      }
      return [x, n];
    };
    return {
      naranjoClaro: a.tonos("#d9480f", false),
      naranjoOscuro: a.tonos("#d9480f", true),
      contrasteNaranjo: a.contraste("#d9480f", "#ffffff"),
      amarillo: pasos("#ffff00", "#ffffff", "#000000"),
      amarilloOscuro: a.tonos("#ffff00", true)["--acento"],
      grafito: pasos("#27313a", a.TARJETA_OSCURA, "#ffffff"),
      grafitoBoton: a.tonos("#27313a", true)["--boton"],
      sinCambio: ["#0066cc", "#15803d", "#db2777", "#00829a"].map((c) => a.tonos(c, false)["--boton"]),
      contraste00829a: a.contraste("#00829a", "#ffffff"),
      mitad: a.mezclar("#000000", "#010101", 0.5),
    };
  });
  assert.deepEqual(r.naranjoClaro, {
    "--acento": "#cc440e",
    "--acento-osc": "#a7380b",
    "--boton": "#cc440e",
    "--boton-osc": "#a7380b",
    "--acento-suave": "#fbede7",
  });
  assert.deepEqual(r.naranjoOscuro, {
    "--acento": "#df6738",
    "--acento-osc": "#e58560",
    "--boton": "#cc440e",
    "--boton-osc": "#d25a2b",
    "--acento-suave": "#3c2923",
  });
  assert.equal(r.contrasteNaranjo.toFixed(2), "4.30");
  assert.deepEqual(r.amarillo, ["#797900", 12]);
  assert.equal(r.amarilloOscuro, "#ffff00");
  assert.deepEqual(r.grafito, ["#838a8e", 9]);
  assert.equal(r.grafitoBoton, "#27313a");
  assert.deepEqual(r.sinCambio, ["#0066cc", "#15803d", "#db2777", "#00829a"]);
  assert.equal(r.contraste00829a.toFixed(2), "4.51");
  assert.equal(r.mitad, "#010101", "halves round up");
});

test("appearance: defaults, swatches, custom colour, themes, reset", async () => {
  const p = await pagina();
  const inline = () => p.page.evaluate(() => document.documentElement.getAttribute("style") || "");
  const tema = () => p.page.evaluate(() => document.documentElement.getAttribute("data-tema"));
  const guardado = () => p.page.evaluate(() => JSON.parse(localStorage.getItem("apariencia")));
  const marcadas = () =>
    p.page.evaluate(() => [...document.querySelectorAll('#muestras [aria-checked="true"]')].map((b) => b.title));
  assert.equal(await inline(), "");
  assert.equal(await tema(), null);
  assert.deepEqual(await p.page.evaluate(() => window.__doble.temas), [null]);

  await p.page.click("#apariencia");
  assert.ok(await p.page.evaluate(() => document.getElementById("dlg-apariencia").open));
  const nombres = await p.page.evaluate(() => [...document.querySelectorAll("#muestras button.muestra")].map((b) => b.title));
  assert.deepEqual(nombres, ["Azul Ormelia", "Verde azulado", "Índigo", "Grafito", "Naranjo", "Verde", "Rosa", "Morado"]);
  assert.deepEqual(await marcadas(), ["Azul Ormelia"]);

  await p.page.click('#muestras [title="Naranjo"]');
  assert.deepEqual(await guardado(), { tema: "auto", color: "#d9480f" });
  assert.match(await inline(), /--acento: #cc440e/);
  assert.deepEqual(await marcadas(), ["Naranjo"]);

  await p.page.click('#temas [data-tema="oscuro"]');
  assert.equal(await tema(), "oscuro");
  assert.match(await inline(), /--acento: #df6738/);
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(18, 24, 28)");
  assert.equal((await p.page.evaluate(() => window.__doble.temas)).at(-1), "dark");

  // The colour picker: a custom colour marks the custom swatch; the default one is the first swatch.
  const elegirColor = (c) =>
    p.page.evaluate((v) => {
      const i = document.getElementById("color-propio");
      i.value = v;
      i.dispatchEvent(new Event("input", { bubbles: true }));
    }, c);
  await elegirColor("#FFFF00");
  assert.equal((await guardado()).color, "#ffff00");
  assert.equal(await p.page.getAttribute("#muestra-propia", "aria-checked"), "true");
  assert.match(await inline(), /--boton: #797900/);
  await elegirColor("#0066cc");
  assert.equal(await inline(), "");
  assert.deepEqual(await marcadas(), ["Azul Ormelia"]);

  await p.page.click('#temas [data-tema="claro"]');
  assert.equal((await p.page.evaluate(() => window.__doble.temas)).at(-1), "light");
  await p.page.click("#apariencia-restablecer");
  assert.deepEqual(await guardado(), { tema: "auto", color: "#0066cc" });
  assert.equal(await tema(), null);
  assert.equal((await p.page.evaluate(() => window.__doble.temas)).at(-1), null);
  await p.page.click("#apariencia-listo");
  assert.equal(await p.page.evaluate(() => document.getElementById("dlg-apariencia").open), false);
});

test("appearance: a stored choice applies before the page script runs; bad storage gives defaults", async () => {
  const casos = [
    [JSON.stringify({ tema: "oscuro", color: "#27313a" }), "oscuro", /--acento: #838a8e/],
    ["{no es json", null, /^$/],
    [JSON.stringify({ tema: "azul", color: "rojo" }), null, /^$/],
  ];
  for (const [almacen, tema, estilo] of casos) {
    const p = await pagina({ almacen, esquema: "dark" });
    assert.equal(await p.page.evaluate(() => document.documentElement.getAttribute("data-tema")), tema, almacen);
    assert.match(await p.page.evaluate(() => document.documentElement.getAttribute("style") || ""), estilo, almacen);
  }
  // "auto" follows the system at once, tones and title bar too; "claro" does not.
  const fondo = (p) => p.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const p = await pagina({ esquema: "dark", almacen: JSON.stringify({ tema: "auto", color: "#d9480f" }) });
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.body).color), "rgb(233, 238, 241)");
  assert.match(await p.page.evaluate(() => document.documentElement.getAttribute("style")), /--acento: #df6738/);
  await p.page.emulateMedia({ colorScheme: "light" });
  // The sheet follows the scheme at once; the tones follow on the scheme's change event.
  const estilo = () => p.page.evaluate(() => document.documentElement.getAttribute("style"));
  await p.hasta(async () => (await fondo(p)) === "rgb(244, 246, 248)" && /--acento: #cc440e/.test(await estilo()));
  assert.deepEqual(await p.page.evaluate(() => window.__doble.temas), [null, null]);
  const q = await pagina({ esquema: "light", almacen: JSON.stringify({ tema: "claro", color: "#0066cc" }) });
  await q.page.emulateMedia({ colorScheme: "dark" });
  // Applied again on the scheme's change event, still light.
  await q.hasta(async () => (await q.page.evaluate(() => window.__doble.temas)).length === 2);
  assert.equal(await fondo(q), "rgb(244, 246, 248)");
  assert.deepEqual(await q.page.evaluate(() => window.__doble.temas), ["light", "light"]);
});

test("adapter table: the main adapter is never guessed and the rules of both columns", async () => {
  const casos = [
    {
      nombre: "listed main adapter missing from the list",
      listado: { tarjetas: [tarjeta("eth0"), tarjeta("wlan0")], principal: "usb0", elegida: "wlan0" },
      esquema: "Conexión principal (elígela abajo)",
      aviso: "Primero marca en la columna Principal la conexión de todo el equipo (normalmente el cable); después, la del Navegador.",
      principal: [],
      firefox: ["wlan0"],
      bloqueadas: { eth0: "Elige primero la conexión principal", wlan0: "Elige primero la conexión principal" },
      elegir: [],
    },
    {
      nombre: "stored browser adapter equal to the main one",
      listado: { tarjetas: [tarjeta("eth0"), tarjeta("usb0"), tarjeta("wlan0")], principal: "usb0", elegida: "usb0" },
      esquema: "usb0",
      aviso: null,
      principal: ["usb0"],
      // The program picks the browser's adapter; the page never writes one by itself.
      firefox: [],
      bloqueadas: { usb0: "Es tu conexión principal" },
      elegir: [],
    },
    {
      nombre: "a single adapter, chosen as main",
      listado: { tarjetas: [tarjeta("eth0", { principal: true })], principal: "eth0", elegida: "" },
      esquema: "eth0",
      aviso: "Este equipo tiene una sola tarjeta de red: hace falta otra (Wi-Fi o cable) para usar dos salidas distintas.",
      principal: ["eth0"],
      firefox: [],
      bloqueadas: { eth0: "Es tu conexión principal" },
      elegir: [],
    },
    {
      nombre: "the saved settings could not be read",
      listado: {
        tarjetas: [tarjeta("eth0"), tarjeta("wlan0")],
        principal: "",
        elegida: "",
        aviso: "No pude leer tus ajustes guardados; los guardé aparte y empecé con ajustes nuevos.",
      },
      esquema: "Conexión principal (elígela abajo)",
      aviso: "No pude leer tus ajustes guardados; los guardé aparte y empecé con ajustes nuevos.",
      principal: [],
      firefox: [],
      bloqueadas: { eth0: "Elige primero la conexión principal", wlan0: "Elige primero la conexión principal" },
      elegir: [],
    },
    {
      nombre: "the system routes through another adapter",
      listado: {
        tarjetas: [tarjeta("eth0"), tarjeta("wlan0", { principal: true }), tarjeta("usb0")],
        principal: "eth0",
        elegida: "usb0",
      },
      esquema: "eth0",
      aviso: "El sistema está usando «wlan0» para todo el equipo en vez de «eth0». Corregir ahora",
      principal: ["eth0"],
      firefox: ["usb0"],
      bloqueadas: { eth0: "Es tu conexión principal" },
      elegir: [],
    },
  ];
  for (const c of casos) {
    const p = await pagina({ respuestas: { listar_tarjetas: listado(c.listado) } });
    await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === c.listado.tarjetas.length);
    const r = await p.page.evaluate(() => {
      const radios = (n) => [...document.querySelectorAll(`input[name=${n}]`)];
      return {
        principal: radios("principal").filter((x) => x.checked).map((x) => x.value),
        firefox: radios("firefox").filter((x) => x.checked).map((x) => x.value),
        bloqueadas: Object.fromEntries(
          radios("firefox")
            .filter((x) => x.dataset.bloqueada !== undefined)
            .map((x) => [x.value, x.getAttribute("aria-disabled") === "true" && !x.disabled && x.parentElement.title]),
        ),
        libres: radios("firefox")
          .filter((x) => x.dataset.bloqueada === undefined)
          .map((x) => [x.disabled, x.parentElement.title]),
        aviso: document.getElementById("aviso").hidden ? null : document.getElementById("aviso").textContent,
        esquema: document.getElementById("esq-principal").textContent,
      };
    });
    assert.deepEqual(r.principal, c.principal, c.nombre);
    assert.deepEqual(r.firefox, c.firefox, c.nombre);
    assert.deepEqual(r.bloqueadas, c.bloqueadas, c.nombre);
    for (const l of r.libres) assert.deepEqual(l, [false, "Conexión para Firefox ESR"], c.nombre);
    assert.equal(r.aviso, c.aviso, c.nombre);
    assert.equal(r.esquema, c.esquema, c.nombre);
    assert.deepEqual((await p.llamadas("elegir_tarjeta")).map((l) => l.args), c.elegir, c.nombre);
  }

  // No adapter at all.
  const p = await pagina({ respuestas: { listar_tarjetas: listado({ tarjetas: [] }) } });
  await p.hasta(async () => (await p.texto("#tarjetas")) === "No encontré tarjetas de red.");
  assert.equal(await p.page.locator("#tarjetas .error").count(), 1);
  assert.equal(await p.visible("#aviso"), false);
});

test("adapter rows: detail line, chip, state texts and accessible names", async () => {
  const p = await pagina({
    respuestas: {
      estado: { ok: { ...respuestasBase().estado.ok, so: "windows" } },
      listar_tarjetas: listado({
        tarjetas: [
          tarjeta("Ethernet", { descripcion: "Intel(R) I219-V", estado: "Up", ip: "192.168.1.20", principal: true }),
          tarjeta("Wi-Fi", { descripcion: "", estado: "Not Present" }),
          tarjeta("USB", { descripcion: "Realtek", estado: "Extraño" }),
        ],
      }),
      buscar_actualizacion: { ok: null },
    },
  });
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === 3);
  const detalles = await p.page.locator(".fila-tarjeta .detalle").allTextContents();
  assert.deepEqual(detalles, ["Intel(R) I219-V · Conectada · IP 192.168.1.20", "No disponible", "Realtek · Extraño"]);
  assert.equal(await p.page.getAttribute(".fila-tarjeta .detalle >> nth=0", "title"), detalles[0]);
  assert.equal(await p.texto(".chip"), "Windows la usa ahora");
  assert.equal(await p.page.getByRole("radio", { name: "Wi-Fi como conexión principal" }).count(), 1);
  assert.equal(await p.page.getByRole("radio", { name: "Wi-Fi para el navegador" }).count(), 1);
  // Windows: the update link and the footer text.
  assert.equal(await p.visible("#actualizaciones"), true);
  assert.equal(await p.texto("#pie-texto"), "Al minimizar, queda junto al reloj.");
});

test("choosing adapters stores them, applies once both are set, and asks for permission once", async () => {
  const dos = listado({ tarjetas: [tarjeta("eth0"), tarjeta("wlan0")], principal: "", elegida: "" });
  const elegidas = listado({ tarjetas: [tarjeta("eth0"), tarjeta("wlan0")], principal: "eth0", elegida: "wlan0" });
  const p = await pagina({
    reloj: true,
    respuestas: {
      listar_tarjetas: [dos, elegidas],
      aplicar: [{ error: "PREPARAR" }, { ok: null }],
      preparar: { ok: null },
    },
  });
  await p.hasta(async () => (await p.page.locator("input[name=principal]").count()) === 2);
  await p.page.check('input[name=principal][value="eth0"]');
  await p.hasta(async () => (await cuantas(p, "aplicar")) === 2);
  assert.deepEqual((await p.llamadas("elegir_tarjeta")).map((l) => l.args), [{ cual: "principal", nombre: "eth0" }]);
  assert.equal(await cuantas(p, "preparar"), 1);
  assert.deepEqual(await p.dialogos(), [
    [
      "alert",
      "El sistema te pedirá tu contraseña de administrador una vez: así se instala una copia protegida de la app que puede dejar tu conexión principal como la de todo el equipo y encender o apagar la del navegador, sin volver a preguntar.",
    ],
  ]);
  // No listing on a timer: the program's "tarjeta-cambiada" lists again.
  const antes = await cuantas(p, "listar_tarjetas");
  await p.page.clock.runFor(10000);
  assert.equal(await cuantas(p, "listar_tarjetas"), antes);
  await p.emitir("tarjeta-cambiada");
  await p.hasta(async () => (await cuantas(p, "listar_tarjetas")) === antes + 1);
  assert.equal(await p.page.isChecked('input[name=firefox][value="wlan0"]'), true);

  // "Corregir ahora": a failure is shown and the table listed again; after a successful
  // apply the next listing hides the notice.
  const mal = listado({ tarjetas: [tarjeta("eth0"), tarjeta("wlan0", { principal: true })], principal: "eth0", elegida: "wlan0" });
  const bien = listado({ tarjetas: [tarjeta("eth0", { principal: true }), tarjeta("wlan0")], principal: "eth0", elegida: "wlan0" });
  const q = await pagina({ respuestas: { listar_tarjetas: mal, aplicar: { error: "No se pudo ajustar." } } });
  await q.page.click("#corregir");
  await q.hasta(async () => (await q.dialogos()).length === 1);
  assert.deepEqual(await q.dialogos(), [["alert", "No se pudo ajustar."]]);
  await q.hasta(async () => (await q.texto("#corregir")) === "Corregir ahora");
  await q.fijar("aplicar", { ok: null });
  await q.fijar("listar_tarjetas", bien);
  await q.page.click("#corregir");
  await q.hasta(async () => !(await q.visible("#aviso")));
  assert.equal(await cuantas(q, "aplicar"), 2);
});

test("Start and Stop: progress labels, running state, exit line, tray only on change", async () => {
  const p = await pagina({
    respuestas: {
      listar_tarjetas: listado({ tarjetas: [tarjeta("eth0", { ip: "10.1.0.2" }), tarjeta("wlan0")], principal: "eth0", elegida: "wlan0" }),
      iniciar: { espera: true },
      ip_publica: { espera: true },
    },
  });
  await p.hasta(async () => (await p.texto("#esq-nav")) === "Firefox ESR → wlan0");
  assert.equal(await p.texto("#esq-principal-det"), "Todo el equipo y tus otros navegadores · IP 10.1.0.2");
  await p.page.click("#boton");
  await p.hasta(async () => (await p.pendientes()).includes("iniciar"));
  assert.equal(await p.texto("#boton"), "Encendiendo la tarjeta…");
  assert.equal(await p.page.isDisabled("#boton"), true);
  // A status refresh while busy leaves the button alone.
  await p.page.evaluate(() => refrescar());
  assert.equal(await p.texto("#boton"), "Encendiendo la tarjeta…");

  await p.fijar("estado", enMarcha());
  await p.soltar("iniciar", { ok: { tarjeta: "wlan0", puerto: 10808 } });
  await p.hasta(async () => (await p.texto("#boton")) === "Parar");
  assert.deepEqual((await p.llamadas("iniciar")).map((l) => l.args), [{ abrir: true }]);
  assert.equal(await p.texto("#ip"), "Comprobando la salida a internet…");
  assert.equal(await p.texto("#pastilla-texto"), "Activo");
  assert.equal(await p.texto("#estado-titulo"), "Firefox ESR sale por «wlan0»");
  assert.equal(
    await p.texto("#estado-detalle"),
    "Firefox ESR está abierto y navega solo por esta conexión. El resto del equipo (y tus otros navegadores) sigue por la principal.",
  );
  assert.equal(await p.visible("#probar"), true);
  assert.equal(await p.visible("#reabrir"), false);
  assert.equal(
    await p.page.evaluate(() => [...document.querySelectorAll("#tarjetas input, #navegadores button")].every((x) => x.getAttribute("aria-disabled") === "true")),
    true,
  );
  assert.equal(await p.texto("#esq-nav-det"), "1,5 MB por esta conexión");
  assert.equal(await p.page.evaluate(() => document.getElementById("esquema").classList.contains("activo")), true);

  await p.soltar("ip_publica", { ok: { ip: "203.0.113.7", codigo: "CL", pais: "Chile", ciudad: "Santiago", proveedor: "Entel" } });
  await p.hasta(async () => (await p.texto("#ip")) === "Firefox ESR sale con IP 203.0.113.7 · Chile (Santiago) · Entel");
  assert.equal(await p.texto("#esq-nav-det"), "Sale con IP 203.0.113.7 · CL · 1,5 MB por esta conexión");

  // The browser was closed: reopen offered.
  await p.fijar("estado", enMarcha({ firefox: false }));
  await p.page.evaluate(() => refrescar());
  assert.equal(await p.texto("#estado-detalle"), "Firefox ESR está cerrado. La conexión sigue lista.");
  assert.equal(await p.texto("#reabrir"), "Volver a abrir Firefox ESR");
  assert.equal(await p.visible("#reabrir"), true);
  await p.fijar("reabrir_firefox", [{ error: "No encontré el navegador." }, { ok: null }]);
  await p.page.click("#reabrir");
  await p.hasta(async () => (await p.dialogos()).length === 1);
  assert.deepEqual(await p.dialogos(), [["alert", "No encontré el navegador."]]);
  await p.fijar("estado", enMarcha());
  await p.page.click("#reabrir");
  await p.hasta(async () => !(await p.visible("#reabrir")));
  assert.equal(await cuantas(p, "reabrir_firefox"), 2);
  await p.fijar("estado", enMarcha({ firefox: false }));
  await p.page.evaluate(() => refrescar());

  // Tray: one call per change, none for identical refreshes.
  await p.page.evaluate(() => refrescar());
  await p.page.evaluate(() => refrescar());
  assert.deepEqual(
    (await p.llamadas("bandeja_estado")).map((l) => l.args),
    [
      { activo: false, texto: "Detenido", navegador: "Firefox ESR", salida: true },
      { activo: true, texto: "Firefox ESR sale por «wlan0»", navegador: "Firefox ESR", salida: true },
    ],
  );

  // Stop.
  await p.fijar("parar", { espera: true });
  await p.page.click("#boton");
  await p.hasta(async () => (await p.pendientes()).includes("parar"));
  assert.equal(await p.texto("#boton"), "Cerrando Firefox ESR y apagando la tarjeta…");
  await p.fijar("estado", respuestasBase().estado);
  const listasAntes = await cuantas(p, "listar_tarjetas");
  await p.soltar("parar", { ok: null });
  // The adapter list is read again once the stop answers.
  await p.hasta(async () => (await cuantas(p, "listar_tarjetas")) > listasAntes);
  await p.hasta(async () => (await p.texto("#boton")) === "Iniciar");
  assert.equal(await p.visible("#ip"), false);
  assert.equal(await p.texto("#pastilla-texto"), "Detenido");
  assert.equal(await p.page.isDisabled("#boton"), false);

  // An exit lookup that fails shows its text in the error colour.
  await p.fijar("iniciar", { ok: null });
  await p.fijar("estado", enMarcha());
  await p.fijar("ip_publica", { error: "Sin internet por esa tarjeta" });
  await p.page.click("#boton");
  await p.hasta(async () => (await p.texto("#ip")) === "Sin internet por esa tarjeta");
  assert.equal(await p.page.evaluate(() => document.getElementById("ip").classList.contains("error")), true);
});

test("PREPARAR on Start: the permission text, one consent, exactly one retry", async () => {
  const casos = [
    { iniciar: [{ error: "PREPARAR" }, { ok: null }], alerts: 1, preparar: 1 },
    { iniciar: [{ error: "PREPARAR" }, { error: "PREPARAR" }, { ok: null }], alerts: 2, preparar: 1 },
    { iniciar: [{ error: "Falta elegir la tarjeta." }], alerts: 1, preparar: 0 },
  ];
  for (const c of casos) {
    const p = await pagina({ respuestas: { iniciar: c.iniciar, preparar: { ok: null }, ip_publica: { espera: true } } });
    await p.page.click("#boton");
    await p.hasta(async () => !(await p.page.isDisabled("#boton")) && (await cuantas(p, "iniciar")) >= 1);
    await p.hasta(async () => (await p.dialogos()).length === c.alerts);
    assert.equal(await cuantas(p, "iniciar"), c.preparar + 1, JSON.stringify(c.iniciar));
    assert.equal(await cuantas(p, "preparar"), c.preparar);
    const d = await p.dialogos();
    if (c.preparar) assert.match(d[0][1], /^El sistema te pedirá tu contraseña de administrador una vez/);
    if (c.alerts === 2) assert.deepEqual(d[1], ["alert", "PREPARAR"]);
    // Every message brings the window forward first.
    assert.ok((await cuantas(p, "mostrar_ventana")) >= c.alerts);
  }
});

test("PREPARAR where the system's network service refuses this user: said before the consent", async () => {
  const casos = [
    { negado: true, texto: /^El administrador de este equipo no deja que cambies las conexiones de red con NetworkManager; la app usará su propio permiso\. El sistema te pedirá tu contraseña de administrador una vez/ },
    { negado: false, texto: /^El sistema te pedirá tu contraseña de administrador una vez/ },
  ];
  for (const c of casos) {
    const p = await pagina({
      respuestas: {
        listar_tarjetas: listado({ permiso_negado: c.negado }),
        iniciar: [{ error: "PREPARAR" }, { ok: null }],
        preparar: { ok: null },
        ip_publica: { espera: true },
      },
    });
    await p.hasta(async () => (await cuantas(p, "listar_tarjetas")) >= 1);
    await p.page.click("#boton");
    await p.hasta(async () => (await p.dialogos()).length === 1);
    assert.match((await p.dialogos())[0][1], c.texto);
    await p.hasta(async () => (await cuantas(p, "iniciar")) === 2);
    assert.equal(await cuantas(p, "preparar"), 1);
  }
});

test("tray events: Start ignored while busy; brings the window forward when something is missing", async () => {
  const p = await pagina({ respuestas: { iniciar: { espera: true } } });
  await p.hasta(async () => (await cuantas(p, "listar_tarjetas")) >= 1);
  await p.emitir("bandeja-boton");
  await p.hasta(async () => (await p.pendientes()).includes("iniciar"));
  // Nothing was chosen: the window came forward before the Start.
  const orden = (await p.llamadas()).map((l) => l.comando).filter((c) => c === "mostrar_ventana" || c === "iniciar");
  assert.deepEqual(orden, ["mostrar_ventana", "iniciar"]);
  await p.emitir("bandeja-boton");
  await p.emitir("bandeja-boton");
  assert.equal(await cuantas(p, "iniciar"), 1);
  await p.soltar("iniciar", { error: "Elige primero la conexión principal." });
  await p.hasta(async () => (await p.dialogos()).length === 1);
  assert.deepEqual(await p.dialogos(), [["alert", "Elige primero la conexión principal."]]);

  // "bandeja-navegador": stopped, only the window; running, reopen.
  const antes = await cuantas(p, "mostrar_ventana");
  await p.emitir("bandeja-navegador");
  await p.hasta(async () => (await cuantas(p, "mostrar_ventana")) === antes + 1);
  assert.equal(await cuantas(p, "reabrir_firefox"), 0);
  await p.fijar("estado", enMarcha({ firefox: false }));
  await p.fijar("reabrir_firefox", { ok: null });
  await p.page.evaluate(() => refrescar());
  await p.emitir("bandeja-navegador");
  await p.hasta(async () => (await cuantas(p, "reabrir_firefox")) === 1);

  // Running, tray Start/Stop stops.
  await p.fijar("parar", { ok: null });
  await p.emitir("bandeja-boton");
  await p.hasta(async () => (await cuantas(p, "parar")) === 1);
});

test("a change of the browser's adapter during a session: the list shows it at once", async () => {
  const filas = (estado) => [
    tarjeta("eth0", { estado: "Up", ip: "192.168.1.20", principal: true }),
    tarjeta("wlan0", { estado, ip: "10.2.0.2" }),
  ];
  const p = await pagina({
    respuestas: {
      estado: enMarcha(),
      listar_tarjetas: listado({ tarjetas: filas("Up"), principal: "eth0", elegida: "wlan0" }),
    },
  });
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta .detalle >> nth=1").textContent()) === "Conectada · IP 10.2.0.2");
  await p.fijar("listar_tarjetas", listado({ tarjetas: filas("Disconnected"), principal: "eth0", elegida: "wlan0" }));
  await p.emitir("tarjeta-cambiada");
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta .detalle >> nth=1").textContent()) === "Encendida, sin conexión · IP 10.2.0.2");
  assert.equal(await cuantas(p, "iniciar"), 0);
});

test("a session that loses its way out: warning line, pill, exit line, adapter row and tray; then back", async () => {
  const filas = (estado, ip = "10.2.0.2") => [
    tarjeta("eth0", { estado: "Up", ip: "192.168.1.20", principal: true }),
    tarjeta("wlan0", { estado, ip }),
  ];
  const ubicacion = { ok: { ip: "203.0.113.7", codigo: "CL", pais: "Chile", ciudad: "", proveedor: "Entel" } };
  const p = await pagina({
    respuestas: {
      listar_tarjetas: listado({ tarjetas: filas("Disabled", ""), principal: "eth0", elegida: "wlan0" }),
      iniciar: { ok: { tarjeta: "wlan0", puerto: 10808 } },
      ip_publica: ubicacion,
    },
  });
  const fila = () => p.page.locator(".fila-tarjeta .detalle >> nth=1").textContent();
  await p.hasta(async () => (await fila()) === "Apagada · se enciende al iniciar");
  await p.fijar("estado", enMarcha({ salida: true }));
  await p.fijar("listar_tarjetas", listado({ tarjetas: filas("Up"), principal: "eth0", elegida: "wlan0" }));
  await p.page.click("#boton");
  await p.hasta(async () => (await p.texto("#ip")) === "Firefox ESR sale con IP 203.0.113.7 · Chile · Entel");
  assert.equal(await p.visible("#estado-aviso"), false);

  // The link goes: the session runs on, and the window says the browser is cut off.
  const listas = await cuantas(p, "listar_tarjetas");
  await p.fijar("estado", enMarcha({ salida: false }));
  await p.fijar("listar_tarjetas", listado({ tarjetas: filas("Disabled", ""), principal: "eth0", elegida: "wlan0" }));
  await p.page.evaluate(() => refrescar());
  assert.equal(await p.texto("#pastilla-texto"), "Activo");
  assert.equal(await p.texto("#estado-aviso"), "Sin conexión por «wlan0»: Firefox ESR no navega hasta que vuelva. Nada sale por la principal.");
  const colores = await p.page.evaluate(() => {
    const css = getComputedStyle(document.documentElement);
    const color = (id) => getComputedStyle(document.getElementById(id)).color;
    const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.trim().slice(i, i + 2), 16)).join(", ")})`;
    return { aviso: color("estado-aviso"), pastilla: color("pastilla"), esperado: rgb(css.getPropertyValue("--aviso")) };
  });
  assert.equal(colores.aviso, colores.esperado, "the warning line in the warning colour");
  assert.equal(colores.pastilla, colores.esperado, "the pill in the warning colour");
  assert.equal(await p.texto("#estado-titulo"), "Firefox ESR sin conexión por «wlan0»");
  assert.equal(await p.texto("#estado-detalle"), "Firefox ESR está abierto. La sesión sigue y vuelve sola cuando «wlan0» tenga conexión.");
  assert.equal(await p.texto("#ip"), "Sin salida ahora. La última IP de salida fue 203.0.113.7.");
  assert.equal(await p.page.evaluate(() => document.getElementById("ip").classList.contains("antigua")), true);
  assert.equal(await p.texto("#esq-nav-det"), "Sin conexión ahora · 1,5 MB por esta conexión");
  // The table is read again and its row says what is true while running.
  await p.hasta(async () => (await cuantas(p, "listar_tarjetas")) > listas);
  await p.hasta(async () => (await fila()) === "Apagada");
  const bandeja = async () => (await p.llamadas("bandeja_estado")).at(-1).args;
  assert.deepEqual(await bandeja(), { activo: true, texto: "Firefox ESR sin conexión por «wlan0»", navegador: "Firefox ESR", salida: false });

  // It comes back: said so, the exit line is found again, the tray follows.
  const ubicaciones = await cuantas(p, "ip_publica");
  await p.fijar("estado", enMarcha({ salida: true }));
  await p.fijar("listar_tarjetas", listado({ tarjetas: filas("Up"), principal: "eth0", elegida: "wlan0" }));
  await p.page.evaluate(() => refrescar());
  assert.equal(await p.texto("#estado-aviso"), "Volvió la conexión por «wlan0»: Firefox ESR navega de nuevo por ella.");
  assert.equal(await p.texto("#estado-titulo"), "Firefox ESR sale por «wlan0»");
  await p.hasta(async () => (await cuantas(p, "ip_publica")) > ubicaciones);
  await p.hasta(async () => (await p.texto("#ip")) === "Firefox ESR sale con IP 203.0.113.7 · Chile · Entel");
  await p.hasta(async () => (await fila()) === "Conectada · IP 10.2.0.2");
  assert.deepEqual(await bandeja(), { activo: true, texto: "Firefox ESR sale por «wlan0»", navegador: "Firefox ESR", salida: true });

  // Stop clears the line.
  await p.fijar("parar", { ok: null });
  await p.fijar("estado", respuestasBase().estado);
  await p.page.click("#boton");
  await p.hasta(async () => (await p.texto("#boton")) === "Iniciar");
  assert.equal(await p.visible("#estado-aviso"), false);
});

test("a session whose main connection goes: the page says the rest of the computer has none, the browser goes on", async () => {
  const filas = (principal) => [
    tarjeta("eth0", { estado: principal, ip: principal === "Up" ? "192.168.1.20" : "", principal: principal === "Up" }),
    tarjeta("wlan0", { estado: "Up", ip: "10.2.0.2" }),
  ];
  const p = await pagina({
    respuestas: {
      listar_tarjetas: listado({ tarjetas: filas("Up"), principal: "eth0", elegida: "wlan0" }),
      iniciar: { ok: { tarjeta: "wlan0", puerto: 10808 } },
      estado: enMarcha({ salida: true }),
    },
  });
  const detalle = () => p.texto("#estado-detalle");
  const normal =
    "Firefox ESR está abierto y navega solo por esta conexión. El resto del equipo (y tus otros navegadores) sigue por la principal.";
  await p.hasta(async () => (await detalle()) === normal);
  // What is blocked while the session runs says why, read with each control.
  await p.hasta(async () => (await p.page.locator("#motivo-sesion").count()) === 1);
  assert.equal(await p.texto("#motivo-sesion"),
    "Mientras la sesión sigue no se cambian las tarjetas ni el navegador: primero presiona Parar.");
  const descripciones = await p.page.evaluate(() =>
    [...document.querySelectorAll("#tarjetas input[type=radio], #navegadores button.nav")].map((x) => x.getAttribute("aria-describedby") ?? ""));
  assert.ok(descripciones.length > 0 && descripciones.every((d) => d.split(" ").includes("motivo-sesion")), String(descripciones));
  await p.fijar("listar_tarjetas", listado({ tarjetas: filas("Disconnected"), principal: "eth0", elegida: "wlan0" }));
  await p.page.evaluate(() => cargarTarjetas());
  await p.page.evaluate(() => refrescar());
  await p.hasta(
    async () =>
      (await detalle()) ===
      "Tu conexión principal «eth0» no tiene conexión: el resto del equipo (y tus otros navegadores) no tiene internet ahora. Firefox ESR sigue por «wlan0».",
  );
  assert.equal(await p.texto("#pastilla-texto"), "Activo");
  await p.fijar("listar_tarjetas", listado({ tarjetas: filas("Up"), principal: "eth0", elegida: "wlan0" }));
  await p.page.evaluate(() => cargarTarjetas());
  await p.page.evaluate(() => refrescar());
  await p.hasta(async () => (await detalle()) === normal);
});

test("during a session the blocked controls keep their Tab stop, read why, and take no choice by key or click", async () => {
  const p = await pagina({
    respuestas: {
      listar_tarjetas: listado({ tarjetas: [tarjeta("eth0"), tarjeta("wlan0")], principal: "eth0", elegida: "wlan0" }),
      estado: enMarcha({ salida: true }),
    },
  });
  await p.hasta(async () => (await p.page.locator("#motivo-sesion").count()) === 1 && (await p.page.locator(".fila-tarjeta").count()) === 2);
  const enfocado = () =>
    p.page.evaluate(() => {
      const a = document.activeElement;
      if (!a || a === document.body) return null;
      return {
        clave: a.dataset.id ?? (a.name ? `${a.name}=${a.value}` : a.id),
        bloqueado: a.getAttribute("aria-disabled") === "true" && !a.disabled,
        motivo: (a.getAttribute("aria-describedby") ?? "").split(" ").map((id) => document.getElementById(id)?.textContent ?? "")[0],
      };
    });
  // Tab from the top until the focus comes round again.
  const paradas = [];
  for (let i = 0; i < 80; i++) {
    await p.page.keyboard.press("Tab");
    const f = await enfocado();
    if (f && paradas.some((x) => x.clave === f.clave)) break;
    if (f) paradas.push(f);
  }
  const MOTIVO = "Mientras la sesión sigue no se cambian las tarjetas ni el navegador: primero presiona Parar.";
  assert.deepEqual(
    paradas.filter((f) => f.bloqueado),
    ["firefox", "principal=eth0", "firefox=wlan0"].map((clave) => ({ clave, bloqueado: true, motivo: MOTIVO })),
    JSON.stringify(paradas),
  );
  assert.deepEqual(await revisarAccesibilidad(p.page), []);

  // Keys and clicks on them choose nothing.
  const elecciones = async () => [await cuantas(p, "elegir_tarjeta"), await cuantas(p, "elegir_navegador")];
  const marcadas = () =>
    p.page.evaluate(() => [
      ...[...document.querySelectorAll("#tarjetas input:checked")].map((r) => `${r.name}=${r.value}`),
      document.querySelector('#navegadores [aria-checked="true"]')?.dataset.id,
    ]);
  const antes = await marcadas();
  assert.deepEqual(antes, ["principal=eth0", "firefox=wlan0", "firefox"]);
  const intentos = [
    ['input[name=principal][value="eth0"]', "ArrowDown"],
    ['input[name=principal][value="eth0"]', "Space"],
    ['input[name=firefox][value="wlan0"]', "ArrowUp"],
    ['#navegadores [data-id="firefox"]', "ArrowRight"],
    ['#navegadores [data-id="chromium"]', "Enter"],
    ['#navegadores [data-id="chromium"]', "Space"],
  ];
  for (const [donde, tecla] of intentos) {
    await p.page.focus(donde);
    await p.page.keyboard.press(tecla);
    assert.deepEqual(await marcadas(), antes, `${donde} ${tecla}`);
  }
  for (const donde of ['input[name=principal][value="wlan0"]', 'input[name=firefox][value="eth0"]', '#navegadores [data-id="chromium"]']) {
    await p.page.click(donde, { force: true });
    assert.deepEqual(await marcadas(), antes, donde);
  }
  await p.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.deepEqual(await elecciones(), [0, 0]);

  // Stopped, they are free again; the main row's browser radio stays blocked for its own reason.
  await p.fijar("estado", respuestasBase().estado);
  await p.page.evaluate(() => refrescar());
  await p.hasta(async () => (await p.page.locator("#motivo-sesion").count()) === 0);
  assert.deepEqual(
    await p.page.evaluate(() =>
      [...document.querySelectorAll("#tarjetas input, #navegadores button")]
        .filter((x) => x.getAttribute("aria-disabled") === "true")
        .map((x) => [x.dataset.id ?? `${x.name}=${x.value}`, x.getAttribute("aria-describedby")])),
    [["firefox=eth0", "razon-0"]],
  );
  await p.page.click('#navegadores [data-id="chromium"]');
  await p.hasta(async () => (await cuantas(p, "elegir_navegador")) === 1);
});

test("a failed start: the dialog, then a line that stays until the next action; the table is read again", async () => {
  const sinPrincipal = "Elige en Conexiones cuál es tu conexión principal (la de todo el equipo).";
  const p = await pagina({ respuestas: { iniciar: { error: sinPrincipal } } });
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === 2);
  const listas = await cuantas(p, "listar_tarjetas");
  await p.page.click("#boton");
  await p.hasta(async () => (await p.dialogos()).length === 1);
  assert.deepEqual(await p.dialogos(), [["alert", sinPrincipal]]);
  await p.hasta(async () => (await p.texto("#boton")) === "Iniciar");
  assert.equal(await p.texto("#estado-aviso"), `No se pudo iniciar. ${sinPrincipal} Luego presiona Iniciar otra vez.`);
  assert.equal(await p.page.evaluate(() => document.getElementById("estado-aviso").classList.contains("error")), true);
  await p.hasta(async () => (await cuantas(p, "listar_tarjetas")) > listas);
  // A status refresh keeps it; the next action ends it.
  await p.page.evaluate(() => refrescar());
  assert.equal(await p.visible("#estado-aviso"), true);
  await p.page.click("#recargar");
  assert.equal(await p.visible("#estado-aviso"), false);
});

test("a slow start: its step and seconds, the rest of the page waits, and Cancelar gives it up", async () => {
  const cancelado = "Cancelaste el inicio; la tarjeta quedó como estaba al parar.";
  const p = await pagina({
    respuestas: {
      listar_tarjetas: listado({ tarjetas: [tarjeta("eth0"), tarjeta("wlan0", { estado: "Disabled" })], principal: "eth0", elegida: "wlan0" }),
      iniciar: { espera: true },
      cancelar_inicio: { ok: null },
    },
  });
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === 2);
  await p.page.click("#boton");
  await p.hasta(async () => (await p.pendientes()).includes("iniciar"));
  assert.equal(await p.visible("#progreso"), true);
  assert.equal(await p.texto("#cancelar"), "Cancelar");
  const inertes = () => p.page.evaluate(() => [".conexiones", ".pie", "#apariencia"].map((s) => document.querySelector(s).inert));
  assert.deepEqual(await inertes(), [true, true, true]);
  for (const [paso, boton] of [["encender", "Encendiendo la tarjeta…"], ["direccion", "Esperando su dirección…"], ["ruta", "Revisando la ruta…"]]) {
    await p.fijar("estado", { ok: { ...respuestasBase().estado.ok, inicio: { paso, segundos: 7 } } });
    await p.page.evaluate(() => refrescar());
    assert.equal(await p.texto("#boton"), boton);
    assert.equal(await p.texto("#progreso-texto"), `${boton} · 7 s`);
  }
  // The page reads the status by itself while it waits.
  const estados = await cuantas(p, "estado");
  await p.hasta(async () => (await cuantas(p, "estado")) > estados, 3000);

  const listas = await cuantas(p, "listar_tarjetas");
  await p.page.click("#cancelar");
  await p.hasta(async () => (await cuantas(p, "cancelar_inicio")) === 1);
  assert.equal(await p.texto("#cancelar"), "Cancelando…");
  await p.fijar("estado", respuestasBase().estado);
  await p.soltar("iniciar", { error: cancelado });
  await p.hasta(async () => (await p.texto("#boton")) === "Iniciar");
  assert.deepEqual(await p.dialogos(), [], "a cancelled start is no error");
  assert.equal(await p.texto("#estado-aviso"), cancelado);
  assert.equal(await p.visible("#progreso"), false);
  assert.deepEqual(await inertes(), [false, false, false]);
  await p.hasta(async () => (await cuantas(p, "listar_tarjetas")) > listas);
});

test("a shell without events: the page works without its listeners; no context menu anywhere", async () => {
  const p = await pagina({ sinEventos: true, respuestas: { parar: { ok: null }, estado: enMarcha() } });
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === 2);
  await p.page.click("#boton");
  await p.hasta(async () => (await cuantas(p, "parar")) === 1);
  const suprimido = await p.page.evaluate(() =>
    ["#tarjetas", "#boton", "body"].map((sel) => {
      const ev = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.querySelector(sel).dispatchEvent(ev);
      return ev.defaultPrevented;
    }),
  );
  assert.deepEqual(suprimido, [true, true, true]);
});

test("browser buttons: click, keyboard, rejection, and a listing in flight", async () => {
  const tres = listado({
    navegadores: [
      { id: "firefox", nombre: "Firefox ESR" },
      { id: "chrome", nombre: "Google Chrome" },
      { id: "edge", nombre: "Microsoft Edge" },
    ],
    navegador: "firefox",
  });
  const p = await pagina({ respuestas: { listar_tarjetas: tres, iconos_navegadores: { ok: { chrome: "data:image/png;base64,iVBORw0KGgo=" } } } });
  await p.hasta(async () => (await p.page.locator("#navegadores button").count()) === 3);
  await p.hasta(async () => (await p.page.locator("#navegadores img").count()) === 1);
  const estadoBotones = () =>
    p.page.evaluate(() =>
      [...document.querySelectorAll("#navegadores button")].map((b) => [b.textContent, b.getAttribute("aria-checked"), b.tabIndex]),
    );
  assert.deepEqual(await estadoBotones(), [
    ["Firefox ESR", "true", 0],
    ["Chrome", "false", -1],
    ["Edge", "false", -1],
  ]);
  assert.equal(await p.page.getAttribute('#navegadores [data-id="edge"]', "title"), "Microsoft Edge");

  await p.fijar("estado", { ok: { ...respuestasBase().estado.ok, navegador: "Google Chrome" } });
  await p.page.click('#navegadores [data-id="chrome"]');
  assert.equal(await p.texto("#esq-nav"), "Google Chrome → segunda conexión");
  assert.deepEqual((await p.llamadas("elegir_navegador")).map((l) => l.args), [{ id: "chrome" }]);
  assert.equal(await p.page.evaluate(() => document.activeElement.dataset.id), "chrome");
  assert.equal(await p.visible("#esq-nav-icono"), true);
  // One icon only: the generic one (an SVG element) is hidden beside a real one.
  assert.equal(await p.visible("#esq-nav-generico"), false);

  // Right arrow from the last wraps to the first; left from the first wraps to the last.
  await p.page.focus('#navegadores [data-id="edge"]');
  await p.page.evaluate(() => (document.querySelector('#navegadores [data-id="edge"]').tabIndex = 0));
  await p.page.keyboard.press("ArrowRight");
  await p.hasta(async () => (await p.llamadas("elegir_navegador")).length === 2);
  assert.deepEqual((await p.llamadas("elegir_navegador")).at(-1).args, { id: "firefox" });
  await p.page.keyboard.press("ArrowLeft");
  await p.hasta(async () => (await p.llamadas("elegir_navegador")).length === 3);
  assert.deepEqual((await p.llamadas("elegir_navegador")).at(-1).args, { id: "edge" });
  assert.equal(await p.page.evaluate(() => document.activeElement.dataset.id), "edge");

  // Clicking the chosen one does nothing.
  await p.page.click('#navegadores [data-id="edge"]');
  assert.equal((await p.llamadas("elegir_navegador")).length, 3);

  // A rejected choice puts the previous one back.
  await p.fijar("elegir_navegador", { error: "No se pudo guardar." });
  await p.page.click('#navegadores [data-id="firefox"]');
  await p.hasta(async () => (await p.dialogos()).length === 1);
  assert.deepEqual(await p.dialogos(), [["alert", "No se pudo guardar."]]);
  assert.equal(await p.page.getAttribute('#navegadores [data-id="edge"]', "aria-checked"), "true");

  // A listing that started before a click keeps the click's choice.
  await p.fijar("elegir_navegador", { ok: null });
  await p.fijar("listar_tarjetas", { espera: true });
  await p.page.click("#recargar");
  await p.hasta(async () => (await p.pendientes()).includes("listar_tarjetas"));
  await p.page.click('#navegadores [data-id="chrome"]');
  await p.soltar("listar_tarjetas", tres);
  await p.hasta(async () => (await p.pendientes()).length === 0);
  await p.page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await p.page.getAttribute('#navegadores [data-id="chrome"]', "aria-checked"), "true");
  assert.equal(await p.page.evaluate(() => NAV), "Google Chrome");

  // While running every button is blocked and a click does nothing.
  await p.fijar("estado", enMarcha());
  await p.page.evaluate(() => refrescar());
  assert.equal(await p.page.evaluate(() => [...document.querySelectorAll("#navegadores button")].every((b) => b.getAttribute("aria-disabled") === "true")), true);
  const n = (await p.llamadas("elegir_navegador")).length;
  await p.page.evaluate(() => document.querySelector('#navegadores [data-id="firefox"]').click());
  assert.equal((await p.llamadas("elegir_navegador")).length, n);
});

test("hostile values are shown as text and never run", async () => {
  const malo = `<img src=x onerror="window.__atacado=1">"'&`;
  const p = await pagina({
    respuestas: {
      listar_tarjetas: listado({
        tarjetas: [tarjeta(malo, { descripcion: malo, principal: true }), tarjeta("eth0"), tarjeta("wlan0", { estado: "constructor" })],
        principal: "eth0",
        elegida: "wlan0",
        navegadores: [
          { id: `x" onclick="window.__atacado=2`, nombre: malo },
          { id: "constructor", nombre: "toString" },
        ],
        navegador: "",
      }),
      iconos_navegadores: { ok: { [`x" onclick="window.__atacado=2`]: `x" onerror="window.__atacado=3` } },
      probar_conexion: { error: malo },
      estado: enMarcha(),
    },
  });
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === 3);
  await p.hasta(async () => (await p.page.locator("#navegadores img").count()) === 1);
  assert.equal(await p.texto(".fila-tarjeta b >> nth=0"), malo);
  // Names that match members every object inherits are plain names.
  assert.equal(await p.texto(".fila-tarjeta .detalle >> nth=2"), "constructor");
  assert.equal(await p.texto('#navegadores [data-id="constructor"]'), "toString");
  assert.equal(await p.page.locator('#navegadores [data-id="constructor"] svg').count(), 1);
  assert.equal(await p.texto("#aviso"), `El sistema está usando «${malo}» para todo el equipo en vez de «eth0». Corregir ahora`);
  assert.equal(await p.page.getAttribute(".fila-tarjeta .detalle >> nth=0", "title"), `${malo} · Conectada`);
  assert.equal(await p.page.getAttribute("input[name=principal] >> nth=0", "value"), malo);
  assert.equal(await p.page.getAttribute("#navegadores button >> nth=0", "title"), malo);
  await p.page.click("#probar");
  await p.hasta(async () => (await p.texto("#prueba-resultado")) === malo);
  await p.page.click("#navegadores button >> nth=0", { force: true }).catch(() => {});
  assert.equal(await p.page.evaluate(() => window.__atacado), undefined);
  assert.equal(await p.page.locator("img[src=x]").count(), 0);
});

test("the content policy refuses inline style attributes, and the checks after each test notice one", async () => {
  const p = await abrir(navegador);
  try {
    const r = await p.page.evaluate(() => {
      const aviso = document.getElementById("aviso");
      aviso.innerHTML = '<b style="color: rgb(1, 2, 3)">x</b>';
      // Style set from script is not an inline attribute in the policy's sense.
      aviso.style.color = "rgb(4, 5, 6)";
      return [getComputedStyle(aviso.firstChild).color, getComputedStyle(aviso).color];
    });
    assert.deepEqual(r, ["rgb(4, 5, 6)", "rgb(4, 5, 6)"]);
    await p.hasta(async () => (await p.violaciones()).length === 1);
    assert.match((await p.violaciones())[0], /^style-src-attr /);
    await p.hasta(async () => p.errores.some((e) => e.includes("Content Security Policy")));
  } finally {
    await p.cerrar();
  }
});

test("connection test: rows, verdict thresholds and the copied text", async () => {
  const base = {
    ubicacion: { ip: "203.0.113.7", pais: "Chile", codigo: "CL", ciudad: "Santiago", proveedor: "Entel" },
    ubicacion_error: "",
    proxy_mbps: 7,
    proxy_error: "",
    directo_mbps: 10,
    directo_error: "",
    dns_ms: 800,
    dns_servidores: ["10.2.0.1"],
  };
  const NO_FRENA = "Duvanta no está frenando: la velocidad por el programa es la misma que la de esa conexión. Si va lento, es la conexión «wlan0».";
  const LENTO = "Por el programa va bastante más lento que directo por la misma conexión. Copia los resultados y envíalos a soporte (ayuda@duvanta.test).";
  const YOUTUBE = "Los sitios como YouTube te ven en Chile (CL): lo decide el proveedor de esa conexión (Entel) según su IP, no el programa.";
  const DNS = "La consulta de nombres de esa conexión responde lento: las páginas tardan en empezar a cargar.";
  const casos = [
    { cambio: {}, veredictos: [NO_FRENA, YOUTUBE] },
    { cambio: { proxy_mbps: 2.1, directo_mbps: 3 }, veredictos: [NO_FRENA, YOUTUBE] },
    { cambio: { proxy_mbps: 6.9 }, veredictos: [LENTO, YOUTUBE] },
    { cambio: { dns_ms: 801 }, veredictos: [NO_FRENA, YOUTUBE, DNS] },
    {
      cambio: { proxy_mbps: null, proxy_error: "", dns_ms: null, ubicacion: null, ubicacion_error: "" },
      veredictos: ["Los servidores de nombres de «wlan0» no responden: las páginas no cargan aunque la conexión funcione."],
    },
  ];
  const p = await pagina({
    respuestas: {
      estado: enMarcha(),
      listar_tarjetas: listado({ tarjetas: [tarjeta("eth0"), tarjeta("wlan0")], principal: "eth0", elegida: "wlan0" }),
    },
  });
  await p.hasta(async () => await p.visible("#probar"));
  await p.hasta(async () => (await p.page.evaluate(() => ELEGIDA)) === "wlan0");
  for (const c of casos) {
    await p.fijar("probar_conexion", { espera: true });
    await p.page.click("#probar");
    assert.equal(await p.texto("#prueba-resultado"), "Midiendo… tarda entre 10 y 40 segundos. No cierres esta ventana.");
    assert.equal(await p.visible("#prueba-copiar"), false);
    await p.soltar("probar_conexion", { ok: { ...base, ...c.cambio } });
    await p.hasta(async () => await p.visible("#prueba-copiar"));
    const veredictos = await p.page.locator("#prueba-resultado .veredicto").allTextContents();
    assert.deepEqual(veredictos, c.veredictos, JSON.stringify(c.cambio));
    await p.page.click("#prueba-cerrar");
  }
  // The last case: no location, no speed through the program, no DNS answer.
  const filas = await p.page.evaluate(() => [...document.querySelectorAll(".filas-prueba dt")].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
  assert.deepEqual(filas, [
    ["IP de salida", "—"],
    ["País y ciudad", "No se pudo saber (sin respuesta)"],
    ["Proveedor", "—"],
    ["Por Duvanta", "no se pudo medir (sin respuesta)"],
    ["Directo por la tarjeta", "10 Mbit/s"],
    ["Consulta de nombres (DNS)", "no respondió"],
  ]);
  assert.equal(
    await p.page.evaluate(() => textoPrueba),
    [
      `Duvanta ${VERSION} · Firefox ESR por «wlan0»`,
      "IP de salida: —",
      "País y ciudad: No se pudo saber (sin respuesta)",
      "Proveedor: —",
      "Por Duvanta: no se pudo medir (sin respuesta)",
      "Directo por la tarjeta: 10 Mbit/s",
      "Consulta de nombres (DNS): no respondió",
    ].join("\n"),
  );

  // Cut off: nothing got out; the steps that failed have no timing and their errors.
  await p.fijar("probar_conexion", { espera: true });
  await p.page.click("#probar");
  for (const [paso, texto] of [["ubicacion", "Paso 1 de 4: ubicación e IP de salida…"], ["dns", "Paso 2 de 4: consulta de nombres (DNS)…"], ["proxy", "Paso 3 de 4: descarga por Duvanta…"], ["directo", "Paso 4 de 4: descarga directa por la tarjeta…"]]) {
    await p.fijar("estado", enMarcha({ prueba: paso }));
    await p.page.evaluate(() => refrescar());
    assert.equal(await p.texto("#prueba-paso"), texto);
  }
  await p.soltar("probar_conexion", {
    ok: {
      ubicacion: null,
      ubicacion_error: "Sin internet por esa tarjeta",
      proxy_mbps: null,
      proxy_error: "Sin internet por esa tarjeta",
      directo_mbps: null,
      directo_error: "no hubo respuesta a tiempo",
      dns_ms: null,
      dns_error: "la tarjeta no tiene IP",
      dns_servidores: ["10.2.0.1"],
    },
  });
  await p.hasta(async () => await p.visible("#prueba-copiar"));
  assert.equal(await p.visible("#prueba-paso"), false);
  assert.deepEqual(await p.page.locator("#prueba-resultado .veredicto").allTextContents(), [
    "Sin salida por «wlan0»: Firefox ESR no navega por ahora, y nada sale por la principal. Revisa la red de esa tarjeta.",
  ]);
  assert.deepEqual((await p.page.locator(".filas-prueba dd").allTextContents()).slice(3), [
    "no se pudo medir (Sin internet por esa tarjeta)",
    "no se pudo medir (no hubo respuesta a tiempo)",
    "no respondió (la tarjeta no tiene IP)",
  ]);
  assert.equal(await p.texto("#dlg-prueba .nota"), "La descarga de prueba por Duvanta (unos 25 MB) se suma a los datos de esta sesión.");
  await p.fijar("estado", enMarcha());
  await p.page.click("#prueba-cerrar");

  // A full result's rows, and the copy link.
  await p.fijar("probar_conexion", { ok: { ...base, proxy_mbps: 12.5, dns_servidores: [] } });
  await p.page.click("#probar");
  await p.hasta(async () => await p.visible("#prueba-copiar"));
  const dd = await p.page.locator(".filas-prueba dd").allTextContents();
  assert.deepEqual(dd, ["203.0.113.7", "Chile (CL) · Santiago", "Entel", "12,5 Mbit/s", "10 Mbit/s", "800 ms · servidor 1.1.1.1 / 8.8.8.8"]);
  await p.page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await p.page.click("#prueba-copiar");
  await p.hasta(async () => (await p.texto("#prueba-copiar")) === "Copiado ✓");
  assert.match(await p.page.evaluate(() => navigator.clipboard.readText()), /^Duvanta 1\.7\.0 · Firefox ESR por «wlan0»\nIP de salida: 203\.0\.113\.7\n/);

  // Closing while it measures: the late result lands in the closed dialog; a new opening measures again.
  await p.page.click("#prueba-cerrar");
  await p.fijar("probar_conexion", { espera: true });
  await p.page.click("#probar");
  await p.page.click("#prueba-cerrar");
  await p.soltar("probar_conexion", { ok: base });
  await p.hasta(async () => (await p.page.locator("#prueba-resultado .veredicto").count()) === 2);
  const n = await cuantas(p, "probar_conexion");
  await p.fijar("probar_conexion", { espera: true });
  await p.page.click("#probar");
  assert.equal(await cuantas(p, "probar_conexion"), n + 1);
  assert.equal(await p.texto("#prueba-resultado"), "Midiendo… tarda entre 10 y 40 segundos. No cierres esta ventana.");

  // The support address comes from the program's status, as text.
  const raro = `<i>x</i>"'&@ejemplo.test`;
  await p.fijar("estado", enMarcha({ soporte: raro }));
  await p.page.evaluate(() => refrescar());
  await p.soltar("probar_conexion", { ok: { ...base, proxy_mbps: 1 } });
  await p.hasta(async () => await p.visible("#prueba-copiar"));
  assert.equal(await p.texto("#prueba-resultado .veredicto.advertencia"), LENTO.replace("ayuda@duvanta.test", raro));
  assert.equal(await p.page.locator("#prueba-resultado i").count(), 0);
});

test("update link: automatic checks retry once; on demand; confirm and progress", async () => {
  const windows = { ok: { ...respuestasBase().estado.ok, so: "windows" } };
  const p = await pagina({ reloj: true, respuestas: { estado: windows, buscar_actualizacion: { error: "Sin conexión con el servidor." } } });
  await p.hasta(async () => await p.visible("#actualizaciones"));
  await p.page.clock.runFor(2600);
  await p.hasta(async () => (await cuantas(p, "buscar_actualizacion")) === 1);
  await p.page.clock.runFor(60000);
  await p.hasta(async () => (await cuantas(p, "buscar_actualizacion")) === 2);
  await p.page.clock.runFor(300000);
  assert.equal(await cuantas(p, "buscar_actualizacion"), 2);
  assert.equal(await p.texto("#actualizaciones"), "Actualizaciones");
  assert.deepEqual(await p.dialogos(), []);

  // On demand a failure is an alert, never "Estás al día ✓".
  await p.page.click("#actualizaciones");
  await p.hasta(async () => (await p.dialogos()).length === 1);
  assert.deepEqual(await p.dialogos(), [["alert", "Sin conexión con el servidor."]]);
  assert.equal(await p.texto("#actualizaciones"), "Actualizaciones");
  await p.fijar("buscar_actualizacion", { ok: null });
  await p.page.click("#actualizaciones");
  await p.hasta(async () => (await p.texto("#actualizaciones")) === "Estás al día ✓");

  // A newer version: confirm text, progress events, a failed apply offers it again.
  const version = { version: "1.8.0", notas: ["Más rápido", "Menos errores"], url: "https://x/y.exe" };
  await p.fijar("buscar_actualizacion", { ok: version });
  await p.fijar("estado", { ok: { ...windows.ok, activo: true, tarjeta: "wlan0" } });
  await p.page.evaluate(() => refrescar());
  await p.fijar("aplicar_actualizacion", { espera: true });
  await p.page.click("#actualizaciones");
  await p.hasta(async () => (await p.texto("#actualizaciones")) === "Actualizando…");
  assert.deepEqual((await p.dialogos()).at(-1), [
    "confirm",
    "Hay una versión nueva: 1.8.0.\n\n• Más rápido\n• Menos errores\n\nSe descargará, se verificará la firma de Ormelia y la app se volverá a abrir.\nSe cerrará Firefox ESR y se apagará la tarjeta mientras se actualiza.\n\n¿Actualizar ahora?",
  ]);
  await p.emitir("avance-actualizacion", "Descargando 40 %");
  assert.equal(await p.texto("#actualizaciones"), "Descargando 40 %");
  await p.soltar("aplicar_actualizacion", { error: "La firma no es válida." });
  await p.hasta(async () => (await p.texto("#actualizaciones")) === "Actualizar a 1.8.0");
  assert.deepEqual((await p.dialogos()).at(-1), ["alert", "La firma no es válida."]);
  assert.deepEqual((await p.llamadas("aplicar_actualizacion")).map((l) => l.args), [{ version }]);
  assert.equal(await p.page.evaluate(() => document.getElementById("actualizaciones").classList.contains("nueva")), true);

  // Linux as Windows: the link and the automatic check; a system without updates: neither.
  const q = await pagina({ reloj: true });
  await q.hasta(async () => await q.visible("#actualizaciones"));
  await q.page.clock.runFor(2600);
  await q.hasta(async () => (await cuantas(q, "buscar_actualizacion")) === 1);
  const otro = { ok: { ...respuestasBase().estado.ok, so: "macos" } };
  const r = await pagina({ reloj: true, respuestas: { estado: otro } });
  await r.page.clock.runFor(5000);
  assert.equal(await r.visible("#actualizaciones"), false);
  assert.equal(await cuantas(r, "buscar_actualizacion"), 0);
});

test("a failing first status starts nothing; the refresh goes on and Actualizar lists", async () => {
  const p = await pagina({ reloj: true, respuestas: { estado: [{ error: "Esta función todavía no está disponible." }, respuestasBase().estado] } });
  await p.page.clock.runFor(100);
  assert.equal(await cuantas(p, "listar_tarjetas"), 0);
  assert.equal(await cuantas(p, "iconos_navegadores"), 0);
  await p.page.clock.runFor(3000);
  await p.hasta(async () => (await cuantas(p, "estado")) === 2);
  await p.page.click("#recargar");
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === 2);
});

test("layout: no page scroll, only the table scrolls, breakpoints; screenshots", async () => {
  const muchas = Array.from({ length: 14 }, (_, i) => tarjeta("adaptador" + i, { descripcion: "Adaptador de red USB número " + i, ip: "10.0." + i + ".2" }));
  const carpeta = carpetaCapturas();
  const casos = [
    { nombre: "claro-detenido", ancho: 720, esquema: "light", estado: respuestasBase().estado },
    { nombre: "oscuro-detenido", ancho: 720, esquema: "dark", estado: respuestasBase().estado },
    { nombre: "claro-activo", ancho: 720, esquema: "light", estado: enMarcha() },
    { nombre: "oscuro-activo", ancho: 720, esquema: "dark", estado: enMarcha() },
    { nombre: "estrecho-activo", ancho: 520, esquema: "light", estado: enMarcha() },
    { nombre: "estrecho-oscuro-detenido", ancho: 520, esquema: "dark", estado: respuestasBase().estado },
    { nombre: "muchas-560", ancho: 580, alto: 560, esquema: "light", estado: respuestasBase().estado, tarjetas: muchas },
    { nombre: "minima-activo", ancho: 520, alto: 560, esquema: "dark", estado: enMarcha(), tarjetas: muchas },
    { nombre: "minima-activo-ultima", ancho: 520, alto: 560, esquema: "light", estado: enMarcha(), tarjetas: muchas, elegida: "adaptador13" },
    { nombre: "ancha-activo", ancho: 1600, alto: 900, esquema: "light", estado: enMarcha() },
    { nombre: "minima-activo-aviso", ancho: 520, alto: 560, esquema: "light", estado: enMarcha(), tarjetas: muchas, sistema: "adaptador5" },
  ];
  for (const c of casos) {
    const p = await pagina({
      ancho: c.ancho,
      alto: c.alto ?? 680,
      esquema: c.esquema,
      respuestas: {
        estado: c.estado,
        listar_tarjetas: listado({
          tarjetas: c.tarjetas?.map((t) => ({ ...t, principal: t.nombre === c.sistema })) ?? [
            tarjeta("enp3s0", { descripcion: "Intel Corporation Ethernet Connection I219-V", ip: "192.168.1.20", principal: true }),
            tarjeta("wlx00c0ca", { descripcion: "Realtek Semiconductor RTL8821CU 802.11ac", estado: "Disabled" }),
          ],
          principal: c.tarjetas ? "adaptador0" : "enp3s0",
          elegida: c.elegida ?? (c.tarjetas ? "adaptador1" : "wlx00c0ca"),
        }),
      },
    });
    await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) > 0);
    await p.hasta(async () => (await p.page.locator("#navegadores button").count()) === 2);
    const m = await p.page.evaluate(() => {
      const e = document.scrollingElement;
      const t = document.getElementById("tarjetas");
      const caja = (id) => document.getElementById(id).getBoundingClientRect();
      return {
        paginaDesborda: e.scrollHeight > innerHeight || e.scrollWidth > innerWidth,
        // Regions stacked top to bottom without overlapping, the last one inside the window.
        solapes: [...document.querySelectorAll("body > header, main > section, body > footer")]
          .map((x) => x.getBoundingClientRect())
          .filter((r, i, todas) => (i + 1 < todas.length ? r.bottom > todas[i + 1].top + 0.5 : r.bottom > innerHeight + 0.5)).length,
        avisoDentro: caja("aviso").bottom <= document.querySelector(".conexiones").getBoundingClientRect().bottom,
        unaFila: t.clientHeight >= document.querySelector(".fila-tarjeta").offsetHeight,
        tablaDesborda: t.scrollHeight > t.clientHeight,
        pie: caja("version").bottom <= innerHeight,
        boton: caja("boton").width,
        anchoPagina: document.querySelector("main").getBoundingClientRect().width,
        pieTexto: getComputedStyle(document.getElementById("pie-texto")).display,
        equipoTexto: getComputedStyle(document.querySelector(".esq-equipo-texto")).display,
        filaNavegador: (() => {
          const f = t.querySelector(".es-firefox")?.getBoundingClientRect();
          const v = t.getBoundingClientRect();
          return !!f && f.top >= v.top - 1 && f.bottom <= v.bottom + 1;
        })(),
        contadorCortado: (() => {
          const d = document.getElementById("esq-nav-det");
          return d.scrollWidth > d.clientWidth + 1;
        })(),
      };
    });
    assert.equal(m.paginaDesborda, false, c.nombre);
    assert.equal(m.solapes, 0, c.nombre);
    assert.ok(m.avisoDentro && m.unaFila, c.nombre);
    assert.equal(m.pie, true, c.nombre);
    assert.equal(m.tablaDesborda, !!c.tarjetas, c.nombre);
    if (c.ancho > 1000) assert.ok(m.anchoPagina <= 960, c.nombre);
    if (c.ancho <= 560) {
      assert.ok(m.boton > 400, c.nombre);
      assert.equal(m.pieTexto, "none", c.nombre);
    } else {
      assert.equal(m.boton, 190, c.nombre);
      assert.notEqual(m.pieTexto, "none", c.nombre);
    }
    assert.equal(m.equipoTexto === "none", c.ancho <= 600, c.nombre);
    // The browser's adapter row is in sight in the table, and the data counter is not cut.
    assert.equal(m.filaNavegador, true, c.nombre + " " + JSON.stringify(m));
    assert.equal(m.contadorCortado, false, c.nombre + " " + JSON.stringify(m));
    await p.page.screenshot({ path: join(carpeta, c.nombre + ".png") });
  }
});

test("accessibility: axe-core finds nothing in each state, in both themes", async () => {
  const elegidas = listado({ tarjetas: [tarjeta("eth0", { principal: true, ip: "192.168.1.20" }), tarjeta("wlan0", { estado: "Disabled" })], principal: "eth0", elegida: "wlan0" });
  const ubicacion = { ok: { ip: "203.0.113.7", codigo: "CL", pais: "Chile", ciudad: "Santiago", proveedor: "Entel" } };
  const estados = [
    ["stopped, nothing chosen", async () => {}],
    ["stopped, both chosen", async (p) => {
      await p.fijar("listar_tarjetas", elegidas);
      await p.page.click("#recargar");
      await p.hasta(async () => (await p.page.locator("input[name=firefox][checked]").count()) === 1);
    }],
    ["a slow start with Cancelar", async (p) => {
      await p.fijar("iniciar", { espera: true });
      await p.fijar("estado", { ok: { ...respuestasBase().estado.ok, inicio: { paso: "direccion", segundos: 12 } } });
      await p.page.click("#boton");
      await p.hasta(async () => (await p.texto("#progreso-texto")) === "Esperando su dirección… · 12 s");
    }],
    ["a failed start with its kept line", async (p) => {
      await p.fijar("estado", respuestasBase().estado);
      await p.soltar("iniciar", { error: "No hay conexión por «wlan0»." });
      await p.hasta(async () => await p.visible("#estado-aviso"));
    }],
    ["running, with the exit line", async (p) => {
      await p.fijar("iniciar", { ok: { tarjeta: "wlan0", puerto: 10808 } });
      await p.fijar("ip_publica", ubicacion);
      await p.fijar("estado", enMarcha({ salida: true }));
      await p.page.click("#boton");
      await p.hasta(async () => (await p.texto("#ip")).startsWith("Firefox ESR sale con IP"));
    }],
    ["running without a way out", async (p) => {
      await p.fijar("estado", enMarcha({ salida: false }));
      await p.page.evaluate(() => refrescar());
      await p.hasta(async () => await p.visible("#estado-aviso"));
    }],
    ["the connection test, cut off", async (p) => {
      await p.fijar("probar_conexion", { ok: { ubicacion: null, ubicacion_error: "Sin internet por esa tarjeta", proxy_mbps: null, proxy_error: "Sin internet por esa tarjeta", directo_mbps: null, directo_error: "la tarjeta no tiene IP", dns_ms: null, dns_error: "la tarjeta no tiene IP", dns_servidores: [] } });
      await p.page.click("#probar");
      await p.hasta(async () => await p.visible("#prueba-copiar"));
    }],
    ["the appearance dialog", async (p) => {
      await p.page.click("#prueba-cerrar");
      await p.page.click("#apariencia");
    }],
  ];
  for (const esquema of ["light", "dark"]) {
    const p = await pagina({ esquema });
    await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === 2);
    for (const [nombre, llegar] of estados) {
      await llegar(p);
      assert.deepEqual(await revisarAccesibilidad(p.page), [], `${esquema}: ${nombre}`);
    }
  }
});

test("after a session: its summary until the next start, and the Historial", async () => {
  const ultima = { inicio: 1767450000, fin: 1767450000 + 754, tarjeta: "wlan0", ip: "203.0.113.7", datos: 51200000, enviados: 1200000, recibidos: 50000000 };
  // A record kept before the directions were counted apart has the total alone.
  const antigua = { inicio: ultima.inicio - 7200, fin: ultima.inicio - 3600, tarjeta: "wlan0", ip: "", datos: 1500 };
  const p = await pagina({
    respuestas: {
      estado: { ok: { ...respuestasBase().estado.ok, ultima } },
      historial: { ok: [ultima, antigua] },
    },
  });
  await p.hasta(async () => await p.visible("#resumen"));
  assert.equal(await p.texto("#resumen"), "Última sesión: 13 min por «wlan0» · enviados 1,2 MB · recibidos 50,0 MB.");
  await p.fijar("estado", { ok: { ...respuestasBase().estado.ok, ultima: antigua } });
  await p.page.evaluate(() => refrescar());
  await p.hasta(async () => (await p.texto("#resumen")) === "Última sesión: 1 h 0 min por «wlan0» · 2 KB enviados y recibidos.");
  // While running there is no summary.
  await p.fijar("estado", enMarcha({ ultima: null }));
  await p.page.evaluate(() => refrescar());
  assert.equal(await p.visible("#resumen"), false);
  assert.deepEqual(await p.page.evaluate(() => [fmtDuracion(42), fmtDuracion(3600 + 5 * 60)]), ["42 s", "1 h 5 min"]);

  await p.page.click("#historial");
  await p.hasta(async () => (await p.page.locator("#historial-lista tbody tr").count()) === 2);
  const filas = await p.page.evaluate(() => [...document.querySelectorAll("#historial-lista tbody tr")].map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(filas.map((f) => f.slice(2)), [["wlan0", "203.0.113.7", "enviados 1,2 MB · recibidos 50,0 MB"], ["wlan0", "—", "2 KB enviados y recibidos"]]);
  assert.match(filas[0][0], /\d/);
  assert.deepEqual(await revisarAccesibilidad(p.page), []);
  await p.page.click("#historial-cerrar");
  await p.fijar("historial", { ok: [] });
  await p.page.click("#historial");
  await p.hasta(async () => (await p.texto("#historial-lista")) === "Todavía no hay sesiones.");
});

test("keyboard: one Tab stop per radio group with arrows; a blocked radio says why; zoom with Ctrl", async () => {
  const p = await pagina({ respuestas: { listar_tarjetas: listado({ tarjetas: [tarjeta("eth0"), tarjeta("wlan0")], principal: "eth0", elegida: "wlan0" }) } });
  await p.hasta(async () => (await p.page.locator(".fila-tarjeta").count()) === 2);
  await p.page.click("#apariencia");
  const paradas = () => p.page.evaluate(() => ["temas", "muestras"].map((g) => [...document.getElementById(g).querySelectorAll("[role=radio]")].filter((r) => r.tabIndex === 0).length));
  assert.deepEqual(await paradas(), [1, 1]);
  await p.page.focus('#temas [aria-checked="true"]');
  await p.page.keyboard.press("ArrowRight");
  assert.equal(await p.page.evaluate(() => document.activeElement.dataset.tema), "claro");
  assert.equal(await p.page.getAttribute('#temas [data-tema="claro"]', "aria-checked"), "true");
  await p.page.keyboard.press("Tab");
  assert.equal(await p.page.evaluate(() => document.activeElement.title), "Azul Ormelia");
  await p.page.keyboard.press("ArrowLeft");
  assert.equal(await p.page.evaluate(() => document.activeElement.id), "muestra-propia");
  await p.page.keyboard.press("ArrowLeft");
  assert.equal(await p.page.evaluate(() => document.activeElement.title), "Morado");
  assert.equal(JSON.parse(await p.page.evaluate(() => localStorage.getItem("apariencia"))).color, "#7c3aed");
  assert.deepEqual(await paradas(), [1, 1]);
  await p.page.click("#apariencia-listo");

  // The main row's browser radio is blocked but reachable; its reason is its description.
  await p.page.focus('input[name=firefox][value="eth0"]');
  const razon = await p.page.evaluate(() => {
    const r = document.activeElement;
    const d = document.getElementById(r.getAttribute("aria-describedby"));
    return [r.value, r.getAttribute("aria-disabled"), d.textContent, d.getBoundingClientRect().width > 10];
  });
  assert.deepEqual(razon, ["eth0", "true", "Es tu conexión principal", true]);
  await p.page.click('input[name=firefox][value="eth0"]', { force: true });
  assert.equal(await p.page.isChecked('input[name=firefox][value="wlan0"]'), true);
  assert.deepEqual((await p.llamadas("elegir_tarjeta")).length, 0);

  const zoom = () => p.page.evaluate(() => getComputedStyle(document.documentElement).zoom);
  await p.page.keyboard.press("Control+=");
  await p.page.keyboard.press("Control+=");
  assert.equal(await zoom(), "1.2");
  await p.page.keyboard.press("Control+-");
  assert.equal(await zoom(), "1.1");
  await p.page.keyboard.press("Control+0");
  assert.equal(await zoom(), "1");
});
