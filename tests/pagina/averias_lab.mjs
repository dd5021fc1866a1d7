// Runs inside the lab's computer namespace (started by averias_lab.test.mjs): one session of
// the program, driven through its page, with Firefox on a page that keeps fetching (the lab's
// /vigia), and one fault after another, each a row. Prints one line per row and a JSON summary
// last; any failed row ends with a non-zero status.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { arrancar, hasta, DUVANTA_EXE } from "./webdriver.mjs";
import { RAIZ } from "./ayuda.mjs";

const L = {
  ns: process.env.LAB_NS,
  red: process.env.LAB_RED,
  carpeta: process.env.LAB_CARPETA,
  web: process.env.LAB_WEB,
  segundaIp: process.env.LAB_SEGUNDA_IP,
  segundaGw: process.env.LAB_SEGUNDA_GW,
};
if (!/^dvl-[a-z0-9]+-pc$/.test(L.ns ?? "") || !/^dvl-[a-z0-9]+-in$/.test(L.red ?? "")) throw new Error("run by averias_lab.test.mjs only");

// A fetch that fails while its route is gone must fail at once, not hang; a lookup nobody
// answers fails within the resolver's waits (at most four servers, 2.5 s each), and the
// browser may ask three times before it gives up.
const FALLO_RAPIDO_MS = 5000;
const FALLO_DNS_MS = 3 * 4 * 2500 + 3000;
const CORTE_MS = 10000;

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));
const correr = (programa, args) => {
  const r = spawnSync(programa, args, { encoding: "utf8" });
  assert.equal(r.status, 0, `${programa} ${args.join(" ")}: ${r.stderr}`);
  return r.stdout;
};
const ipPc = (...args) => correr("ip", ["-n", L.ns, ...args]);
const ipRed = (...args) => correr("ip", ["-n", L.red, ...args]);

// What the session changes on the computer: the second link, the default routes, the rules.
const enlaceArriba = () => /<[^>]*\bUP\b/.test(ipPc("-o", "link", "show", "dev", "segunda"));
const metrica = (enlace) => {
  const m = ipPc("route", "show", "default", "dev", enlace).match(/metric (\d+)/);
  return m ? Number(m[1]) : null;
};
const reglas = () => ipPc("rule", "show", "table", "9000").trim();
// While a session runs the second adapter's default route is in its own table only.
const soloEnSuTabla = (gw) => metrica("segunda") === null && ipPc("route", "show", "table", "9000").includes(`default via ${gw} dev segunda`);
const foto = () => ({
  enlace: ipPc("-o", "link", "show", "dev", "segunda").replace(/^\d+: /, "").replace(/qlen.*$/, "").trim(),
  rutas: ipPc("route", "show", "default"),
  reglas: reglas(),
  tabla: ipPc("route", "show", "table", "9000"),
});

// Packets seen on the main link so far (the capture keeps running), one line each.
const paquetesPrincipal = () =>
  spawnSync("tcpdump", ["-r", `${L.carpeta}/principal.pcap`, "-n", "-tttt"], { encoding: "utf8" })
    .stdout.split("\n")
    .filter((l) => l);

// What the page in Firefox reported: one row per round of two fetches.
const latidos = (desde = 0) => {
  const archivo = join(L.carpeta, "vigia.log");
  if (!existsSync(archivo)) return [];
  return readFileSync(archivo, "utf8")
    .split("\n")
    .filter((l) => l)
    .map((l) => JSON.parse(l))
    .filter((f) => f.inicio >= desde);
};
const bueno = (f, ip) => f.nombre.ok && f.directo.ok && f.nombre.texto === ip && f.directo.texto === ip;
const latidoBueno = (desde, ip, limite, que) =>
  hasta(() => latidos(desde).find((f) => bueno(f, ip)), limite, `${que}: a fetch from ${ip}`);

// Processes of this lab whose command line and environment match.
const procesos = (pred) =>
  readdirSync("/proc")
    .filter((d) => /^\d+$/.test(d))
    .map((pid) => {
      try {
        const linea = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter((x) => x);
        const entorno = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
        return { pid: Number(pid), linea, entorno };
      } catch {
        return null;
      }
    })
    .filter((p) => p && pred(p));

const ajustesPropios = (carpeta) => (p) => p.entorno.includes(`XDG_CONFIG_HOME=${join(carpeta, "config")}`);

