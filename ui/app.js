// The main screen: status, adapters, browsers, Start/Stop, tray, connection test and updates.
"use strict";

let activo = false;
let NAV = "el navegador";
let NAVS = [];
let NAV_ID = "";
let ICONOS = {};
let TARJETAS = [];
let PRINCIPAL = "";
let ELEGIDA = "";
let ESTADO = {};
let IP_SALIDA = "";
let eleccionNav = 0;
let ocupado = false;
let SO = "";
let ultimaBandeja = "";
let textoPrueba = "";
let nuevaVersion = null;
let PERMISO_NEGADO = false;
// A running session whose adapter cannot carry it now (the status's `salida` is false).
let SIN_SALIDA = false;
// The line under the heading: the link lost or back while running, or what failed last.
let AVISO = null;
// The public address as last found: {texto, ip, codigo}.
let UBICACION = null;
// A start in flight, and whether the user gave it up.
let iniciando = false;
let cancelando = false;

const PASOS = {
  encender: "Encendiendo la tarjeta…",
  direccion: "Esperando su dirección…",
  ruta: "Revisando la ruta…",
};

const ESTADOS = {
  Up: "Conectada",
  Disconnected: "Encendida, sin conexión",
  Disabled: "Apagada · se enciende al iniciar",
  "Not Present": "No disponible",
};
const CORTO = { "Google Chrome": "Chrome", "Microsoft Edge": "Edge" };
const TEXTO_PERMISO =
  "Windows te pedirá permiso de administrador una vez: así la app puede dejar tu conexión principal como la de todo el equipo y encender o apagar la del navegador, sin volver a preguntar.";
const TEXTO_PERMISO_SISTEMA =
  "El sistema te pedirá tu contraseña de administrador una vez: así se instala una copia protegida de la app que puede dejar tu conexión principal como la de todo el equipo y encender o apagar la del navegador, sin volver a preguntar.";
const TEXTO_PERMISO_NEGADO =
  "El administrador de este equipo no deja que cambies las conexiones de red con NetworkManager; la app usará su propio permiso.";

const ICONO_INICIAR = '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true"><path class="relleno" d="M8 5.5v13a1 1 0 0 0 1.5.9l10-6.5a1 1 0 0 0 0-1.7l-10-6.5A1 1 0 0 0 8 5.5z"/></svg>';
const ICONO_PARAR = '<svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true"><rect class="relleno" x="6" y="6" width="12" height="12" rx="2.5"/></svg>';
const ICONO_NAVEGADOR = '<svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true"><rect class="trazo" x="3" y="4" width="18" height="16" rx="2"/><path class="trazo" d="M3 9h18"/><circle class="relleno" cx="6" cy="6.5" r=".9"/><circle class="relleno" cx="8.8" cy="6.5" r=".9"/></svg>';

const $ = (id) => document.getElementById(id);
// A table's own entry only: names from outside never reach inherited members.
const de = (tabla, clave) => (Object.hasOwn(tabla, clave) ? tabla[clave] : undefined);
const iconoDe = (id) => {
  const url = de(ICONOS, id);
  return typeof url === "string" && url ? url : "";
};
const textoEstado = (estado) => de(ESTADOS, estado) ?? estado ?? "";
// While a session runs its adapter is not switched on "at the start" any more.
const textoTarjeta = (t) =>
  activo && t.nombre === ELEGIDA && t.estado === "Disabled" ? "Apagada" : textoEstado(t.estado);

