/*
 * Decides which packaged files the page may request and with which headers they are answered. A
 * path is first reduced to a bare name, then its extension picks the media type.
 */
#include "bandeja/comun/pagina.hpp"

#include <algorithm>

namespace duvanta {
namespace {

struct Tipo {
  std::string_view extension;
  std::string_view tipo;
};

// Doubles as the list of permitted extensions: a page file of a new kind needs a row here. The
// match is case-sensitive, so "logo.png" is found and "LOGO.PNG" is refused.
constexpr Tipo TIPOS[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
};

bool caracter_valido(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::optional<RecursoPagina> recurso_pagina(std::string_view ruta) {
  if (ruta.empty() || ruta == "/") ruta = "/index.html";
  if (!ruta.starts_with('/')) return std::nullopt;
  ruta.remove_prefix(1);
  // One level of plain names only: no folders, no dot files, no escapes.
  if (ruta.empty() || ruta.front() == '.' || !std::ranges::all_of(ruta, caracter_valido))
    return std::nullopt;
  for (const auto& [extension, tipo] : TIPOS)
    if (ruta.ends_with(extension) && ruta.size() > extension.size())
      return RecursoPagina{std::string(ruta), std::string(tipo)};
  return std::nullopt;
}

// With "nosniff" the browser keeps to the declared type, so a wrong entry in `TIPOS` can stop a
// script or style from loading.
std::vector<std::pair<std::string, std::string>> cabeceras_pagina(const RecursoPagina& recurso) {
  return {
      {"Content-Type", recurso.tipo},
      {"Content-Security-Policy", std::string(POLITICA_CONTENIDO)},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
  };
}

}  // namespace duvanta