// The browser's page: a start page that keeps fetching. The profile is ours before the first
// start; the program writes only user.js.
function sembrar(carpeta) {
  const ajustes = join(carpeta, "config", "Duvanta");
  mkdirSync(join(ajustes, "Perfil Firefox"), { recursive: true });
  writeFileSync(
    join(ajustes, "config.json"),
    JSON.stringify({ tarjeta: "segunda", principal: "principal", ajustadas: [], navegador: "firefox" }),
  );
  const prefs = {
    "browser.startup.homepage": `"http://vigia.prueba/vigia"`,
    "browser.startup.page": 1,
    "startup.homepage_welcome_url": `""`,
    "startup.homepage_welcome_url.additional": `""`,
    "browser.aboutwelcome.enabled": false,
    "datareporting.policy.firstRunURL": `""`,
    "browser.sessionstore.resume_from_crash": false,
  };
  writeFileSync(
    join(ajustes, "Perfil Firefox", "prefs.js"),
    Object.entries(prefs)
      .map(([k, v]) => `user_pref("${k}", ${v});\n`)
      .join(""),
  );
}

const a = await arrancar({ entornoExtra: { DUVANTA_TARJETAS_VIRTUALES: "1" }, antes: sembrar, bandeja: true });
const vistas = [];
const s = () => a.sesion;
const atenderDialogos = async () => {
  const texto = await s().alerta();
  if (texto === null) return;
  vistas.push(texto);
  await s().aceptar();
};
const esperar = (fn, limite, que) =>
  hasta(async () => {
    await atenderDialogos();
    return fn();
  }, limite, que);
const pastilla = () => s().texto("#pastilla-texto");
const filaSegunda = () =>
  s().ejecutar(
    "const r = document.querySelector('#tarjetas input[name=principal][value=segunda]');" +
      "return r ? r.closest('.fila-tarjeta').querySelector('.detalle').textContent : '';",
  );

// The tray as its host sees it: the image of `estado` (the packaged picture itself) and the
// window's heading as its title. With CAPTURAS, the picture is kept as a screenshot (8 times
// its size, pixels kept sharp).
async function bandejaDice(estado, que, limite = CORTE_MS) {
  const icono = `bandeja-${estado}`;
  let visto;
  try {
    await esperar(async () => {
      visto = await a.bandeja.leer();
      return visto.icono === icono && visto.titulo === `Duvanta · ${await s().texto("#estado-titulo")}`;
    }, limite, `the tray's ${que}`);
  } catch (e) {
    throw new Error(`${e.message}; the tray showed ${JSON.stringify(visto)}`);
  }
  const imagen = join(visto.carpeta, `${icono}.png`);
  assert.ok(readFileSync(imagen).equals(readFileSync(join(RAIZ, "ui", `${icono}.png`))), `${imagen} is the packaged ${icono}.png`);
  if (process.env.CAPTURAS) correr("convert", [imagen, "-filter", "point", "-resize", "800%", join(process.env.CAPTURAS, `${icono}.png`)]);
  return visto.titulo;
}

async function iniciar() {
  await esperar(async () => (await s().todos("#tarjetas input[name=principal]")).length === 2, 60000, "both lab adapters in the table");
  await esperar(async () => (await s().texto("#boton")) === "Iniciar", 30000, "the Iniciar button");
  await s().pulsar("#boton");
  await esperar(async () => vistas.length > 0 || (await pastilla()) === "Activo", 120000, "the running state");
  assert.deepEqual(vistas, [], "no dialog was shown");
}

async function parar() {
  await s().pulsar("#boton");
  await esperar(async () => (await pastilla()) === "Detenido" && (await s().texto("#boton")) === "Iniciar", 60000, "the stopped state");
  await esperar(() => !enlaceArriba() && reglas() === "", 20000, "the second adapter off");
}

// A second lease on the second adapter: the link drops, the address and gateway change, it
// comes back with a default route through the new gateway.
function arrendar(ipVieja, ip, gw) {
  ipRed("link", "set", "gw2", "down");
  if (!ipRed("-o", "addr", "show", "dev", "gw2").includes(` ${gw}/`)) ipRed("addr", "add", `${gw}/24`, "dev", "gw2");
  ipPc("addr", "del", `${ipVieja}/24`, "dev", "segunda");
  ipPc("addr", "add", `${ip}/24`, "dev", "segunda");
  ipRed("link", "set", "gw2", "up");
  ipPc("route", "replace", "default", "via", gw, "dev", "segunda", "metric", "9000");
}

