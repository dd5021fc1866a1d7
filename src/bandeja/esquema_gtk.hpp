#pragma once
#include <webkit2/webkit2.h>

namespace duvanta {

// Serves the packaged page files on our own scheme, as a secure origin.
void registrar_esquema(WebKitWebContext* contexto);

}  // namespace duvanta
