// The handshake machine: however the client's bytes are split, it writes the same replies
// and reaches the same order; it never asks to read into a full buffer, and it writes the
// method choice and at most one ten-byte SOCKS5 reply.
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
  // The method choice, then at most one ten-byte reply: VER 5, a code, RSV 0, ATYP 1.
  const auto& r = entero.respuestas;
  if (!r.empty() && (r.size() < 2 || r[0] != 5 || r[1] != 0)) std::abort();
  if (r.size() > 2 && (r.size() != 12 || r[2] != 5 || r[4] != 0 || r[5] != 1)) std::abort();
  return 0;
}