const medidas = {};
const FILAS = [
  {
    nombre: "second link down 10 s, same address",
    async correr() {
      ipRed("link", "set", "gw2", "down");
      const corte = Date.now();
      try {
        await esperar(async () => (await filaSegunda()).includes("Encendida, sin conexión"), CORTE_MS, "the page to show the adapter disconnected");
        // The window says the browser is cut off, in the warning colour, and the pill stays.
        await esperar(async () => (await s().texto("#estado-aviso")).startsWith("Sin conexión por «segunda»: "), CORTE_MS, "the warning line");
        assert.match(await s().texto("#estado-aviso"), /^Sin conexión por «segunda»: .+ no navega hasta que vuelva\. Nada sale por la principal\.$/);
        assert.equal(await pastilla(), "Activo");
        if (process.env.CAPTURAS) writeFileSync(join(process.env.CAPTURAS, "ventana-sin-salida.png"), await s().captura());
        assert.match(await bandejaDice("sin-salida", "warning"), /^Duvanta · .+ sin conexión por «segunda»$/);
        assert.match(await s().texto("#ip"), /^(Sin salida ahora\. La última IP de salida fue .+\.)?$/);
        // The connection test says the browser is cut off, and times nothing that failed.
        await s().pulsar("#probar");
        const veredicto = () => s().ejecutar("return document.querySelector('#prueba-resultado .veredicto')?.textContent ?? ''");
        await esperar(async () => (await veredicto()) !== "", 30000, "the connection test's verdict");
        assert.match(await veredicto(), /^Sin salida por «segunda»: .+ no navega por ahora, y nada sale por la principal\./);
        const dns = await s().ejecutar("return [...document.querySelectorAll('.filas-prueba dd')].at(-1).textContent");
        assert.match(dns, /^no respondió/);
        await s().pulsar("#prueba-cerrar");
        const resto = corte + CORTE_MS - Date.now();
        if (resto > 0) await dormir(resto);
      } finally {
        ipRed("link", "set", "gw2", "up");
      }
      const vuelta = Date.now();
      await latidoBueno(vuelta, L.segundaIp, 30000, "after the link came back");
      await esperar(async () => (await s().texto("#estado-aviso")) !== "" && !(await s().texto("#estado-aviso")).startsWith("Sin conexión"), 20000, "the line that says the link is back");
      assert.match(await s().texto("#estado-aviso"), /^Volvió la conexión por «segunda»: .+ navega de nuevo por ella\.$/);
      assert.match(await bandejaDice("activo", "running image once the link is back"), /^Duvanta · .+ sale por «segunda»$/);
      const durante = latidos(corte).filter((f) => f.inicio < vuelta - 1000);
      assert.ok(durante.length >= 3, `rounds reported during the outage: ${JSON.stringify(latidos(corte - 2000))}`);
      for (const f of durante) {
        assert.ok(!f.nombre.ok && !f.directo.ok, `a fetch worked during the outage: ${JSON.stringify(f)}`);
        assert.ok(f.nombre.ms <= FALLO_RAPIDO_MS && f.directo.ms <= FALLO_RAPIDO_MS, `a fetch hung: ${JSON.stringify(f)}`);
      }
      medidas.corte_fallo_mas_lento_ms = Math.max(...durante.map((f) => Math.max(f.nombre.ms, f.directo.ms)));
      assert.equal(await pastilla(), "Activo", "the session ran on without Iniciar");
    },
  },
  {
    nombre: "a new lease: new address and gateway, and back",
    async correr() {
      const pasos = [
        [L.segundaIp, "10.2.1.2", "10.2.1.1"],
        ["10.2.1.2", L.segundaIp, L.segundaGw],
      ];
      medidas.arriendo_ms = [];
      for (const [vieja, ip, gw] of pasos) {
        const t = Date.now();
        arrendar(vieja, ip, gw);
        const f = await latidoBueno(t, ip, 20000, `the proxy to follow ${ip}`);
        const ms = f.inicio + Math.max(f.nombre.ms, f.directo.ms) - t;
        medidas.arriendo_ms.push(ms);
        // The new address gets its rule (the old one's stays while no link has that address).
        await esperar(() => reglas().includes(`from ${ip} lookup 9000`), 10000, `the rule of ${ip}`);
      }
      // How soon is measured, not judged: on a loaded machine a notice can lose to the 15 s
      // periodic refresh. That the kernel's notices drive the route is checked without a clock
      // by ProxyLocal.LaRutaSigueLosAvisosDelKernel (a period of an hour).
      ipRed("addr", "del", "10.2.1.1/24", "dev", "gw2");
    },
  },
  {
    nombre: "the second adapter's name servers stop answering",
    async correr() {
      // The lab's one name server answers on every server address: stopped, none answers.
      const dns = correr("ip", ["netns", "pids", L.red])
        .split("\n")
        .filter((pid) => pid && readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "dnsmasq");
      assert.equal(dns.length, 1, "the lab's name server");
      process.kill(Number(dns[0]), "SIGSTOP");
      const t = Date.now();
      try {
        await hasta(() => latidos(t).length >= 2, 60000, "two rounds without name servers");
      } finally {
        process.kill(Number(dns[0]), "SIGCONT");
      }
      const durante = latidos(t).slice(0, 2);
      for (const f of durante) {
        assert.ok(!f.nombre.ok, `a lookup worked without name servers: ${JSON.stringify(f)}`);
        assert.ok(f.nombre.ms <= FALLO_DNS_MS, `a lookup outlived the resolver's waits: ${JSON.stringify(f)}`);
        assert.ok(f.directo.ok && f.directo.texto === L.segundaIp, `a connection by address stalled: ${JSON.stringify(f)}`);
      }
      medidas.dns_fallo_ms = durante.map((f) => f.nombre.ms);
      await latidoBueno(Date.now(), L.segundaIp, 30000, "after the name servers answer again");
    },
  },
  {
    nombre: "suspend and resume: both links lose their carrier and get it back",
    async correr() {
      for (const l of ["gw1", "gw2"]) ipRed("link", "set", l, "down");
      await esperar(async () => (await filaSegunda()).includes("Encendida, sin conexión"), 15000, "the page to show the adapter disconnected");
      for (const l of ["gw1", "gw2"]) ipRed("link", "set", l, "up");
      const t = Date.now();
      // Either the session goes on by the second adapter, or it stopped and put all back.
      await esperar(async () => latidos(t).some((f) => bueno(f, L.segundaIp)) || (await pastilla()) === "Detenido", 30000, "the session to go on or stop");
      if ((await pastilla()) === "Activo") {
        assert.ok(enlaceArriba() && reglas().includes(`from ${L.segundaIp} lookup 9000`), "the session's rules are in place");
        assert.ok(soloEnSuTabla(L.segundaGw), "the second adapter's default route in its own table only");
      } else {
        await esperar(() => !enlaceArriba() && reglas() === "", 20000, "a stopped session to put all back");
      }
      assert.equal(metrica("principal"), 5);
      assert.deepEqual(vistas, [], "no dialog was shown");
    },
  },
  {
    nombre: "a second copy started during the session hands over",
    async correr() {
      const antes = foto();
      const configAntes = JSON.stringify(a.config());
      const copia = spawn(DUVANTA_EXE, [], { env: a.entorno, stdio: ["ignore", "ignore", "pipe"] });
      let errores = "";
      copia.stderr.on("data", (d) => (errores += d));
      const codigo = await new Promise((r) => copia.once("exit", (c, senal) => r(senal ?? c)));
      assert.equal(codigo, 0, errores);
      // Its start-up re-adjustment may still run: it sets what is set already.
      await hasta(() => procesos((p) => p.linea.includes("--ajustar") && ajustesPropios(a.carpeta)(p)).length === 0, 20000, "the copy's re-adjustment to end");
      const t = Date.now();
      await latidoBueno(t, L.segundaIp, 20000, "the session after the second copy");
      assert.deepEqual(foto(), antes);
      assert.equal(JSON.stringify(a.config()), configAntes);
      assert.equal(await pastilla(), "Activo");
    },
  },
  {
    nombre: "a start that waits for an address, given up with Cancelar",
    async correr() {
      await parar();
      // Without a carrier the switch-on waits for its address and gateway.
      ipRed("link", "set", "gw2", "down");
      try {
        await s().pulsar("#boton");
        await esperar(async () => (await s().texto("#progreso-texto")).startsWith("Esperando su dirección… · "), 60000, "the step under way");
        assert.equal(await s().ejecutar("return document.querySelector('.conexiones').inert"), true);
        await s().pulsar("#cancelar");
        await esperar(async () => (await s().texto("#boton")) === "Iniciar", 30000, "the start to be given up");
        assert.equal(await s().texto("#estado-aviso"), "Cancelaste el inicio; la tarjeta quedó como estaba al parar.");
        assert.equal(await pastilla(), "Detenido");
        await esperar(() => !enlaceArriba() && reglas() === "", 20000, "the adapter left as a stop leaves it");
        assert.deepEqual(vistas, [], "no dialog was shown");
      } finally {
        ipRed("link", "set", "gw2", "up");
      }
      await iniciar();
      await latidoBueno(Date.now(), L.segundaIp, 60000, "the session after the cancelled start");
    },
  },
  {
    nombre: "the elevated step killed half-way",
    async correr() {
      await parar();
      // Without a carrier the switch-on waits for a default route: the worker is killed there.
      ipRed("link", "set", "gw2", "down");
      await s().pulsar("#boton");
      const trabajador = await hasta(
        () => (enlaceArriba() ? procesos((p) => p.linea.includes("--encender") && ajustesPropios(a.carpeta)(p))[0] : null),
        60000,
        "the worker switching the adapter on",
      );
      process.kill(trabajador.pid, "SIGKILL");
      ipRed("link", "set", "gw2", "up");
      await hasta(async () => (await s().alerta()) !== null, 60000, "the page to report the failure");
      const texto = await s().alerta();
      await s().aceptar();
      assert.match(texto, /se detuvo antes de terminar/);
      assert.equal(await pastilla(), "Detenido");
      // The window keeps what failed and what to do next.
      await esperar(async () => (await s().texto("#estado-aviso")).startsWith("No se pudo iniciar. "), 10000, "the kept line");
      assert.match(await s().texto("#estado-aviso"), /^No se pudo iniciar\. .*se detuvo antes de terminar.* Luego presiona Iniciar otra vez\.$/);
      // The next start sets everything the killed run left half-done.
      await iniciar();
      await latidoBueno(Date.now(), L.segundaIp, 60000, "the session after the failed step");
      assert.equal(metrica("principal"), 5);
      assert.ok(soloEnSuTabla(L.segundaGw), "the second adapter's default route in its own table only");
      assert.match(reglas(), new RegExp(`from ${L.segundaIp.replaceAll(".", "\\.")} lookup 9000`));
    },
  },
  {
    nombre: "the program killed mid-session, then started again",
    async correr() {
      const programa = procesos(
        (p) => p.linea[0] === DUVANTA_EXE && !p.linea.some((x) => /^--(encender|apagar|ajustar)$/.test(x)) && ajustesPropios(a.carpeta)(p),
      );
      assert.equal(programa.length, 1, "one program runs");
      const delPerfil = () => procesos((p) => p.linea.some((x) => x.includes("Perfil Firefox")) && ajustesPropios(a.carpeta)(p));
      assert.ok(delPerfil().length > 0, "the browser runs");
      const t = Date.now();
      process.kill(programa[0].pid, "SIGKILL");
      // The browser ends with the program that opened it: nothing is left to send to a port
      // nobody holds now.
      await hasta(() => delPerfil().length === 0, 30000, "the browser to end with the program");
      // The browser keeps trying for a while; nothing of it may find another way out.
      await dormir(3000);
      assert.ok(latidos(t + 500).length === 0, "a report reached the internet without the proxy");
      assert.ok(enlaceArriba() && reglas() !== "", "the killed session left the adapter on");
      const inicio = Date.now();
      await a.reabrir();
      await hasta(() => !enlaceArriba() && reglas() === "" && metrica("principal") === 5, 60000, "the next start to switch the adapter off");
      medidas.arranque_pone_en_orden_ms = Date.now() - inicio;
      assert.equal(await pastilla(), "Detenido");
      assert.deepEqual(delPerfil(), [], "no browser of the profile once the next start has begun");
    },
  },
];

