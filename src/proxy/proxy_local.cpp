#include "proxy/proxy_local.hpp"

#include <cstring>
#include <thread>

#include "lib/utf8.hpp"
#include "proxy/hilos.hpp"
#include "proxy/ruta.hpp"
#include "proxy/salida.hpp"
#include "proxy/socks5.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

constexpr auto PASO_ESPERA = std::chrono::milliseconds(40);
constexpr auto ESPERA_SALUDO = std::chrono::seconds(30);

bool enviar(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    long w = enviar_zocalo(fd, bytes.data(), bytes.size());
    if (w <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(w));
  }
  return true;
}

// Bytes of the handshake received so far. Holds at most one greeting, one request and what
// the client sent right behind them.
struct Entrada {
  uint8_t datos[1024];
  size_t largo = 0;

  std::span<const uint8_t> vista() const { return {datos, largo}; }
  bool recibir(int fd) {
    if (largo == sizeof datos) return false;
    long n = recibir_zocalo(fd, datos + largo, sizeof datos - largo);
    if (n <= 0) return false;
    largo += static_cast<size_t>(n);
    return true;
  }
  void consumir(size_t n) {
    std::memmove(datos, datos + n, largo - n);
    largo -= n;
  }
};

void responder(int cliente, CodigoSocks codigo) {
  enviar(cliente, respuesta_socks(codigo));
}

void atender_conexion(int cliente, const PiezasProxy& piezas) {
  struct Cierre {
    int fd;
    ~Cierre() { cerrar_zocalo(fd); }
  } cierre_cliente{cliente};

  RutaProxy ruta = piezas.ruta->copia();

  if (!espera_recepcion(cliente, ESPERA_SALUDO)) return;

  // On the heap: every page this thread's stack touches stays resident for the tunnel's life.
  auto bytes = std::make_unique<Entrada>();
  Entrada& entrada = *bytes;
  LecturaSaludo saludo;
  while ((saludo = leer_saludo(entrada.vista())).avance == Avance::falta)
    if (!entrada.recibir(cliente)) return;
  if (saludo.avance == Avance::error) return;
  entrada.consumir(saludo.usados);
  if (!enviar(cliente, RESPUESTA_METODO)) return;

  LecturaPeticion lectura;
  while ((lectura = leer_peticion(entrada.vista())).avance == Avance::falta)
    if (!entrada.recibir(cliente)) return;
  entrada.consumir(lectura.usados);
  const Peticion& peticion = lectura.peticion;
  if (peticion.comando != COMANDO_CONNECT) return responder(cliente, CodigoSocks::comando_no_soportado);

  std::optional<Ipv4> destino;
  if (auto* ip = std::get_if<Ipv4>(&peticion.destino)) destino = *ip;
  if (auto* nombre = std::get_if<std::string>(&peticion.destino))
    destino = resolver_nombre(utf8_con_reemplazo(*nombre), ruta, *piezas.cache);
  if (!ruta.ip || !destino) return responder(cliente, CodigoSocks::inalcanzable);

  unsigned enlace = ruta.enlace;
  auto saliente = conectar_por_tarjeta(*ruta.ip, *destino, peticion.puerto, &enlace, false);
  if (enlace != ruta.enlace) {
    // The link was looked up again: later connections bind to it at once.
    (void)piezas.ruta->usar([&](RutaProxy& r) {
      if (r.ip == ruta.ip && r.enlace == ruta.enlace) r.enlace = enlace;
    });
  }
  if (!saliente) {
    if (saliente.error() == FalloConexion::conexion) responder(cliente, CodigoSocks::rechazada);
    return;
  }
  struct Cierre cierre_saliente{*saliente};
  int remoto = *saliente;

  auto local = direccion_local(remoto);
  if (!local) return;
  if (!enviar(cliente, respuesta_socks(CodigoSocks::exito, local->first, local->second))) return;

  // Bytes the client sent right behind its request belong to the tunnel.
  std::vector<uint8_t> adelantados(entrada.datos, entrada.datos + entrada.largo);
  bytes.reset();
  cierre_cliente.fd = cierre_saliente.fd = -1;
  relevar_tunel(cliente, remoto, std::move(adelantados), piezas.datos);
}

void escuchar(int escucha, const PiezasProxy& piezas, std::promise<void> cerrada) {
  while (!piezas.parada->pedida()) {
    bool vacia = false;
    int cliente = aceptar_zocalo(escucha, vacia);
    if (cliente < 0) {
      // Wait up to one step, but not past the next connection: the stop flag is still seen
      // within a step, and a new connection does not sit out the rest of it.
      // Any other failure (out of descriptors, say) sleeps the whole step.
      if (vacia)
        esperar_lectura(escucha, static_cast<int>(PASO_ESPERA.count()));
      else
        std::this_thread::sleep_for(PASO_ESPERA);
      continue;
    }
    piezas.conexiones->fetch_add(1);
    // Without a thread of its own the connection is closed; the proxy keeps serving.
    if (!lanzar_hilo([cliente, piezas] { atender_conexion(cliente, piezas); })) cerrar_zocalo(cliente);
  }
  cerrar_zocalo(escucha);
  cerrada.set_value();
}

// A listening socket on 127.0.0.1:puerto, or -1.
int escuchar_en(uint16_t puerto) {
  int s = zocalo_tcp();
  if (s < 0) return -1;
  if (!ligar_zocalo(s, Ipv4{127, 0, 0, 1}, puerto) || !escuchar_zocalo(s, 128)) {
    cerrar_zocalo(s);
    return -1;
  }
  return s;
}

}  // namespace

bool servir_con_hilos(int escucha, PiezasProxy piezas, std::promise<void> cerrada) {
  auto cuerpo = [escucha, piezas = std::move(piezas),
                 cerrada = std::make_shared<std::promise<void>>(std::move(cerrada))]() mutable {
    escuchar(escucha, piezas, std::move(*cerrada));
  };
  return lanzar_hilo(std::move(cuerpo));
}

Resultado<std::shared_ptr<ProxyLocal>> iniciar_proxy(RutaProxy ruta) {
  int escucha = -1;
  uint16_t puerto = PRIMER_PUERTO_PROXY;
  for (; puerto <= ULTIMO_PUERTO_PROXY; ++puerto)
    if ((escucha = escuchar_en(puerto)) >= 0) break;
  if (escucha < 0) return fallo(std::string(TEXTO_SIN_PUERTO));

  if (!modo_no_bloqueante(escucha, true)) {
    std::string error = error_zocalo();
    cerrar_zocalo(escucha);
    return fallo(error);
  }

  auto proxy = std::make_shared<ProxyLocal>();
  if (ruta.enlace == 0) ruta = con_enlace(std::move(ruta));
  proxy->ruta->usar([&](RutaProxy& r) { r = std::move(ruta); });
  proxy->puerto = puerto;
  std::promise<void> cerrada;
  auto futuro = cerrada.get_future().share();
  PiezasProxy piezas{proxy->ruta, std::make_shared<CacheDns>(), proxy->datos, proxy->conexiones, proxy->parada};
  if (!servir_proxy(escucha, std::move(piezas), std::move(cerrada))) {
    cerrar_zocalo(escucha);
    return fallo(std::string("no se pudo crear el hilo del proxy"));
  }
  proxy->escucha_cerrada = std::move(futuro);
  return proxy;
}

}  // namespace duvanta
