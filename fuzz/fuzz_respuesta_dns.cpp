// DNS reply parser: never reads outside the datagram, and an accepted reply stays accepted,
// with the same record, when more bytes follow it (every check is "inside the datagram").
#include <cstdlib>
#include <vector>

#include "proxy/dns.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n < 2) return 0;
  uint16_t id = static_cast<uint16_t>((datos[0] << 8) | datos[1]);
  // An exact-size copy, so that reading past the end is caught.
  std::vector<uint8_t> datagrama(datos + 2, datos + n);
  auto r = duvanta::leer_respuesta_dns(datagrama, id);
  if (r) {
    datagrama.insert(datagrama.end(), {0xff, 0x00, 0xc0});
    if (duvanta::leer_respuesta_dns(datagrama, id) != r) std::abort();
  }
  return 0;
}
