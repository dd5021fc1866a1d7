#include "diagnostico/errores_red.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "lib/posix.hpp"

namespace duvanta {
namespace {

// The system's own texts for the common errors come out in Spanish; others pass unchanged.
TEST(ErroresRed, LosComunesEnEspanol) {
  const std::pair<int, const char*> casos[] = {
      {ETIMEDOUT, "no hubo respuesta a tiempo"},     {ECONNREFUSED, "el servidor rechazó la conexión"},
      {ENETUNREACH, "la red no está disponible"},    {EHOSTUNREACH, "no hay ruta hasta el servidor"},
      {ECONNRESET, "el servidor cortó la conexión"}, {ENETDOWN, "la red está apagada"},
      {EADDRNOTAVAIL, "la tarjeta ya no tiene esa dirección"},
  };
  for (const auto& [codigo, espanol] : casos) EXPECT_EQ(error_red_en_espanol(texto_errno(codigo)), espanol) << codigo;
  EXPECT_EQ(error_red_en_espanol("Sin internet por esa tarjeta"), "Sin internet por esa tarjeta");
  EXPECT_EQ(error_red_en_espanol(""), "");
}

}  // namespace
}  // namespace duvanta
