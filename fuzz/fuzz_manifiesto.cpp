// Update manifest reader and signature decoder: whatever the bytes, nothing crashes, a
// manifest that was accepted reads back the same from what we send the page, a decoded
// signature has the length its characters give and survives re-encoding, and version
// comparison is a consistent order.
#include <cstdlib>
#include <string>
#include <string_view>

#include "actualizacion/firma.hpp"
#include "lib/texto.hpp"
#include "actualizacion/version.hpp"
#include "lib/base64.hpp"

using namespace duvanta;

namespace {

void comprobar_manifiesto(std::string_view texto) {
  auto v = leer_manifiesto(texto);
  if (!v) return;
  const std::string json = version_a_json(*v).dump();
  if (leer_manifiesto(json) != v) std::abort();
  if (version_desde_json(nlohmann::json::parse(json)) != v) std::abort();
}

void comprobar_firma(std::string_view texto) {
  auto bytes = decodificar_firma(texto);
  if (!bytes) return;
  size_t caracteres = 0;
  for (char c : recortar_espacios(texto)) caracteres += c != '=';
  if (bytes->size() != caracteres * 6 / 8) std::abort();
  if (decodificar_firma(base64(*bytes)) != bytes) std::abort();
  static const std::string clave(32, '\x11');
  if (firma_valida("contenido", "1.8.0", texto, clave, "duvanta")) std::abort();
}

void comprobar_orden(std::string_view a, std::string_view b) {
  auto ab = comparar_versiones(a, b), ba = comparar_versiones(b, a);
  if (ab != (0 <=> ba)) std::abort();
  if (comparar_versiones(a, a) != 0) std::abort();
  if (comparar_versiones(std::string(a) + ".0", a) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n > 4096) return 0;
  const std::string_view texto(reinterpret_cast<const char*>(datos), n);
  comprobar_manifiesto(texto);
  comprobar_firma(texto);
  const size_t corte = texto.find('\n');
  comprobar_orden(texto.substr(0, corte), corte == texto.npos ? "" : texto.substr(corte + 1));
  return 0;
}
