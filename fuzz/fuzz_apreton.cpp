// The handshake machine: however the client's bytes are split, it writes the same replies
// and reaches the same order; it never asks to read into a full buffer, and every reply it
// writes is the method choice or a ten-byte SOCKS5 reply.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "proxy/apreton.hpp"

using namespace duvanta;

namespace {

struct Recorrido {
  std::vector<uint8_t> respuestas;
  Orden orden = Orden::leer;
};

// Feeds `b` in pieces of `trozo` bytes until the machine stops reading.
Recorrido recorrer(const uint8_t* b, size_t n, size_t trozo) {
  ApretonSocks m(Ipv4{10, 0, 0, 2}, 3);
  Recorrido r;
  Accion a = m.empezar();
  for (size_t hecho = 0; a.orden == Orden::leer && hecho < n;) {
    auto hueco = m.hueco();
    if (hueco.empty()) std::abort();
    size_t k = std::min({trozo, n - hecho, hueco.size()});
    std::memcpy(hueco.data(), b + hecho, k);
    hecho += k;
    a = m.recibidos(k);
    if (a.respuesta.size() != 0 && a.respuesta.size() != 2 && a.respuesta.size() != 10 && a.respuesta.size() != 12)
      std::abort();
    r.respuestas.insert(r.respuestas.end(), a.respuesta.begin(), a.respuesta.end());
  }
  r.orden = a.orden;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n < 1 || n > 1200) return 0;
  size_t trozo = datos[0] % 16 + 1;
  Recorrido entero = recorrer(datos + 1, n - 1, n);
  Recorrido partido = recorrer(datos + 1, n - 1, trozo);
  if (entero.respuestas != partido.respuestas || entero.orden != partido.orden) std::abort();
  for (size_t i = 0; i < entero.respuestas.size(); i += 2)
    if (entero.respuestas[i] != 5) std::abort();
  return 0;
}