function escapar(v) {
  if (v === undefined || v === null) return "";
  return String(v).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

function fmtDatos(n) {
  if (n < 1e6) return Math.round(n / 1e3) + " KB";
  if (n < 1e9) return (n / 1e6).toFixed(1).replace(".", ",") + " MB";
  return (n / 1e9).toFixed(2).replace(".", ",") + " GB";
}

// An ended session's data: each direction where its record counts them apart (older
// records hold the total alone).
const fmtTrafico = (s) =>
  Number.isFinite(s.enviados) && Number.isFinite(s.recibidos)
    ? `enviados ${fmtDatos(s.enviados)} · recibidos ${fmtDatos(s.recibidos)}`
    : `${fmtDatos(s.datos || 0)} enviados y recibidos`;

function invocar(comando, args) {
  try {
    return Promise.resolve(window.duvanta.invocar(comando, args || {}));
  } catch (e) {
    return Promise.reject(String(e));
  }
}

function escuchar(evento, oyente) {
  if (window.duvanta && typeof window.duvanta.escuchar === "function") window.duvanta.escuchar(evento, oyente);
}

const esWindows = () => SO === "windows";
// Systems the maker publishes updates for.
const conActualizaciones = () => SO === "windows" || SO === "linux";
const sistema = () => (esWindows() ? "Windows" : "El sistema");
const textoPermiso = () =>
  esWindows() ? TEXTO_PERMISO : PERMISO_NEGADO ? `${TEXTO_PERMISO_NEGADO} ${TEXTO_PERMISO_SISTEMA}` : TEXTO_PERMISO_SISTEMA;

async function mostrarVentana() {
  try {
    await invocar("mostrar_ventana");
  } catch {
    // Nothing to bring forward.
  }
}

async function avisar(m) {
  await mostrarVentana();
  alert(m);
}

// An error in the program's dialog, and a line that stays under the heading until the next
// action: what failed, the error, and what to do next.
async function avisarFallo(que, e, siguiente) {
  const texto = String(e);
  ponerAviso({ texto: `${que} ${texto}${siguiente ? " " + siguiente : ""}`, clase: "error" });
  await avisar(texto);
}

// Any action of the user ends the line kept from the last one.
function nuevaAccion() {
  if (AVISO && AVISO.clase !== "advertencia") ponerAviso(null);
}

// The attribute, not the property: SVG elements have no `hidden` property.
function mostrar(el, visible) {
  el.toggleAttribute("hidden", !visible);
}

function ponerIp(texto, error) {
  const ip = $("ip");
  ip.textContent = texto;
  ip.classList.toggle("error", !!error);
  ip.classList.remove("antigua");
  mostrar(ip, texto !== "");
}

// Without a way out the last public address is shown as past, not current.
function pintarIp() {
  if (!UBICACION) return;
  if (SIN_SALIDA) {
    ponerIp(`Sin salida ahora. La última IP de salida fue ${UBICACION.ip}.`);
    $("ip").classList.add("antigua");
  } else {
    ponerIp(UBICACION.texto);
  }
}

// The line under the heading: {texto, clase} ("advertencia", "error" or "ok"), or none.
function ponerAviso(aviso) {
  AVISO = aviso;
  const el = $("estado-aviso");
  el.textContent = aviso ? aviso.texto : "";
  el.className = "estado-aviso" + (aviso ? " " + aviso.clase : "");
  mostrar(el, !!aviso);
}

const textoSinSalida = (tarjeta) =>
  `Sin conexión por «${tarjeta}»: ${NAV} no navega hasta que vuelva. Nada sale por la principal.`;

// The public address through the session, shown on the exit line.
function pedirUbicacion() {
  ponerIp("Comprobando la salida a internet…");
  invocar("ip_publica").then(
    (u) => {
      u = u || {};
      IP_SALIDA = `${u.ip ?? ""} · ${u.codigo ?? ""}`;
      UBICACION = {
        ip: u.ip ?? "",
        texto: `${NAV} sale con IP ${u.ip ?? ""} · ${u.pais ?? ""}${u.ciudad ? ` (${u.ciudad})` : ""} · ${u.proveedor ?? ""}`,
      };
      pintarIp();
      pintarEsquema();
    },
    (e) => {
      UBICACION = null;
      ponerIp(String(e), true);
    },
  );
}

// Status

async function refrescar() {
  let e;
  try {
    e = await invocar("estado");
  } catch {
    return false;
  }
  e = e && typeof e === "object" ? e : {};
  const estabaActivo = activo;
  activo = !!e.activo;
  const sinSalidaAntes = SIN_SALIDA;
  SIN_SALIDA = activo && e.salida === false;

  if (e.so && e.so !== SO) SO = e.so;
  mostrar($("actualizaciones"), conActualizaciones());
  mostrar($("actualizaciones-sep"), conActualizaciones());
  if (esWindows()) $("pie-texto").textContent = "Al minimizar, queda junto al reloj.";

  $("version").textContent = "Versión " + (e.version ?? "");
  $("pastilla").classList.toggle("activa", activo);
  $("pastilla").classList.toggle("sin-salida", SIN_SALIDA);
  $("pastilla-texto").textContent = activo ? "Activo" : "Detenido";

  if (e.navegador) NAV = e.navegador;
  ESTADO = e;
  const tarjeta = e.tarjeta ?? "";
  if (SIN_SALIDA) {
    ponerAviso({ texto: textoSinSalida(tarjeta), clase: "advertencia" });
  } else if (sinSalidaAntes && activo) {
    ponerAviso({ texto: `Volvió la conexión por «${tarjeta}»: ${NAV} navega de nuevo por ella.`, clase: "ok" });
  } else if (!activo && estabaActivo && AVISO && AVISO.clase !== "error") {
    ponerAviso(null);
  }
  if (SIN_SALIDA !== sinSalidaAntes) {
    // The adapter's row says what is true now, and the exit line is found again once back.
    cargarTarjetas();
    if (activo && !SIN_SALIDA) pedirUbicacion();
    else pintarIp();
  }

  pintarNavegadores();
  const icono = $("estado-icono");
  if (activo && iconoDe(NAV_ID)) {
    icono.src = iconoDe(NAV_ID);
    mostrar(icono, true);
  } else {
    mostrar(icono, false);
  }

  pintarEsquema();
  avisarBandeja();

  $("reabrir").textContent = "Volver a abrir " + NAV;
  $("estado-titulo").textContent = tituloEstado();
  // The main connection as the last listing found it: while it is down the rest of the
  // computer has none (the browser's adapter never takes its place).
  const principal = TARJETAS.find((t) => t.nombre === PRINCIPAL);
  const principalCaida = activo && !SIN_SALIDA && !!principal && principal.estado !== "Up";
  $("estado-detalle").textContent = !activo
    ? `Presiona Iniciar: se enciende la segunda tarjeta y se abre ${NAV} por ella.`
    : SIN_SALIDA
      ? `${NAV} ${e.firefox ? "está abierto" : "está cerrado"}. La sesión sigue y vuelve sola cuando «${tarjeta}» tenga conexión.`
      : principalCaida
      ? `Tu conexión principal «${PRINCIPAL}» no tiene conexión: el resto del equipo (y tus otros navegadores) no tiene internet ahora. ${NAV} sigue por «${tarjeta}».`
      : e.firefox
      ? `${NAV} está abierto y navega solo por esta conexión. El resto del equipo (y tus otros navegadores) sigue por la principal.`
      : `${NAV} está cerrado. La conexión sigue lista.`;

  mostrar($("reabrir"), activo && !e.firefox);
  mostrar($("probar"), activo);
  mostrar($("acciones-secundarias"), activo);

  if (!ocupado) pintarBoton();
  pintarProgreso(e.inicio);
  pintarPasoPrueba(e.prueba);
  pintarResumen(e.ultima);

  // A blocked radio stays reachable (aria-disabled) so its reason is read; a session blocks
  // all, and each control's description says why.
  ponerMotivoSesion();
  for (const r of $("tarjetas").querySelectorAll("input[type=radio]")) {
    bloquear(r, activo || r.dataset.bloqueada !== undefined);
    describirMotivo(r);
  }

  if (!activo) {
    ponerIp("");
    IP_SALIDA = "";
    UBICACION = null;
  }
  return true;
}

function fmtDuracion(s) {
  s = Math.max(0, Math.round(s));
  if (s < 60) return `${s} s`;
  const min = Math.round(s / 60);
  if (min < 60) return `${min} min`;
  return `${Math.floor(min / 60)} h ${min % 60} min`;
}

const fmtFecha = (segundos) =>
  new Date(segundos * 1000).toLocaleString("es", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });

