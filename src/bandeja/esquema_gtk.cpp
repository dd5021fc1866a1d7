/*
 * Serves the page's files to WebKitGTK from resources compiled into the program. registrar_esquema
 * ties the scheme to responder, which maps the request path to a resource, looks up its bytes and
 * finishes the request with a response or an error. It has to be registered before a page of that
 * scheme is loaded.
 */
#include "bandeja/esquema_gtk.hpp"

#include <string>

#include "bandeja/comun/pagina.hpp"

namespace duvanta {
namespace {

void responder(WebKitURISchemeRequest* peticion, gpointer) {
  auto recurso = recurso_pagina(webkit_uri_scheme_request_get_path(peticion));
  GBytes* datos = nullptr;
  if (recurso)
    datos = g_resources_lookup_data(("/duvanta/ui/" + recurso->nombre).c_str(),
                                    G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // Reached both for a path with no resource and for a resource whose bytes are not in the bundle.
  if (!datos) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No existe.");
    webkit_uri_scheme_request_finish_error(peticion, error);
    g_error_free(error);
    return;
  }
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(datos);
  WebKitURISchemeResponse* respuesta =
      webkit_uri_scheme_response_new(flujo, static_cast<gint64>(g_bytes_get_size(datos)));
  webkit_uri_scheme_response_set_status(respuesta, 200, "OK");
  webkit_uri_scheme_response_set_content_type(respuesta, recurso->tipo.c_str());
  // These headers replace the type set above, so they carry it too.
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [nombre, valor] : cabeceras_pagina(*recurso))
    soup_message_headers_append(cabeceras, nombre.c_str(), valor.c_str());
  // The response takes ownership of the headers, so they are not released below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
  g_object_unref(respuesta);
  g_object_unref(flujo);
  g_bytes_unref(datos);
}

}  // namespace

void registrar_esquema(WebKitWebContext* contexto) {
  // Copied into a string because the C functions need text that ends in a null character.
  const std::string esquema(ESQUEMA_PAGINA);
  webkit_web_context_register_uri_scheme(contexto, esquema.c_str(), responder, nullptr, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
}

}  // namespace duvanta
