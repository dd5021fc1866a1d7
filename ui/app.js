"use strict";

const $ = (id) => document.getElementById(id);

function texto(valor) {
  return JSON.stringify(valor, null, 2);
}

async function cargarEstado() {
  try {
    $("estado").textContent = texto(await window.duvanta.invocar("estado"));
  } catch (e) {
    $("estado").textContent = String(e);
  }
}

async function elegirNavegador() {
  const id = $("navegador-id").value;
  try {
    await window.duvanta.invocar("elegir_navegador", { id });
    $("eleccion").textContent = "Elegido: " + id;
  } catch (e) {
    $("eleccion").textContent = String(e);
  }
}

document.addEventListener("DOMContentLoaded", () => {
  $("elegir").addEventListener("click", elegirNavegador);
  $("elegir").focus();
  if (window.duvanta) {
    window.duvanta.escuchar("bandeja-boton", elegirNavegador);
    window.duvanta.escuchar("bandeja-navegador", () => ($("eleccion").textContent = "bandeja-navegador"));
  }
  cargarEstado();
});
