/*
 * Finds an RCDATA entry of the running executable by name and returns a view straight onto the
 * loaded resource, so there is nothing to free.
 */
#include "bandeja/recursos_windows.hpp"

#include <windows.h>

#include "lib/texto_windows.hpp"

namespace duvanta {

std::string_view recurso_empaquetado(std::string_view nombre) {
  const std::wstring ancho_nombre = ancho(nombre);
  HRSRC r = FindResourceW(nullptr, ancho_nombre.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!r) return {};
  HGLOBAL datos = LoadResource(nullptr, r);
  const void* p = datos ? LockResource(datos) : nullptr;
  if (!p) return {};
  return {static_cast<const char*>(p), SizeofResource(nullptr, r)};
}

}  // namespace duvanta