let codigo = 0;
const resultados = [];
try {
  ipPc("link", "set", "dev", "segunda", "down");
  assert.equal(await bandejaDice("detenido", "stopped image", 120000), "Duvanta · Detenido");
  await iniciar();
  await latidoBueno(0, L.segundaIp, 120000, "the browser's page");
  assert.match(await bandejaDice("activo", "running image"), /^Duvanta · .+ sale por «segunda»$/);
  // LAB_FILAS=0,2 runs only those rows (while working on one).
  const elegidas = process.env.LAB_FILAS?.split(",").map(Number);
  for (const fila of FILAS.filter((_, i) => !elegidas || elegidas.includes(i))) {
    const paquetes = paquetesPrincipal().length;
    const t = Date.now();
    let error = null;
    try {
      await fila.correr();
      const nuevos = paquetesPrincipal().slice(paquetes);
      assert.deepEqual(nuevos, [], `${nuevos.length} packets left by the main link`);
    } catch (e) {
      error = e;
      codigo = 1;
    }
    const ms = Date.now() - t;
    resultados.push({ fila: fila.nombre, ok: !error, ms });
    console.log(`${error ? "FAIL" : "ok  "} ${fila.nombre} (${ms} ms)${error ? "\n     " + String(error.stack ?? error) : ""}`);
  }
} catch (e) {
  console.error(e);
  codigo = 1;
} finally {
  console.log(JSON.stringify({ medidas, resultados, dialogos: vistas, principal: paquetesPrincipal().slice(0, 50) }));
  await a.terminar();
}
process.exit(codigo);
