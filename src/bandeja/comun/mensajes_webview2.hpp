#pragma once
#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace duvanta {

// WebView2 serves the page from this origin: its requests never leave the program.
inline constexpr std::string_view ORIGEN_WEBVIEW2 = "https://duvanta.example";
inline constexpr std::string_view URI_INICIO_WEBVIEW2 = "https://duvanta.example/index.html";

// True when `uri` is a document of the page's own origin.
bool es_de_la_pagina(std::string_view uri);

// The packaged file's request path of a page URI ("/index.html"), without query or fragment;
// nothing for another origin.
std::optional<std::string> ruta_de_uri(std::string_view uri);

// A page message as the WebView2 bridge script posts it: {"id": n, "mensaje": text}, where
// text is the bridge message that Puente takes.
struct MensajeWebView2 {
  int64_t id;
  std::string mensaje;
};
std::optional<MensajeWebView2> leer_mensaje_webview2(std::string_view texto);

// What goes back to the page: the answer to message `id` (Puente's JSON text), or an event.
std::string respuesta_webview2(int64_t id, const std::string& respuesta);
std::string evento_webview2(const std::string& evento, const nlohmann::ordered_json& carga);

// The response header block of a page file, one "Name: value" per CRLF-ended line.
std::string cabeceras_webview2(std::string_view nombre_recurso);

}  // namespace duvanta
