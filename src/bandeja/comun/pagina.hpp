#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duvanta {

// The page is served from the program's own origin through this URI scheme.
inline constexpr std::string_view ESQUEMA_PAGINA = "duvanta";
inline constexpr std::string_view URI_INICIO = "duvanta://app/index.html";

// Only the page's own files, data: images and the command bridge. No inline script or style
// (style properties set from script still apply); no <base>, form target, plugin or frame,
// whatever the page's own rules would allow.
inline constexpr std::string_view POLITICA_CONTENIDO =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; connect-src ipc:; "
    "base-uri 'none'; form-action 'none'; object-src 'none'; frame-src 'none'";

// A page file: its name among the packaged files and its media type.
struct RecursoPagina {
  std::string nombre;
  std::string tipo;
};

// The packaged file that a request path names ("/" is the index). Anything that is not a
// plain file name of a known type is refused.
std::optional<RecursoPagina> recurso_pagina(std::string_view ruta);

// Response headers for a page file: its type, the content policy and no sniffing.
std::vector<std::pair<std::string, std::string>> cabeceras_pagina(const RecursoPagina& recurso);

}  // namespace duvanta
