// The command bridge, placed in the page before its own scripts run.
(() => {
  "use strict";
  const canal = window.webkit.messageHandlers.duvanta;
  const oyentes = new Map();

  const enviar = (mensaje) =>
    canal.postMessage(JSON.stringify(mensaje)).then(
      (texto) => {
        const respuesta = JSON.parse(texto);
        if ("error" in respuesta) throw String(respuesta.error);
        return respuesta.ok;
      },
      (e) => {
        throw String(e && e.message !== undefined ? e.message : e);
      });

  const duvanta = Object.freeze({
    // Calls a command; resolves with its answer or rejects with its error text.
    invocar: (comando, args = {}) => enviar({ comando: String(comando), args }),
    // Listens to an event; the listener gets {evento, payload}. Answers a function that stops it.
    escuchar(evento, oyente) {
      if (!oyentes.has(evento)) oyentes.set(evento, new Set());
      oyentes.get(evento).add(oyente);
      return () => oyentes.get(evento).delete(oyente);
    },
    // The window theme: "dark", "light", or null to follow the system.
    fijarTema: (tema) => enviar({ comando: "fijar_tema", args: { tema: tema === undefined ? null : tema } }),
  });

  Object.defineProperty(window, "duvanta", { value: duvanta, enumerable: true });
  Object.defineProperty(window, "__duvantaEvento", {
    value: (evento, payload) => {
      for (const oyente of [...(oyentes.get(evento) || [])]) {
        try {
          oyente({ evento, payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  });
})();