// The last session's line, from its stop until the next start.
function pintarResumen(u) {
  const el = $("resumen");
  const hay = !activo && u && typeof u === "object" && Number.isFinite(u.inicio) && Number.isFinite(u.fin);
  el.textContent = hay
    ? `Última sesión: ${fmtDuracion(u.fin - u.inicio)} por «${u.tarjeta ?? ""}» · ${fmtTrafico(u)}.`
    : "";
  mostrar(el, !!hay);
}

async function abrirHistorial() {
  const lista = $("historial-lista");
  lista.textContent = "Leyendo…";
  const d = $("dlg-historial");
  if (!d.open) d.showModal();
  let r;
  try {
    r = await invocar("historial");
  } catch (e) {
    lista.textContent = String(e);
    return;
  }
  r = Array.isArray(r) ? r : [];
  if (r.length === 0) {
    lista.textContent = "Todavía no hay sesiones.";
    return;
  }
  lista.innerHTML =
    "<table><thead><tr><th>Inicio</th><th>Fin</th><th>Tarjeta</th><th>IP pública</th><th>Datos</th></tr></thead><tbody>" +
    r
      .map(
        (s) =>
          `<tr><td>${escapar(fmtFecha(s.inicio))}</td><td>${escapar(fmtFecha(s.fin))}</td><td>${escapar(s.tarjeta)}</td>` +
          `<td>${escapar(s.ip || "—")}</td><td>${escapar(fmtTrafico(s))}</td></tr>`,
      )
      .join("") +
    "</tbody></table>";
}

function tituloEstado() {
  if (!activo) return "Detenido";
  const tarjeta = ESTADO.tarjeta ?? "";
  return SIN_SALIDA ? `${NAV} sin conexión por «${tarjeta}»` : `${NAV} sale por «${tarjeta}»`;
}

// While a start runs: the step under way and its seconds on the button and the progress line;
// the rest of the page waits.
function pintarProgreso(inicio) {
  const paso = inicio && typeof inicio === "object" ? de(PASOS, inicio.paso) : undefined;
  if (iniciando && paso && !cancelando) $("boton").querySelector(".boton-texto").textContent = paso;
  const segundos = inicio && Number.isFinite(inicio.segundos) ? ` · ${inicio.segundos} s` : "";
  $("progreso-texto").textContent = iniciando ? (paso ?? PASOS.encender) + segundos : "";
  mostrar($("progreso"), iniciando);
  for (const sel of [".conexiones", ".pie", "#apariencia"]) document.querySelector(sel).toggleAttribute("inert", iniciando);
}

async function cancelarInicio() {
  if (!iniciando || cancelando) return;
  cancelando = true;
  const b = $("cancelar");
  b.disabled = true;
  b.textContent = "Cancelando…";
  try {
    await invocar("cancelar_inicio");
  } catch {
    // The start ends by itself.
  }
}

function pintarBoton() {
  const b = $("boton");
  b.classList.toggle("parar", activo);
  b.querySelector(".boton-icono").innerHTML = activo ? ICONO_PARAR : ICONO_INICIAR;
  b.querySelector(".boton-texto").textContent = activo ? "Parar" : "Iniciar";
}

function avisarBandeja() {
  // The tray says what the window's heading says.
  const texto = tituloEstado();
  const salida = !SIN_SALIDA;
  const clave = `${activo}|${salida}|${texto}|${NAV}`;
  if (clave === ultimaBandeja) return;
  ultimaBandeja = clave;
  invocar("bandeja_estado", { activo, texto, navegador: NAV, salida }).catch(() => {});
}

// Adapters

