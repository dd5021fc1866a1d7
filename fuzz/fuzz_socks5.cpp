// SOCKS5 handshake codec: whatever the bytes and however they are split, a message is
// complete at exactly one point, every shorter prefix asks for more, and bytes after it
// change nothing.
#include <cstdlib>
#include <span>
#include <vector>

#include "proxy/socks5.hpp"

using namespace duvanta;

namespace {

void comprobar_saludo(std::span<const uint8_t> b) {
  auto todo = leer_saludo(b);
  if (todo.avance == Avance::falta) {
    for (size_t k = 0; k < b.size(); ++k)
      if (leer_saludo(b.first(k)).avance != Avance::falta) std::abort();
    return;
  }
  if (todo.avance == Avance::error) {
    // Only the version byte can make a greeting invalid, so an error on input starting with 5
    // aborts.
    if (b[0] == 5) std::abort();
    return;
  }
  if (todo.usados > b.size() || todo.usados < 2) std::abort();
  // For the bytes 05 01 00 usados is 3, so the prefixes of 0, 1 and 2 bytes must all answer falta.
  for (size_t k = 0; k < todo.usados; ++k)
    if (leer_saludo(b.first(k)).avance != Avance::falta) std::abort();
  auto justo = leer_saludo(b.first(todo.usados));
  if (justo.avance != Avance::hecho || justo.usados != todo.usados) std::abort();
}

void comprobar_peticion(std::span<const uint8_t> b) {
  auto todo = leer_peticion(b);
  // A request has no error outcome: leer_peticion may only answer falta or hecho.
  if (todo.avance == Avance::error) std::abort();
  // One loop serves both cases: up to the message's end when it is complete, else over every
  // shorter prefix of the input.
  size_t fin = todo.avance == Avance::hecho ? todo.usados : b.size();
  if (fin > b.size()) std::abort();
  for (size_t k = 0; k < fin; ++k)
    if (leer_peticion(b.first(k)).avance != Avance::falta) std::abort();
  if (todo.avance != Avance::hecho) return;
  auto justo = leer_peticion(b.first(todo.usados));
  if (justo.avance != Avance::hecho || justo.usados != todo.usados ||
      justo.peticion.comando != todo.peticion.comando || justo.peticion.destino != todo.peticion.destino ||
      justo.peticion.puerto != todo.peticion.puerto)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  // The longest greeting takes 257 bytes (2 + 255 methods), so 600 leaves room for bytes after it.
  if (n > 600) return 0;
  std::vector<uint8_t> copia(datos, datos + n);
  comprobar_saludo(copia);
  comprobar_peticion(copia);
  return 0;
}
