/*
 * Carries the diagnostics' TCP traffic over the proxy's socket helpers, turning a negative result
 * into a failure with the system's text. A new socket goes straight into a Conexion, so an early
 * return closes it; the error text is built before that close happens.
 */
#include "diagnostico/conexion.hpp"

#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

constexpr Ipv4 LOCAL = {127, 0, 0, 1};

}  // namespace

Resultado<void> Conexion::enviar(std::span<const uint8_t> bytes) {
  // One send may take only part of the data, so the span shrinks by what was accepted; an empty
  // span succeeds without sending.
  while (!bytes.empty()) {
    const long w = enviar_zocalo(static_cast<int>(socket_), bytes.data(), bytes.size());
    if (w < 0) return fallo(error_zocalo());
    bytes = bytes.subspan(static_cast<size_t>(w));
  }
  return {};
}

Resultado<size_t> Conexion::recibir(std::span<uint8_t> destino) {
  const long n = recibir_zocalo(static_cast<int>(socket_), destino.data(), destino.size());
  if (n < 0) return fallo(error_zocalo());
  return static_cast<size_t>(n);
}

void Conexion::fijar_espera(std::chrono::milliseconds espera) {
  (void)espera_recepcion(static_cast<int>(socket_), espera);
}

void Conexion::cerrar() {
  // The member becomes -1 before the close, so a second call or the destructor does nothing.
  if (socket_ >= 0) cerrar_zocalo(static_cast<int>(std::exchange(socket_, -1)));
}

Resultado<Conexion> conectar_local(uint16_t puerto) {
  const int s = zocalo_tcp();
  if (s < 0) return fallo(error_zocalo());
  Conexion c(s);
  if (conectar_con_espera(s, LOCAL, puerto, std::chrono::hours(1)) != Conectado::si) return fallo(error_zocalo());
  return c;
}

Resultado<Conexion> conectar_desde(Ipv4 origen, Ipv4 destino, uint16_t puerto) {
  // The proxy's own bound connect, keeping the system's error text.
  const int s = zocalo_tcp();
  if (s < 0) return fallo(error_zocalo());
  Conexion c(s);
  // The source address has to be fixed before connecting, since the connect would otherwise choose
  // one itself.
  if (!ligar_a_tarjeta(s, origen)) return fallo(error_zocalo());
  if (conectar_con_espera(s, destino, puerto, TIEMPO_CONEXION) != Conectado::si) return fallo(error_zocalo());
  return c;
}

}  // namespace duvanta