async function cargarTarjetas() {
  const antes = eleccionNav;
  let r;
  try {
    r = await invocar("listar_tarjetas");
  } catch {
    return;
  }
  r = r && typeof r === "object" ? r : {};
  PERMISO_NEGADO = r.permiso_negado === true;
  let navegador = r.navegador || "";
  if (eleccionNav !== antes) navegador = NAV_ID;

  const navs = Array.isArray(r.navegadores) ? r.navegadores : [];
  mostrar($("sin-firefox"), navs.length === 0);
  NAVS = navs;
  NAV_ID = navegador;
  const elegido = NAVS.find((n) => n.id === NAV_ID);
  NAV = elegido ? elegido.nombre : "el navegador";
  TARJETAS = Array.isArray(r.tarjetas) ? r.tarjetas : [];
  pintarNavegadores();

  const tabla = $("tarjetas");
  const aviso = $("aviso");
  if (TARJETAS.length === 0) {
    tabla.innerHTML = '<div class="vacio error">No encontré tarjetas de red.</div>';
    aviso.innerHTML = "";
    mostrar(aviso, false);
    return;
  }

  const listada = (nombre) => !!nombre && TARJETAS.some((t) => t.nombre === nombre);
  PRINCIPAL = listada(r.principal) ? r.principal : "";
  // The program picks the browser's adapter when none is chosen; the page shows its choice.
  ELEGIDA = listada(r.elegida) && r.elegida !== PRINCIPAL ? r.elegida : "";
  pintarEsquema();

  tabla.innerHTML = TARJETAS.map(filaTarjeta).join("");
  ponerMotivoSesion();
  for (const r of tabla.querySelectorAll("input[type=radio]")) describirMotivo(r);

  const sistemaUsa = TARJETAS.find((t) => t.principal);
  aviso.classList.remove("advertencia", "informacion");
  if (r.aviso) {
    // The saved settings could not be read (kept aside): said until the next choice.
    aviso.textContent = String(r.aviso);
    aviso.classList.add("advertencia");
    mostrar(aviso, true);
  } else if (TARJETAS.length === 1) {
    aviso.textContent =
      "Este equipo tiene una sola tarjeta de red: hace falta otra (Wi-Fi o cable) para usar dos salidas distintas.";
    aviso.classList.add("advertencia");
    mostrar(aviso, true);
  } else if (!PRINCIPAL) {
    aviso.innerHTML =
      "Primero marca en la columna <b>Principal</b> la conexión de todo el equipo (normalmente el cable); después, la del <b>Navegador</b>.";
    aviso.classList.add("informacion");
    mostrar(aviso, true);
  } else if (sistemaUsa && sistemaUsa.nombre !== PRINCIPAL) {
    aviso.innerHTML =
      `${sistema()} está usando «${escapar(sistemaUsa.nombre)}» para todo el equipo en vez de «${escapar(PRINCIPAL)}». ` +
      '<button type="button" id="corregir" class="enlace">Corregir ahora</button>';
    aviso.classList.add("advertencia");
    mostrar(aviso, true);
  } else {
    aviso.innerHTML = "";
    mostrar(aviso, false);
  }
  mostrarFilaNavegador();
}

// The browser's adapter row stays in sight in a small window.
function mostrarFilaNavegador() {
  const tabla = $("tarjetas");
  const suya = tabla.querySelector(".es-firefox");
  if (!suya) return;
  const arriba = suya.offsetTop - tabla.offsetTop;
  if (arriba < tabla.scrollTop || arriba + suya.offsetHeight > tabla.scrollTop + tabla.clientHeight)
    tabla.scrollTop = arriba - (tabla.clientHeight - suya.offsetHeight) / 2;
}

function filaTarjeta(t) {
  const esPrincipal = t.nombre === PRINCIPAL;
  const esNavegador = !!ELEGIDA && t.nombre === ELEGIDA;
  const detalle = [t.descripcion, t.estado ? textoTarjeta(t) : "", t.ip ? "IP " + t.ip : ""]
    .filter((x) => x)
    .join(" · ");
  const bloqueada = !PRINCIPAL || esPrincipal;
  const ayudaNavegador = !bloqueada
    ? `Conexión para ${NAV}`
    : esPrincipal
      ? "Es tu conexión principal"
      : "Elige primero la conexión principal";
  const clase = esPrincipal ? " es-principal" : esNavegador ? " es-firefox" : "";
  const razon = `razon-${TARJETAS.indexOf(t)}`;
  const chip = t.principal ? `<span class="chip">${sistema()} la usa ahora</span>` : "";
  return (
    `<div class="fila-tarjeta${clase}">` +
    `<div class="celda-nombre"><div class="nombre-linea"><b>${escapar(t.nombre)}</b>${chip}</div>` +
    `<div class="detalle" title="${escapar(detalle)}">${escapar(detalle)}</div></div>` +
    `<label class="celda-radio" title="Conexión principal: la de todo el equipo">` +
    `<input type="radio" name="principal" value="${escapar(t.nombre)}" aria-label="${escapar(t.nombre)} como conexión principal"` +
    `${esPrincipal ? " checked" : ""}${activo ? ' aria-disabled="true"' : ""}></label>` +
    `<label class="celda-radio" title="${escapar(ayudaNavegador)}">` +
    `<input type="radio" name="firefox" value="${escapar(t.nombre)}" aria-label="${escapar(t.nombre)} para el navegador"` +
    `${esNavegador ? " checked" : ""}${bloqueada ? ` data-bloqueada="" aria-describedby="${razon}"` : ""}` +
    `${bloqueada || activo ? ' aria-disabled="true"' : ""}>` +
    (bloqueada ? `<span id="${razon}" class="razon">${escapar(ayudaNavegador)}</span>` : "") +
    `</label>` +
    `</div>`
  );
}

