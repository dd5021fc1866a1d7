/*
 * Encodes a folder path as one line and decodes it again, with valida applying the same path rules
 * in both directions.
 */
#include "tarjetas/linea_carpeta.hpp"

namespace duvanta {
namespace {

// The size stays strictly below the limit because the line feed takes one byte: a 4095-byte path
// makes a 4096-byte line.
bool valida(std::string_view ruta) {
  return !ruta.empty() && ruta.front() == '/' && ruta.find('\0') == std::string_view::npos &&
         ruta.find('\n') == std::string_view::npos && ruta.size() < LIMITE_LINEA_CARPETA;
}

}  // namespace

Resultado<std::string> linea_carpeta(const std::filesystem::path& carpeta) {
  const std::string ruta = carpeta.string();
  if (!valida(ruta)) return fallo(std::string(TEXTO_CARPETA_INVALIDA));
  return ruta + "\n";
}

Resultado<std::optional<std::filesystem::path>> carpeta_de_linea(std::string_view datos) {
  if (datos.empty()) return std::optional<std::filesystem::path>();
  const auto fin = datos.find('\n');
  // The first line feed must also be the last byte, so a second line is refused.
  if (fin == std::string_view::npos || fin + 1 != datos.size() || !valida(datos.substr(0, fin)))
    return fallo(std::string(TEXTO_CARPETA_INVALIDA));
  return std::optional<std::filesystem::path>(std::filesystem::path(std::string(datos.substr(0, fin))));
}

}  // namespace duvanta
