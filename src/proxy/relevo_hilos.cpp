// Established tunnels relayed on the connection's own thread (the Windows proxy's): both
// sockets non-blocking and one wait on both. The thread owns both sockets from the first byte to the close, so no
// other thread ever has to wake a blocked call on them: a reset on one side is passed on
// to the other at once, and a half-closed tunnel gone quiet is ended by the wait's time-out.
#include "proxy/relevo_hilos.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

using Reloj = std::chrono::steady_clock;

constexpr size_t BUFFER_RELEVO = 32768;
// Reads one direction makes before the other gets its turn.
constexpr int LECTURAS_POR_TURNO = 8;

struct Extremo {
  int s;
  bool legible = true;  // not known to be empty; cleared when a read would wait
};

// One direction: bytes read from `de` and not yet written to `a`.
struct Sentido {
  Extremo* de;
  Extremo* a;
  std::unique_ptr<uint8_t[]> buffer;
  size_t inicio = 0, fin = 0;
  bool origen_acabado = false;
  bool hecho = false;    // ended, and its destination half-closed
  bool cortado = false;  // a read or write failed: the tunnel is reset
  bool escribir = false; // the destination's buffer is full

  bool retenidos() const { return fin > inicio; }
};

// Moves what it can without waiting; true when a byte moved or the direction ended.
bool mover(Sentido& s, std::atomic<uint64_t>& datos) {
  bool movido = false;
  for (int lecturas = 0; !s.hecho;) {
    if (s.retenidos()) {
      long w = enviar_zocalo(s.a->s, s.buffer.get() + s.inicio, s.fin - s.inicio);
      if (w < 0) {
        if (error_de_espera(codigo_error_zocalo())) {
          s.escribir = true;
          return movido;
        }
        s.hecho = s.cortado = true;
        return movido;
      }
      datos.fetch_add(static_cast<uint64_t>(w));
      movido = true;
      s.inicio += static_cast<size_t>(w);
      if (s.inicio == s.fin) s.inicio = s.fin = 0;
      continue;
    }
    s.escribir = false;
    if (s.origen_acabado) {
      cerrar_envio(s.a->s);
      s.hecho = true;
      return true;
    }
    if (!s.de->legible || lecturas++ == LECTURAS_POR_TURNO) return movido;
    if (!s.buffer) s.buffer.reset(new uint8_t[BUFFER_RELEVO]);
    long n = recibir_zocalo(s.de->s, s.buffer.get(), BUFFER_RELEVO);
    if (n < 0) {
      if (error_de_espera(codigo_error_zocalo())) {
        s.de->legible = false;
        return movido;
      }
      s.hecho = s.cortado = true;
      return movido;
    }
    if (n == 0) {
      s.origen_acabado = true;
      continue;
    }
    s.fin = static_cast<size_t>(n);
  }
  return movido;
}

}  // namespace

void relevar_en_hilo(int cliente, int remoto, std::vector<uint8_t> adelantados, Trafico& datos,
                     std::chrono::milliseconds medio_cerrado) {
  Extremo c{cliente}, r{remoto};
  Sentido subida{&c, &r}, bajada{&r, &c};
  if (!adelantados.empty()) {
    subida.buffer.reset(new uint8_t[std::max(BUFFER_RELEVO, adelantados.size())]);
    std::copy(adelantados.begin(), adelantados.end(), subida.buffer.get());
    subida.fin = adelantados.size();
  }
  bool cortado = !modo_no_bloqueante(cliente, true) || !modo_no_bloqueante(remoto, true);
  // The handshake's receive time-out must not end an idle tunnel.
  espera_recepcion(cliente, std::chrono::milliseconds(0));
  auto ultimo = Reloj::now();
  while (!cortado) {
    const bool arriba = mover(subida, datos.enviados);
    const bool abajo = mover(bajada, datos.recibidos);
    if (subida.cortado || bajada.cortado) {
      cortado = true;
      break;
    }
    if (subida.hecho && bajada.hecho) break;
    if (arriba || abajo) ultimo = Reloj::now();
    int ms = -1;
    if (subida.hecho || bajada.hecho) {
      auto queda = std::chrono::ceil<std::chrono::milliseconds>(ultimo + medio_cerrado - Reloj::now());
      if (queda.count() <= 0) break;  // half-closed and quiet: a peer gave up
      ms = static_cast<int>(std::min<int64_t>(queda.count(), 1 << 30));
    }
    // Each socket is read while its direction's buffer is empty and written while the other
    // direction's buffer waits for room.
    auto leer = [](const Sentido& s) { return !s.hecho && !s.origen_acabado && !s.retenidos(); };
    EsperaZocalo esperas[2];
    size_t n = 0;
    for (auto [extremo, sale, entra] : {std::tuple{&c, &subida, &bajada}, std::tuple{&r, &bajada, &subida}}) {
      EsperaZocalo e{.s = extremo->s, .leer = leer(*sale), .escribir = !entra->hecho && entra->escribir};
      if (e.leer || e.escribir) esperas[n++] = e;
    }
    // Nothing to wait for would be a fault of this loop: end the tunnel rather than spin.
    if (n == 0 || !esperar_zocalos(std::span(esperas, n), ms)) {
      cortado = true;
      break;
    }
    for (size_t i = 0; i < n; ++i) {
      Extremo& x = esperas[i].s == c.s ? c : r;
      if (esperas[i].legible) x.legible = true;
    }
  }
  if (cortado) {
    // A download cut short must reach the client as a reset, not as a complete end.
    cortar_zocalo(cliente);
    cortar_zocalo(remoto);
  } else {
    cerrar_zocalo(cliente);
    cerrar_zocalo(remoto);
  }
}

}  // namespace duvanta
