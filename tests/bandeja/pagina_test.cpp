/*
 * Checks how a request path becomes a page resource and how that resource becomes response
 * headers. The first test runs a table of paths through recurso_pagina and compares acceptance,
 * file name and type; the second passes one accepted resource on to cabeceras_pagina and looks its
 * headers up by name.
 */
#include "bandeja/comun/pagina.hpp"

#include <gtest/gtest.h>

namespace duvanta {
namespace {

TEST(Pagina, SoloArchivosPropiosConSuTipo) {
  struct Caso {
    std::string_view ruta;
    // Empty when the path must be refused; otherwise the file name and the full content type,
    // charset included for text.
    std::optional<std::pair<std::string, std::string>> esperado;
  };
  const Caso casos[] = {
      {"/", std::pair{"index.html", "text/html; charset=utf-8"}},
      {"", std::pair{"index.html", "text/html; charset=utf-8"}},
      {"/index.html", std::pair{"index.html", "text/html; charset=utf-8"}},
      {"/app.js", std::pair{"app.js", "text/javascript; charset=utf-8"}},
      {"/apariencia.js", std::pair{"apariencia.js", "text/javascript; charset=utf-8"}},
      {"/estilo.css", std::pair{"estilo.css", "text/css; charset=utf-8"}},
      {"/icono.png", std::pair{"icono.png", "image/png"}},
      {"/../index.html", std::nullopt},
      {"/a/app.js", std::nullopt},
      {"/%2e%2e/app.js", std::nullopt},
      {"/.js", std::nullopt},
      {"/.oculto.css", std::nullopt},
      {"/programa.exe", std::nullopt},
      {"/app.js/", std::nullopt},
      {"app.js", std::nullopt},
      {"//app.js", std::nullopt},
      {"/app\\.js", std::nullopt},
  };
  for (const auto& [ruta, esperado] : casos) {
    auto r = recurso_pagina(ruta);
    // Stops at the first path whose acceptance differs, so esperado holds a value wherever it is
    // dereferenced below.
    ASSERT_EQ(r.has_value(), esperado.has_value()) << ruta;
    if (r) {
      EXPECT_EQ(std::pair(r->nombre, r->tipo), *esperado) << ruta;
    }
  }
}

TEST(Pagina, CabecerasLlevanTipoYPolitica) {
  auto cabeceras = cabeceras_pagina(*recurso_pagina("/app.js"));
  auto valor = [&](std::string_view nombre) {
    for (const auto& [n, v] : cabeceras)
      if (n == nombre) return v;
    // A missing header yields this text, so the comparison fails and shows which value was absent.
    return std::string("(falta)");
  };
  // Custom headers replace the response's type, so it must be among them.
  EXPECT_EQ(valor("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(valor("Content-Security-Policy"),
            "default-src 'self'; img-src 'self' data:; style-src 'self'; connect-src ipc:; "
            "base-uri 'none'; form-action 'none'; object-src 'none'; frame-src 'none'");
  EXPECT_EQ(valor("X-Content-Type-Options"), "nosniff");
}

}  // namespace
}  // namespace duvanta
