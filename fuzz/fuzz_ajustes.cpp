// Settings file decoder: an accepted text is valid UTF-8 and re-encodes to a text that decodes
// to the same record (and encodes the same again); the same text made non-strict (a byte-order
// mark, a repeated key, trailing text, a stray byte inside a string, the last byte cut off,
// other white space around it) is refused, while the allowed white space changes nothing.
// Any record, even with invalid UTF-8 in its names, is written to a file that reads back.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/config.hpp"
#include "lib/utf8.hpp"

using namespace duvanta;

namespace {

void refusa(const std::string& texto) {
  if (decodificar_config(texto)) std::abort();
}

void comprobar_texto(std::string_view texto) {
  const auto c = decodificar_config(texto);
  if (!c) return;
  if (!es_utf8_valido(texto)) std::abort();
  const std::string escrito = codificar_config(*c);
  const auto releido = decodificar_config(escrito);
  if (releido != c || codificar_config(*releido) != escrito) std::abort();

  const std::string t(texto);
  if (decodificar_config(" \t\r\n" + t + "\n\r\t ") != c) std::abort();
  refusa("\xEF\xBB\xBF" + t);
  refusa(t + "{}");
  refusa(t + "x");
  refusa(t + "\xFF");
  refusa("\f" + t);
  refusa(t + "\v");
  refusa("\xC2\xA0" + t);
  // Every accepted text holds "tarjeta": a second one is a repeated key, whatever its spelling.
  const size_t llave = t.find('{');
  if (llave == t.npos) std::abort();
  std::string repetida = t;
  repetida.insert(llave + 1, "\"tarjeta\":\"x\",");
  refusa(repetida);
  // An overlong '/' right after the first quote lands inside a key or a string.
  std::string mal = t;
  mal.insert(t.find('"') + 1, "\xC0\xAF");
  refusa(mal);
  const size_t fin = t.find_last_not_of(" \t\r\n");
  refusa(t.substr(0, fin));
}

// Config fields from the bytes: lines for tarjeta, principal, navegador, then the adjusted ones.
void comprobar_registro(std::string_view bytes) {
  std::vector<std::string> lineas;
  for (size_t i = 0; lineas.size() < 8;) {
    const size_t j = bytes.find('\n', i);
    lineas.emplace_back(bytes.substr(i, j == bytes.npos ? bytes.npos : j - i));
    if (j == bytes.npos) break;
    i = j + 1;
  }
  lineas.resize(std::max<size_t>(lineas.size(), 3));
  Config c{lineas[0], lineas[1], {lineas.begin() + 3, lineas.end()}, lineas[2]};
  const auto releido = decodificar_config(codificar_config(c));
  if (!releido) std::abort();
  auto limpio = [](const std::string& s) { return utf8_con_reemplazo(s); };
  Config esperado{limpio(c.tarjeta), limpio(c.principal), {}, limpio(c.navegador)};
  for (const auto& a : c.ajustadas) esperado.ajustadas.push_back(limpio(a));
  if (*releido != esperado) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  if (n > 4096) return 0;
  const std::string_view texto(reinterpret_cast<const char*>(datos), n);
  comprobar_texto(texto);
  comprobar_registro(texto);
  return 0;
}