async function aplicarPrioridades() {
  try {
    await invocar("aplicar");
  } catch (e) {
    if (String(e) !== "PREPARAR") throw e;
    alert(textoPermiso());
    await invocar("preparar");
    await invocar("aplicar");
  }
}

async function elegirTarjeta(radio) {
  try {
    await invocar("elegir_tarjeta", { cual: radio.name, nombre: radio.value });
    await cargarTarjetas();
    const r = await invocar("listar_tarjetas");
    if (r && r.principal && r.elegida) {
      try {
        await aplicarPrioridades();
      } catch (e) {
        await avisarFallo("No se pudieron ajustar las conexiones.", e, "Elige de nuevo en Conexiones para reintentar.");
      }
    }
  } catch {
    return;
  }
  await cargarTarjetas();
}

async function corregir(boton) {
  boton.disabled = true;
  boton.textContent = "Corrigiendo…";
  try {
    await aplicarPrioridades();
  } catch (e) {
    await avisarFallo("No se pudieron ajustar las conexiones.", e, "Presiona «Corregir ahora» para reintentar.");
  }
  await cargarTarjetas();
}

// Start and Stop

async function pulsarBoton() {
  if (ocupado) return;
  ocupado = true;
  const boton = $("boton");
  boton.disabled = true;
  const etiqueta = (t) => (boton.querySelector(".boton-texto").textContent = t);
  try {
    if (activo) {
      etiqueta(`Cerrando ${NAV} y apagando la tarjeta…`);
      await invocar("parar");
      // Read now; the program says "tarjeta-cambiada" once the system shows the adapter off.
      cargarTarjetas();
    } else {
      etiqueta("Encendiendo la tarjeta…");
      iniciando = true;
      cancelando = false;
      $("cancelar").disabled = false;
      $("cancelar").textContent = "Cancelar";
      pintarProgreso(null);
      // The step and its seconds, read while the start runs.
      const tic = setInterval(refrescar, 1000);
      try {
        await invocar("iniciar", { abrir: true });
      } catch (e) {
        if (String(e) !== "PREPARAR") throw e;
        await avisar(textoPermiso());
        etiqueta("Esperando el permiso…");
        await invocar("preparar");
        etiqueta("Encendiendo la tarjeta…");
        await invocar("iniciar", { abrir: true });
      } finally {
        clearInterval(tic);
        iniciando = false;
        pintarProgreso(null);
      }
      cargarTarjetas();
      pedirUbicacion();
    }
  } catch (e) {
    // The table shows how the failure left the adapter.
    cargarTarjetas();
    if (cancelando) ponerAviso({ texto: String(e), clase: "nota" });
    else if (activo) await avisarFallo("No se pudo parar.", e, "Vuelve a presionar Parar.");
    else await avisarFallo("No se pudo iniciar.", e, "Luego presiona Iniciar otra vez.");
  }
  ocupado = false;
  boton.disabled = false;
  await refrescar();
}

// Browsers

function pintarNavegadores() {
  const grupo = $("navegadores");
  const ids = NAVS.map((n) => n.id).join(",");
  if (grupo.dataset.ids !== ids) {
    grupo.dataset.ids = ids;
    grupo.innerHTML = NAVS.map(
      (n) =>
        `<button type="button" class="nav" role="radio" data-id="${escapar(n.id)}" title="${escapar(n.nombre)}">` +
        `<span class="nav-icono"></span><span class="nav-nombre">${escapar(de(CORTO, n.nombre) ?? n.nombre)}</span></button>`,
    ).join("");
  }
  const botones = [...grupo.querySelectorAll("button.nav")];
  // With none chosen, the first one keeps the group reachable from the keyboard.
  const hayElegido = botones.some((b) => b.dataset.id === NAV_ID);
  botones.forEach((b, i) => {
    const elegido = b.dataset.id === NAV_ID;
    b.setAttribute("aria-checked", elegido ? "true" : "false");
    b.tabIndex = elegido || (!hayElegido && i === 0) ? 0 : -1;
    bloquear(b, activo);
    describirMotivo(b);
    const url = iconoDe(b.dataset.id);
    const tipo = url ? "imagen:" + url : "generico";
    const hueco = b.querySelector(".nav-icono");
    if (hueco.dataset.tipo !== tipo) {
      hueco.dataset.tipo = tipo;
      hueco.innerHTML = url ? `<img src="${escapar(url)}" alt="" width="18" height="18">` : ICONO_NAVEGADOR;
    }
  });
}

// A blocked control keeps its Tab stop (aria-disabled, not disabled) so that it and its
// reason are read; its handlers ignore activation.
function bloquear(el, si) {
  if (si) el.setAttribute("aria-disabled", "true");
  else el.removeAttribute("aria-disabled");
}
const bloqueado = (el) => el.getAttribute("aria-disabled") === "true";

const MOTIVO_SESION = "Mientras la sesión sigue no se cambian las tarjetas ni el navegador: primero presiona Parar.";

// The text that says why the table and the browsers are blocked while a session runs: read
// with each of them (their description), kept out of the layout.
function ponerMotivoSesion() {
  let motivo = $("motivo-sesion");
  if (activo && !motivo) {
    motivo = document.createElement("span");
    motivo.id = "motivo-sesion";
    motivo.className = "motivo-sesion";
    motivo.textContent = MOTIVO_SESION;
    $("tarjetas").after(motivo);
  } else if (!activo && motivo) {
    motivo.remove();
  }
}

