// Theme and accent colour: stored choice, colour tones with readable contrast, the dialog.
// Runs in the document head so the stored colours apply before the first paint.
"use strict";

const apariencia = (() => {
  const CLAVE = "apariencia";
  const POR_DEFECTO = Object.freeze({ tema: "auto", color: "#0066cc" });
  const TEMAS = ["auto", "claro", "oscuro"];
  const COLORES = [
    ["#0066cc", "Azul Ormelia"],
    ["#00829a", "Verde azulado"],
    ["#4f46e5", "Índigo"],
    ["#27313a", "Grafito"],
    ["#d9480f", "Naranjo"],
    ["#15803d", "Verde"],
    ["#db2777", "Rosa"],
    ["#7c3aed", "Morado"],
  ];
  const TARJETA_OSCURA = "#1a2227";
  const VARIABLES = ["--acento", "--acento-osc", "--boton", "--boton-osc", "--acento-suave"];
  const HEX = /^#[0-9a-f]{6}$/;
  const oscuroDelSistema = window.matchMedia("(prefers-color-scheme: dark)");

  // The choice last stored; kept here too so a failed write still lasts for this page.
  let enMemoria = null;

  function leer() {
    if (enMemoria) return { ...enMemoria };
    let guardado = null;
    try {
      guardado = JSON.parse(localStorage.getItem(CLAVE));
    } catch {
      guardado = null;
    }
    const e = { ...POR_DEFECTO };
    if (guardado && typeof guardado === "object") {
      if (TEMAS.includes(guardado.tema)) e.tema = guardado.tema;
      if (typeof guardado.color === "string" && HEX.test(guardado.color.toLowerCase()))
        e.color = guardado.color.toLowerCase();
    }
    return e;
  }

  function guardar(e) {
    enMemoria = { ...e };
    try {
      localStorage.setItem(CLAVE, JSON.stringify(e));
    } catch {
      // Lasts until the page ends.
    }
  }

  const canales = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  const hex = (v) => v.toString(16).padStart(2, "0");

  function mezclar(a, b, t) {
    const x = canales(a);
    const y = canales(b);
    return "#" + x.map((v, i) => hex(Math.floor(Math.min(255, Math.max(0, v + (y[i] - v) * t)) + 0.5))).join("");
  }

  function luz(c) {
    const [r, g, b] = canales(c).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  }

  function contraste(a, b) {
    const la = luz(a);
    const lb = luz(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  }

  function ajustar(c, fondo, hacia) {
    let x = c;
    for (let paso = 0; paso < 40 && contraste(x, fondo) < 4.5; paso++) x = mezclar(x, hacia, 0.06);
    return x;
  }

  function tonos(color, oscuro) {
    const c = color.toLowerCase();
    const boton = ajustar(c, "#ffffff", "#000000");
    if (!oscuro) {
      const osc = mezclar(boton, "#000000", 0.18);
      return {
        "--acento": boton,
        "--acento-osc": osc,
        "--boton": boton,
        "--boton-osc": osc,
        "--acento-suave": mezclar(c, "#ffffff", 0.9),
      };
    }
    const acento = ajustar(c, TARJETA_OSCURA, "#ffffff");
    return {
      "--acento": acento,
      "--acento-osc": mezclar(acento, "#ffffff", 0.2),
      "--boton": boton,
      "--boton-osc": mezclar(boton, "#ffffff", 0.12),
      "--acento-suave": mezclar(c, TARJETA_OSCURA, 0.82),
    };
  }

  function fijarTemaVentana(tema) {
    try {
      const r = window.duvanta && window.duvanta.fijarTema && window.duvanta.fijarTema(tema);
      if (r && r.catch) r.catch(() => {});
    } catch {
      // The title bar keeps its theme.
    }
  }

  function aplicar(eleccion) {
    const e = eleccion || leer();
    const raiz = document.documentElement;
    if (e.tema === "auto") raiz.removeAttribute("data-tema");
    else raiz.setAttribute("data-tema", e.tema);
    const oscuro = e.tema === "oscuro" || (e.tema === "auto" && oscuroDelSistema.matches);
    const color = e.color.toLowerCase();
    const t = tonos(color, oscuro);
    for (const v of VARIABLES) {
      if (color === POR_DEFECTO.color) raiz.style.removeProperty(v);
      else raiz.style.setProperty(v, t[v]);
    }
    fijarTemaVentana(e.tema === "auto" ? null : oscuro ? "dark" : "light");
  }

  const $ = (id) => document.getElementById(id);

  function pintarDialogo() {
    const e = leer();
    for (const b of $("temas").querySelectorAll("[data-tema]"))
      b.setAttribute("aria-checked", String(b.dataset.tema === e.tema));
    const color = e.color.toLowerCase();
    let propio = true;
    for (const b of $("muestras").querySelectorAll("[data-color]")) {
      const marcada = b.dataset.color === color;
      if (marcada) propio = false;
      b.setAttribute("aria-checked", String(marcada));
    }
    const p = $("muestra-propia");
    p.setAttribute("aria-checked", String(propio));
    p.classList.toggle("con-color", propio);
    if (propio) p.style.setProperty("--propio", color);
    else p.style.removeProperty("--propio");
    $("color-propio").value = color;
    for (const g of ["temas", "muestras"]) itinerante($(g));
  }

  // A radio group is one Tab stop (the checked radio, else the first); arrows move and choose.
  const radios = (grupo) => [...grupo.querySelectorAll('[role="radio"]')];
  function itinerante(grupo) {
    const todos = radios(grupo);
    const marcado = todos.find((r) => r.getAttribute("aria-checked") === "true") ?? todos[0];
    for (const r of todos) r.tabIndex = r === marcado ? 0 : -1;
  }
  function teclaGrupo(ev) {
    const grupo = ev.currentTarget;
    const todos = radios(grupo);
    const i = todos.indexOf(ev.target.closest('[role="radio"]'));
    if (i < 0) return;
    const propia = todos[i].id === "muestra-propia";
    if (propia && (ev.key === "Enter" || ev.key === " ")) {
      ev.preventDefault();
      $("color-propio").click();
      return;
    }
    const paso = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[ev.key];
    if (!paso) return;
    ev.preventDefault();
    const siguiente = todos[(i + paso + todos.length) % todos.length];
    if (siguiente.id !== "muestra-propia") siguiente.click();
    for (const r of todos) r.tabIndex = r === siguiente ? 0 : -1;
    siguiente.focus();
  }

  function cambiar(cambio) {
    const e = { ...leer(), ...cambio };
    guardar(e);
    aplicar(e);
    pintarDialogo();
  }

  function prepararDialogo() {
    const propia = $("muestra-propia").closest(".caja-propia");
    for (const [color, nombre] of COLORES) {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "muestra";
      b.setAttribute("role", "radio");
      b.setAttribute("aria-checked", "false");
      b.dataset.color = color;
      b.title = nombre;
      b.setAttribute("aria-label", nombre);
      b.style.backgroundColor = color;
      b.addEventListener("click", () => cambiar({ color }));
      propia.before(b);
    }
    for (const b of $("temas").querySelectorAll("[data-tema]"))
      b.addEventListener("click", () => cambiar({ tema: b.dataset.tema }));
    $("color-propio").addEventListener("input", (ev) => cambiar({ color: ev.target.value.toLowerCase() }));
    for (const g of ["temas", "muestras"]) $(g).addEventListener("keydown", teclaGrupo);
    $("apariencia-restablecer").addEventListener("click", () => cambiar({ ...POR_DEFECTO }));
    $("apariencia-listo").addEventListener("click", () => $("dlg-apariencia").close());
    $("apariencia").addEventListener("click", () => {
      pintarDialogo();
      $("dlg-apariencia").showModal();
    });
  }

  aplicar();
  oscuroDelSistema.addEventListener("change", () => aplicar());
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", prepararDialogo);
  else prepararDialogo();

  return Object.freeze({ aplicar, tonos, contraste, mezclar, luz, ajustar, COLORES, POR_DEFECTO, TARJETA_OSCURA });
})();
