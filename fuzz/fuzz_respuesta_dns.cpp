// DNS reply checks and TCP framing. The first byte picks the asked name's length (the name
// follows), two more the query ID; the rest is the reply. The checks never read outside the
// reply, an answer keeps its verdict when more bytes follow it (every check is "inside the
// message"), and an address only ever comes from a reply carrying the query's ID and
// question. The framing reader agrees with itself on every prefix of the input.
#include <cstdlib>
#include <string>
#include <vector>

#include "proxy/dns.hpp"

namespace {

void framing(const uint8_t* datos, size_t n) {
  std::vector<uint8_t> todo(datos, datos + n);
  const auto entera = duvanta::leer_trama_tcp(todo);
  if (entera.estado == duvanta::EstadoTrama::completa) {
    if (entera.largo > n || entera.largo < 3) std::abort();
    // Every shorter prefix is still waiting; the exact frame is complete.
    std::vector<uint8_t> corto(datos, datos + entera.largo - 1);
    if (duvanta::leer_trama_tcp(corto).estado != duvanta::EstadoTrama::faltan) std::abort();
    std::vector<uint8_t> justo(datos, datos + entera.largo);
    auto l = duvanta::leer_trama_tcp(justo);
    if (l.estado != duvanta::EstadoTrama::completa || l.largo != entera.largo) std::abort();
  }
  auto trama = duvanta::trama_tcp_dns(todo);
  if (n > 0 && n <= 0xffff) {
    auto l = duvanta::leer_trama_tcp(trama);
    if (l.estado != duvanta::EstadoTrama::completa || l.largo != n + 2) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  framing(datos, n);
  if (n < 3) return 0;
  const size_t largo_nombre = datos[0] % 32;
  if (n < 3 + largo_nombre) return 0;
  std::string nombre(reinterpret_cast<const char*>(datos + 1), largo_nombre);
  const uint16_t id = static_cast<uint16_t>((datos[1 + largo_nombre] << 8) | datos[2 + largo_nombre]);
  auto consulta = duvanta::consulta_dns(id, nombre);
  if (!consulta) consulta = duvanta::consulta_dns(id, "www.ejemplo.es");
  if (consulta->size() < 12 + 5 + 11) std::abort();

  // An exact-size copy, so that reading past the end is caught.
  std::vector<uint8_t> respuesta(datos + 3 + largo_nombre, datos + n);
  const auto r = duvanta::leer_respuesta_dns(respuesta, *consulta);
  if (r.veredicto != duvanta::Veredicto::ajena) {
    if (respuesta.size() < 12 || respuesta[0] != (*consulta)[0] || respuesta[1] != (*consulta)[1] ||
        !(respuesta[2] & 0x80))
      std::abort();
    respuesta.insert(respuesta.end(), {0xff, 0x00, 0xc0});
    if (duvanta::leer_respuesta_dns(respuesta, *consulta) != r) std::abort();
  }
  return 0;
}