// While a session runs a control's description is that line; otherwise its own (a blocked
// radio's reason), if any.
function describirMotivo(el) {
  const propia = el.dataset.describe ?? el.getAttribute("aria-describedby") ?? "";
  el.dataset.describe = propia;
  if (activo) el.setAttribute("aria-describedby", propia ? `motivo-sesion ${propia}` : "motivo-sesion");
  else if (propia) el.setAttribute("aria-describedby", propia);
  else el.removeAttribute("aria-describedby");
}

async function elegirNavegador(boton) {
  if (!boton || bloqueado(boton) || boton.dataset.id === NAV_ID) return;
  const previo = NAV_ID;
  const nombrePrevio = NAV;
  eleccionNav++;
  NAV_ID = boton.dataset.id;
  const n = NAVS.find((x) => x.id === NAV_ID);
  if (n) NAV = n.nombre;
  pintarNavegadores();
  pintarEsquema();
  boton.focus();
  try {
    await invocar("elegir_navegador", { id: NAV_ID });
  } catch (e) {
    NAV_ID = previo;
    NAV = nombrePrevio;
    pintarNavegadores();
    pintarEsquema();
    alert(String(e));
    return;
  }
  refrescar();
}

function teclaNavegadores(ev) {
  if (ev.key !== "ArrowRight" && ev.key !== "ArrowLeft") return;
  const botones = [...$("navegadores").querySelectorAll("button.nav")];
  const i = botones.indexOf(ev.target.closest("button.nav"));
  if (i < 0 || botones.length === 0) return;
  ev.preventDefault();
  const paso = ev.key === "ArrowRight" ? 1 : -1;
  const siguiente = botones[(i + paso + botones.length) % botones.length];
  siguiente.focus();
  elegirNavegador(siguiente);
}

async function cargarIconos() {
  let r;
  try {
    r = await invocar("iconos_navegadores");
  } catch {
    return;
  }
  ICONOS = r && typeof r === "object" ? r : {};
  pintarNavegadores();
  pintarEsquema();
  refrescar();
}

// Scheme

function pintarEsquema() {
  $("esquema").classList.toggle("activo", activo);
  $("esq-principal").textContent = PRINCIPAL || "Conexión principal (elígela abajo)";
  const principal = TARJETAS.find((t) => t.nombre === PRINCIPAL);
  $("esq-principal-det").textContent =
    "Todo el equipo y tus otros navegadores" + (principal && principal.ip ? " · IP " + principal.ip : "");
  $("esq-nav").textContent = `${NAV} → ${ELEGIDA || "segunda conexión"}`;
  let detalle;
  $("esquema").classList.toggle("sin-salida", SIN_SALIDA);
  if (activo) {
    const sale = SIN_SALIDA ? "Sin conexión ahora · " : IP_SALIDA ? `Sale con IP ${IP_SALIDA} · ` : "";
    detalle = sale + fmtDatos(ESTADO.datos || 0) + " por esta conexión";
  } else {
    const t = ELEGIDA ? TARJETAS.find((x) => x.nombre === ELEGIDA) : undefined;
    detalle = t ? textoEstado(t.estado) : "Elige la segunda conexión abajo";
  }
  $("esq-nav-det").textContent = detalle;
  const icono = $("esq-nav-icono");
  const url = iconoDe(NAV_ID);
  if (url) icono.src = url;
  mostrar(icono, !!url);
  mostrar($("esq-nav-generico"), !url);
}

// Connection test

let pruebaEnCurso = 0;
let midiendo = false;

const PASOS_PRUEBA = {
  ubicacion: "ubicación e IP de salida",
  dns: "consulta de nombres (DNS)",
  proxy: "descarga por Duvanta",
  directo: "descarga directa por la tarjeta",
};

// The step of the test under way, from the status.
function pintarPasoPrueba(paso) {
  const nombres = Object.keys(PASOS_PRUEBA);
  const i = nombres.indexOf(paso);
  const el = $("prueba-paso");
  el.textContent = midiendo && i >= 0 ? `Paso ${i + 1} de ${nombres.length}: ${PASOS_PRUEBA[paso]}…` : "";
  mostrar(el, midiendo && i >= 0);
}

function velocidad(mbps, error) {
  if (mbps === undefined || mbps === null) return `no se pudo medir (${error || "sin respuesta"})`;
  return String(mbps).replace(".", ",") + " Mbit/s";
}

