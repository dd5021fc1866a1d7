// WebView2 carrier for the command bridge: gives puente.js the reply channel it expects
// (window.webkit.messageHandlers.duvanta.postMessage answering a promise) over
// chrome.webview messages, and delivers the program's events.
(() => {
  "use strict";
  const webview = window.chrome && window.chrome.webview;
  if (!webview || location.origin !== "https://duvanta.example" || window.top !== window) return;
  const pendientes = new Map();
  let siguiente = 1;
  webview.addEventListener("message", (e) => {
    const m = e.data;
    if (!m || typeof m !== "object") return;
    if (typeof m.id === "number") {
      const resolver = pendientes.get(m.id);
      pendientes.delete(m.id);
      if (resolver) resolver(m.respuesta);
    } else if (typeof m.evento === "string" && window.__duvantaEvento) {
      window.__duvantaEvento(m.evento, m.payload);
    }
  });
  const canal = Object.freeze({
    postMessage: (texto) =>
      new Promise((resolver) => {
        const id = siguiente++;
        pendientes.set(id, resolver);
        webview.postMessage(JSON.stringify({ id, mensaje: String(texto) }));
      }),
  });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ duvanta: canal }) }),
  });
})();
