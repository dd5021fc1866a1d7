// The proxy with blocking sockets: an accept thread, and per connection one thread that
// drives the handshake's machine (apreton) with blocking calls and then relays the tunnel
// (relevo_hilos). Windows serves its proxies this way.
#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "proxy/apreton.hpp"
#include "proxy/dueno_windows.hpp"
#include "proxy/enlace_ruta.hpp"
#include "proxy/hilos.hpp"
#include "proxy/relevo_hilos.hpp"
#include "proxy/salida.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

// A stop request is seen within this step; a failed accept is tried again after it.
constexpr auto PASO_ESPERA = std::chrono::milliseconds(40);
// At most this many connections are taken in one go.
constexpr size_t LOTE_ACEPTADOS = 256;

bool enviar(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    long w = enviar_zocalo(fd, bytes.data(), bytes.size());
    if (w <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(w));
  }
  return true;
}

struct Cierre {
  int fd;
  ~Cierre() { cerrar_zocalo(fd); }
};

using EnArranque = std::shared_ptr<std::atomic<size_t>>;

// A connection's place among the handshakes under way, given back when its tunnel starts or
// it ends, whichever comes first.
struct Turno {
  EnArranque cuenta;
  void soltar() {
    if (cuenta) cuenta->fetch_sub(1);
    cuenta.reset();
  }
  ~Turno() { soltar(); }
};

void atender_conexion(int cliente, const PiezasProxy& piezas, EnArranque en_arranque) {
  Turno turno{std::move(en_arranque)};
  Cierre cierre_cliente{cliente};
  Cierre cierre_remoto{-1};
  RutaProxy ruta = piezas.ruta->copia();
  // On the heap: every page this thread's stack touches stays resident for the tunnel's life.
  auto maquina = std::make_unique<ApretonSocks>(ruta.ip, ruta.enlace);
  std::chrono::milliseconds espera_fijada{0};
  Accion accion = maquina->empezar();
  while (true) {
    if (!accion.respuesta.empty() && !enviar(cliente, accion.respuesta)) return;
    switch (accion.orden) {
      case Orden::leer: {
        // A read that runs out of time fails like any other and closes the connection.
        auto espera = *maquina->plazo();
        if (espera != espera_fijada && !espera_recepcion(cliente, espera)) return;
        espera_fijada = espera;
        std::span<uint8_t> hueco = maquina->hueco();
        long n = recibir_zocalo(cliente, hueco.data(), hueco.size());
        if (n <= 0) return;
        accion = maquina->recibidos(static_cast<size_t>(n));
        break;
      }
      case Orden::resolver:
        accion = maquina->resuelto(resolver_nombre(maquina->nombre(), ruta, *piezas.cache, reloj_real(),
                                                   [&] { return piezas.ruta->sigue_en(ruta.ip); }));
        break;
      case Orden::conectar: {
        // The route lost the address it had when this connection came: that link is gone.
        if (!piezas.ruta->sigue_en(ruta.ip)) {
          accion = maquina->fallo_conexion(ErrorSalida::ligado);
          break;
        }
        auto r = conectar_por_tarjeta(*maquina->origen(), maquina->destino(), maquina->puerto(), *maquina->plazo());
        if (!r) {
          accion = maquina->fallo_conexion(r.error());
          break;
        }
        cierre_remoto.fd = *r;
        auto local = direccion_local(*r);
        if (!local) return;
        accion = maquina->conectado(local->first, local->second);
        break;
      }
      case Orden::buscar_enlace:
        accion = maquina->enlace_hallado(buscar_enlace_de_nuevo(*piezas.ruta, ruta));
        break;
      case Orden::tunel: {
        auto pendientes = maquina->pendientes();
        std::vector<uint8_t> adelantados(pendientes.begin(), pendientes.end());
        maquina.reset();
        turno.soltar();
        int remoto = cierre_remoto.fd;
        cierre_cliente.fd = cierre_remoto.fd = -1;
        relevar_tunel(cliente, remoto, std::move(adelantados), piezas.datos, piezas.limites.medio_cerrado);
        return;
      }
      case Orden::cerrar:
        return;
    }
  }
}

// One accepted connection: served on a thread of its own, or closed.
void atender_llegado(int cliente, bool suyo, const PiezasProxy& piezas, const EnArranque& en_arranque) {
  // Only the session's user is served: a connection from another account, or one whose
  // owner cannot be told, is closed before its greeting, without a reply.
  if (!suyo) {
    cerrar_zocalo(cliente);
    return;
  }
  // Too many handshakes under way (silent name servers, say): refused at once.
  if (en_arranque->load() >= piezas.limites.en_arranque) {
    cerrar_zocalo(cliente);
    return;
  }
  piezas.conexiones->fetch_add(1);
  en_arranque->fetch_add(1);
  // Without a thread of its own the connection is closed; the proxy keeps serving.
  if (!lanzar_hilo([cliente, piezas, en_arranque] { atender_conexion(cliente, piezas, en_arranque); })) {
    en_arranque->fetch_sub(1);
    cerrar_zocalo(cliente);
  }
}

void escuchar(int escucha, const PiezasProxy& piezas, std::promise<void> cerrada) {
  auto en_arranque = std::make_shared<std::atomic<size_t>>(0);
  std::vector<int> llegados;
  while (!piezas.parada->pedida()) {
    // Every connection waiting is taken at once: their owners are told in one go.
    bool vacia = false;
    llegados.clear();
    for (int c; llegados.size() < LOTE_ACEPTADOS && (c = aceptar_zocalo(escucha, vacia)) >= 0;) llegados.push_back(c);
    if (llegados.empty()) {
      // Wait up to one step, but not past the next connection: the stop flag is still seen
      // within a step, and a new connection does not sit out the rest of it.
      // Any other failure (out of descriptors, say) sleeps the whole step.
      if (vacia)
        esperar_lectura(escucha, static_cast<int>(PASO_ESPERA.count()));
      else
        std::this_thread::sleep_for(PASO_ESPERA);
      continue;
    }
    const auto suyos = clientes_del_usuario(llegados);
    for (size_t i = 0; i < llegados.size(); ++i) atender_llegado(llegados[i], suyos[i], piezas, en_arranque);
  }
  cerrar_zocalo(escucha);
  cerrada.set_value();
}

}  // namespace

bool relevar_tunel(int cliente, int remoto, std::vector<uint8_t> adelantados,
                   std::shared_ptr<Trafico> datos, std::chrono::milliseconds medio_cerrado) {
  // On the handshake's own thread, which ends with the tunnel.
  relevar_en_hilo(cliente, remoto, std::move(adelantados), *datos, medio_cerrado);
  return true;
}

void cortar_tuneles(const std::shared_ptr<Trafico>&) {}

bool servir_proxy(int escucha, PiezasProxy piezas, std::promise<void> cerrada) {
  auto cuerpo = [escucha, piezas = std::move(piezas),
                 cerrada = std::make_shared<std::promise<void>>(std::move(cerrada))]() mutable {
    escuchar(escucha, piezas, std::move(*cerrada));
  };
  return lanzar_hilo(std::move(cuerpo));
}

}  // namespace duvanta