async function probarConexion() {
  const resultado = $("prueba-resultado");
  const copiar = $("prueba-copiar");
  resultado.textContent = "Midiendo… tarda entre 10 y 40 segundos. No cierres esta ventana.";
  mostrar(copiar, false);
  const dialogo = $("dlg-prueba");
  if (!dialogo.open) dialogo.showModal();
  const esta = ++pruebaEnCurso;
  midiendo = true;
  pintarPasoPrueba(null);
  const tic = setInterval(refrescar, 1000);
  const fin = () => {
    clearInterval(tic);
    if (esta !== pruebaEnCurso) return;
    midiendo = false;
    pintarPasoPrueba(null);
  };
  let r;
  try {
    r = await invocar("probar_conexion");
  } catch (e) {
    fin();
    if (esta === pruebaEnCurso) resultado.innerHTML = `<p class="veredicto advertencia">${escapar(String(e))}</p>`;
    return;
  }
  fin();
  if (esta !== pruebaEnCurso) return;
  r = r || {};
  const u = r.ubicacion;
  const servidores = Array.isArray(r.dns_servidores) && r.dns_servidores.length ? r.dns_servidores.join(", ") : "1.1.1.1 / 8.8.8.8";
  const hay = (v) => v !== undefined && v !== null;
  const filas = [
    ["IP de salida", u ? (u.ip ?? "") : "—"],
    [
      "País y ciudad",
      u
        ? `${u.pais ?? ""} (${u.codigo ?? ""})` + (u.ciudad ? ` · ${u.ciudad}` : "")
        : `No se pudo saber (${r.ubicacion_error || "sin respuesta"})`,
    ],
    ["Proveedor", u ? (u.proveedor ?? "") : "—"],
    ["Por Duvanta", velocidad(r.proxy_mbps, r.proxy_error)],
    ["Directo por la tarjeta", velocidad(r.directo_mbps, r.directo_error)],
    [
      "Consulta de nombres (DNS)",
      hay(r.dns_ms) ? `${r.dns_ms} ms · servidor ${servidores}` : "no respondió" + (r.dns_error ? ` (${r.dns_error})` : ""),
    ],
  ];
  const veredictos = [];
  // Nothing got out: the browser is cut off, and nothing went by the main connection.
  const cortada = !u && !hay(r.proxy_mbps) && !hay(r.directo_mbps);
  if (cortada)
    veredictos.push([
      "advertencia",
      `Sin salida por «${ELEGIDA}»: ${NAV} no navega por ahora, y nada sale por la principal. Revisa la red de esa tarjeta.`,
    ]);
  else if (!hay(r.dns_ms))
    veredictos.push([
      "advertencia",
      `Los servidores de nombres de «${ELEGIDA}» no responden: las páginas no cargan aunque la conexión funcione.`,
    ]);
  if (hay(r.proxy_mbps) && hay(r.directo_mbps)) {
    // At least 0.7 times, without binary rounding deciding the exact edge.
    if (r.proxy_mbps * 10 >= r.directo_mbps * 7 - 1e-9)
      veredictos.push([
        "neutro",
        `Duvanta no está frenando: la velocidad por el programa es la misma que la de esa conexión. Si va lento, es la conexión «${ELEGIDA}».`,
      ]);
    else
      veredictos.push([
        "advertencia",
        `Por el programa va bastante más lento que directo por la misma conexión. Copia los resultados y envíalos a soporte (${ESTADO.soporte ?? ""}).`,
      ]);
  }
  if (u)
    veredictos.push([
      "neutro",
      `Los sitios como YouTube te ven en ${u.pais ?? ""} (${u.codigo ?? ""}): lo decide el proveedor de esa conexión (${u.proveedor || "desconocido"}) según su IP, no el programa.`,
    ]);
  if (hay(r.dns_ms) && r.dns_ms > 800)
    veredictos.push(["advertencia", "La consulta de nombres de esa conexión responde lento: las páginas tardan en empezar a cargar."]);

  resultado.innerHTML =
    '<dl class="filas-prueba">' +
    filas.map(([e, v]) => `<dt>${escapar(e)}</dt><dd>${escapar(v)}</dd>`).join("") +
    "</dl>" +
    veredictos.map(([clase, texto]) => `<p class="veredicto ${clase}">${escapar(texto)}</p>`).join("");
  textoPrueba = [`Duvanta ${ESTADO.version ?? ""} · ${NAV} por «${ELEGIDA}»`, ...filas.map(([e, v]) => `${e}: ${v}`)].join(
    "\n",
  );
  mostrar(copiar, true);
}

function copiarPrueba() {
  const enlace = $("prueba-copiar");
  let escrito;
  try {
    escrito = navigator.clipboard.writeText(textoPrueba);
  } catch {
    return;
  }
  Promise.resolve(escrito).then(
    () => {
      enlace.textContent = "Copiado ✓";
      setTimeout(() => (enlace.textContent = "Copiar resultados"), 2000);
    },
    () => {},
  );
}

// Updates

let reintentoActualizacion = false;

async function buscarActualizacion(aDemanda) {
  const enlace = $("actualizaciones");
  if (aDemanda) {
    enlace.disabled = true;
    enlace.textContent = "Buscando…";
  }
  let fallo = false;
  let error;
  try {
    nuevaVersion = (await invocar("buscar_actualizacion")) || null;
  } catch (e) {
    nuevaVersion = null;
    fallo = true;
    error = e;
  }
  enlace.disabled = false;
  enlace.classList.toggle("nueva", !!nuevaVersion);
  if (nuevaVersion) {
    enlace.textContent = `Actualizar a ${nuevaVersion.version}`;
  } else if (fallo) {
    enlace.textContent = "Actualizaciones";
    if (aDemanda) {
      alert(String(error));
    } else if (!reintentoActualizacion) {
      reintentoActualizacion = true;
      setTimeout(() => buscarActualizacion(false), 60000);
    }
  } else {
    enlace.textContent = aDemanda ? "Estás al día ✓" : "Actualizaciones";
  }
}

