#include "lib/carpeta_ajustes.hpp"

#include "lib/texto.hpp"
#include "lib/utf8.hpp"

namespace duvanta {
namespace {

std::optional<std::filesystem::path> carpeta_de(const LeerEntorno& entorno, const char* nombre,
                                                bool absoluta) {
  auto valor = entorno(nombre);
  // Unset, empty and invalid values are treated alike, so the caller moves on to its next
  // candidate.
  if (!valor || valor->empty() || !es_utf8_valido(*valor)) return std::nullopt;
  std::filesystem::path p = ruta_de_utf8(*valor);
  if (absoluta && !p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

std::filesystem::path carpeta_ajustes_windows(const LeerEntorno& entorno,
                                              const std::filesystem::path& temporal) {
  auto entorno_windows = [&](const char* n) {
    auto v = entorno(n);
    return v && es_utf8_valido(*v) ? v : std::nullopt;
  };
  // An empty APPDATA is still "present" on Windows; only a missing one falls back.
  if (auto appdata = entorno_windows("APPDATA")) return ruta_de_utf8(*appdata) / "Duvanta";
  return temporal / "Duvanta";
}

std::filesystem::path carpeta_cache_linux(const LeerEntorno& entorno) {
  if (auto xdg = carpeta_de(entorno, "XDG_CACHE_HOME", true)) return *xdg / "Duvanta";
  if (auto home = carpeta_de(entorno, "HOME", true)) return *home / ".cache" / "Duvanta";
  return {};
}

std::filesystem::path carpeta_ajustes_linux(const LeerEntorno& entorno) {
  if (auto xdg = carpeta_de(entorno, "XDG_CONFIG_HOME", true)) return *xdg / "Duvanta";
  if (auto home = carpeta_de(entorno, "HOME", true)) return *home / ".config" / "Duvanta";
  return {};
}

}  // namespace duvanta
