/*
 * Translates between WebView2 and the rest of the program: page addresses become resource paths,
 * posted JSON becomes a checked message, and answers and events become JSON text.
 */
#include "bandeja/comun/mensajes_webview2.hpp"

#include "bandeja/comun/pagina.hpp"

namespace duvanta {
namespace {

// Invalid UTF-8 is replaced, since dumping it would otherwise throw.
std::string texto_json(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> ruta_de_uri(std::string_view uri) {
  if (!uri.starts_with(ORIGEN_WEBVIEW2)) return std::nullopt;
  uri.remove_prefix(ORIGEN_WEBVIEW2.size());
  // "https://duvanta.example.evil.com/" shares the prefix but not the origin.
  if (!uri.empty() && uri.front() != '/') return std::nullopt;
  // The origin followed by "/app.js?v=2#a" gives "/app.js"; the origin alone gives "/".
  uri = uri.substr(0, uri.find_first_of("?#"));
  return std::string(uri.empty() ? "/" : uri);
}

bool es_de_la_pagina(std::string_view uri) { return ruta_de_uri(uri).has_value(); }

std::optional<MensajeWebView2> leer_mensaje_webview2(std::string_view texto) {
  // Broken JSON gives a discarded value instead of an exception, and the object test turns it
  // away.
  const auto j = nlohmann::ordered_json::parse(texto, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("id");
  auto mensaje = j.find("mensaje");
  if (id == j.end() || !id->is_number_integer() || mensaje == j.end() || !mensaje->is_string())
    return std::nullopt;
  // An id past int64 would come back as another number.
  if (id->is_number_unsigned() && id->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
  return MensajeWebView2{id->get<int64_t>(), mensaje->get<std::string>()};
}

std::string respuesta_webview2(int64_t id, const std::string& respuesta) {
  // `respuesta` goes in as a string, so its own JSON is escaped inside the outer object.
  return texto_json({{"id", id}, {"respuesta", respuesta}});
}

std::string evento_webview2(const std::string& evento, const nlohmann::ordered_json& carga) {
  return texto_json({{"evento", evento}, {"payload", carga}});
}

std::string cabeceras_webview2(std::string_view nombre_recurso) {
  std::string texto;
  auto recurso = recurso_pagina("/" + std::string(nombre_recurso));
  // An unknown name gives an empty block, without the content policy.
  if (!recurso) return texto;
  for (const auto& [nombre, valor] : cabeceras_pagina(*recurso)) texto += nombre + ": " + valor + "\r\n";
  return texto;
}

}  // namespace duvanta
