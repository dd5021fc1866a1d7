/*
 * Finds installed browsers on Windows from two sources: the App Paths registry keys, read by
 * running reg.exe and parsing its output, and the usual program folders. For each catalogue row
 * the candidates are gathered in order of preference, and the first one that `existe` accepts is
 * kept. The registry reader and the existence test are passed in, so the search itself touches
 * neither.
 */
#include <string>

#include "lib/utf8.hpp"
#include "navegadores/catalogo.hpp"
#include "navegadores/descubrimiento_windows.hpp"

namespace duvanta {
namespace {

constexpr std::string_view CLAVE_APP_PATHS = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr std::string_view ESPACIOS = " \t\r\n\v\f";

std::string_view recortar(std::string_view texto, std::string_view quitar) {
  const auto inicio = texto.find_first_not_of(quitar);
  // Text made up entirely of removable characters ends here, since substr would throw on npos.
  if (inicio == std::string_view::npos) return {};
  return texto.substr(inicio, texto.find_last_not_of(quitar) - inicio + 1);
}

// `base` joined with a relative path the way Windows joins them.
std::string unir_windows(const std::string& base, std::string_view relativa) {
  if (base.empty()) return std::string(relativa);
  const char ultimo = base.back();
  // After a bare drive such as "C:" no backslash is added, so the result stays relative to that
  // drive's current folder.
  const bool drive_solo = base.size() == 2 && base[1] == ':';
  if (ultimo == '\\' || ultimo == '/' || drive_solo) return base + std::string(relativa);
  return base + "\\" + std::string(relativa);
}

}  // namespace

std::string limpiar_valor_reg(std::string_view valor) {
  // White space goes first because it hides the quotes: a value ending in a quote and "\r" would
  // otherwise keep its closing quote.
  return std::string(recortar(recortar(valor, ESPACIOS), "\""));
}

std::optional<std::string> leer_valor_reg(std::string_view salida) {
  constexpr std::string_view TIPO = "REG_SZ";
  while (!salida.empty()) {
    const auto fin = salida.find('\n');
    const std::string_view linea = salida.substr(0, fin);
    // The last line may have no line break. Without this case npos + 1 would wrap to 0 and the
    // same text would be read forever.
    salida = fin == std::string_view::npos ? std::string_view{} : salida.substr(fin + 1);
    const auto pos = linea.find(TIPO);
    if (pos == std::string_view::npos) continue;
    std::string_view valor = linea.substr(pos + TIPO.size());
    // Anything from a second type name on the same line is cut off; when there is none, npos keeps
    // the whole rest.
    valor = valor.substr(0, valor.find(TIPO));
    return limpiar_valor_reg(valor);
  }
  return std::nullopt;
}

std::optional<std::string> ruta_app_paths(Ejecutor& ejecutor, std::string_view colmena,
                                          std::string_view exe) {
  const std::string clave = std::string(colmena) + std::string(CLAVE_APP_PATHS) + std::string(exe);
  auto salida = ejecutor.ejecutar_oculto("reg.exe", {"query", clave, "/ve"});
  if (!salida) return std::nullopt;
  return leer_valor_reg(salida->salida);
}

std::vector<Navegador> detectar_navegadores_windows(
    Ejecutor& ejecutor, const LeerEntorno& entorno,
    const std::function<bool(const std::filesystem::path&)>& existe) {
  return detectar_navegadores_windows(
      [&](std::string_view colmena, std::string_view exe) { return ruta_app_paths(ejecutor, colmena, exe); },
      entorno, existe);
}

std::vector<Navegador> detectar_navegadores_windows(
    const LeerAppPaths& app_paths, const LeerEntorno& entorno,
    const std::function<bool(const std::filesystem::path&)>& existe) {
  std::vector<Navegador> encontrados;
  for (const auto& conocido : CATALOGO_NAVEGADORES) {
    std::vector<std::string> candidatos;
    if (!conocido.exe.empty()) {
      // The machine-wide key comes before the user's, and both come before the folders below, so a
      // registered path wins when it exists.
      for (std::string_view colmena : {"HKLM", "HKCU"})
        if (auto ruta = app_paths(colmena, conocido.exe))
          candidatos.push_back(std::move(*ruta));
    }
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
      auto base = entorno(variable);
      // The candidates are turned into paths as UTF-8 further down, so a folder that is not valid
      // UTF-8 is skipped here, as is an unset variable.
      if (!base || !es_utf8_valido(*base)) continue;
      for (auto relativa : conocido.rutas) candidatos.push_back(unir_windows(*base, relativa));
    }
    for (const auto& candidato : candidatos) {
      // UTF-8 text to a path, whatever the platform's narrow encoding is.
      const std::filesystem::path ruta(std::u8string(candidato.begin(), candidato.end()));
      if (existe(ruta)) {
        encontrados.push_back(navegador_de(conocido, ruta));
        // Stops at the first existing candidate, so a browser found both in the registry and in a
        // folder is listed once.
        break;
      }
    }
  }
  return encontrados;
}

}  // namespace duvanta