async function pulsarActualizaciones() {
  if (!nuevaVersion) {
    await buscarActualizacion(true);
    if (!nuevaVersion) return;
  }
  const v = nuevaVersion;
  let m = `Hay una versión nueva: ${v.version}.\n`;
  if (Array.isArray(v.notas) && v.notas.length) m += "\n" + v.notas.map((n) => `• ${n}`).join("\n") + "\n";
  m += "\nSe descargará, se verificará la firma de Ormelia y la app se volverá a abrir.";
  if (activo) m += `\nSe cerrará ${NAV} y se apagará la tarjeta mientras se actualiza.`;
  m += "\n\n¿Actualizar ahora?";
  if (!confirm(m)) return;
  const enlace = $("actualizaciones");
  enlace.disabled = true;
  enlace.textContent = "Actualizando…";
  try {
    await invocar("aplicar_actualizacion", { version: v });
  } catch (e) {
    alert(String(e));
    enlace.disabled = false;
    enlace.textContent = `Actualizar a ${v.version}`;
  }
}

// Zoom: Ctrl and +, − or 0, in steps of a tenth between 50 % and 200 %.
let zoom = 1;
function teclaZoom(ev) {
  if (!ev.ctrlKey || ev.altKey || ev.metaKey) return;
  const paso = { "+": 1, "=": 1, Add: 1, "-": -1, Subtract: -1 }[ev.key];
  if (paso === undefined && ev.key !== "0") return;
  ev.preventDefault();
  zoom = ev.key === "0" ? 1 : Math.min(2, Math.max(0.5, Math.round((zoom + paso / 10) * 10) / 10));
  if (zoom === 1) document.documentElement.style.removeProperty("zoom");
  else document.documentElement.style.setProperty("zoom", String(zoom));
}

// Wiring

async function alPulsarBandeja() {
  if (ocupado) return;
  if (!activo && (!PRINCIPAL || !ELEGIDA || NAVS.length === 0)) await mostrarVentana();
  $("boton").click();
}

async function alNavegadorBandeja() {
  if (!activo) {
    await mostrarVentana();
    return;
  }
  try {
    await invocar("reabrir_firefox");
  } catch (e) {
    await avisarFallo(`No se pudo abrir ${NAV}.`, e, "Prueba otra vez con «Volver a abrir».");
  }
  refrescar();
}

async function iniciarPagina() {
  // Before the control's own handler: the line kept from the last action goes.
  document.addEventListener("click", (ev) => {
    if (ev.target instanceof Element && ev.target.closest("button, input")) nuevaAccion();
  }, true);
  document.addEventListener("keydown", (ev) => {
    if (ev.key.startsWith("Arrow") && ev.target instanceof Element && ev.target.closest("[role=radio]")) nuevaAccion();
  }, true);
  $("boton").addEventListener("click", pulsarBoton);
  $("cancelar").addEventListener("click", cancelarInicio);
  $("reabrir").addEventListener("click", async () => {
    try {
      await invocar("reabrir_firefox");
    } catch (e) {
      await avisarFallo(`No se pudo abrir ${NAV}.`, e, "Prueba otra vez con «Volver a abrir».");
    }
    refrescar();
  });
  $("recargar").addEventListener("click", () => cargarTarjetas());
  // A blocked radio is not chosen, by pointer or keys: the choice stays where it was.
  $("tarjetas").addEventListener("click", (ev) => {
    if (ev.target instanceof HTMLInputElement && bloqueado(ev.target)) ev.preventDefault();
  });
  $("tarjetas").addEventListener("change", (ev) => {
    const r = ev.target;
    if (r instanceof HTMLInputElement && bloqueado(r)) {
      r.checked = false;
      const elegida = r.name === "principal" ? PRINCIPAL : ELEGIDA;
      const antes = [...$("tarjetas").querySelectorAll(`input[name=${r.name}]`)].find((x) => x.value === elegida);
      if (antes) antes.checked = true;
      return;
    }
    if (r instanceof HTMLInputElement && r.type === "radio" && (r.name === "principal" || r.name === "firefox"))
      elegirTarjeta(r);
  });
  $("aviso").addEventListener("click", (ev) => {
    const b = ev.target.closest("#corregir");
    if (b && !b.disabled) corregir(b);
  });
  $("navegadores").addEventListener("click", (ev) => elegirNavegador(ev.target.closest("button.nav")));
  $("navegadores").addEventListener("keydown", teclaNavegadores);
  $("probar").addEventListener("click", probarConexion);
  $("prueba-copiar").addEventListener("click", copiarPrueba);
  $("historial").addEventListener("click", abrirHistorial);
  $("historial-cerrar").addEventListener("click", () => $("dlg-historial").close());
  $("prueba-cerrar").addEventListener("click", () => $("dlg-prueba").close());
  $("actualizaciones").addEventListener("click", pulsarActualizaciones);
  document.addEventListener("contextmenu", (ev) => ev.preventDefault());
  document.addEventListener("keydown", teclaZoom);
  window.addEventListener("resize", mostrarFilaNavegador);
  escuchar("bandeja-boton", alPulsarBandeja);
  escuchar("bandeja-navegador", alNavegadorBandeja);
  escuchar("tarjeta-cambiada", () => cargarTarjetas());
  escuchar("avance-actualizacion", (ev) => {
    $("actualizaciones").textContent = String(ev && ev.payload !== undefined ? ev.payload : "");
  });
  pintarBoton();
  setInterval(refrescar, 3000);

  if (!(await refrescar())) return;
  cargarTarjetas();
  cargarIconos();
  if (conActualizaciones()) setTimeout(() => buscarActualizacion(false), 2500);
}

iniciarPagina();
