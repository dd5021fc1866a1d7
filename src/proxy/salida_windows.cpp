// Outgoing side on Windows: the system sends a socket bound to an adapter's address out of
// that adapter, so binding the address is the whole route.
#include <windows.h>
#include <bcrypt.h>

#include <random>

#include "proxy/salida.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
bool ligar_a_tarjeta(int s, Ipv4 ip, unsigned) { return ligar_zocalo(s, ip, 0); }

uint16_t id_aleatorio() {
  uint16_t id;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&id), sizeof id, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0)
    return id;
  std::random_device azar;
  return static_cast<uint16_t>(azar());
}

// Binding the address is the whole route here: no link index to keep.
unsigned indice_de_enlace(Ipv4) { return 0; }

std::expected<int, ErrorSalida> conectar_por_tarjeta(Ipv4 origen, Ipv4 destino, uint16_t puerto,
                                                    std::chrono::milliseconds espera) {
  int s = zocalo_tcp();
  if (s < 0) return std::unexpected(ErrorSalida::ligado);
  if (!ligar_a_tarjeta(s, origen)) {
    cerrar_zocalo(s);
    return std::unexpected(ErrorSalida::ligado);
  }
  if (conectar_con_espera(s, destino, puerto, espera) != Conectado::si) {
    ErrorSalida error = error_salida(codigo_error_zocalo());
    cerrar_zocalo(s);
    return std::unexpected(error);
  }
  return s;
}

}  // namespace duvanta
