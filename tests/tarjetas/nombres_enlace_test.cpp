/*
 * Checks adapter names in two stages: first the form of a name on its own, then the names in a
 * Config against a list of adapters. The second test passes in its own list, and each table row
 * pairs an input with the exact result or error text expected.
 */
#include "tarjetas/nombres_enlace.hpp"

#include <gtest/gtest.h>

namespace duvanta {
namespace {

TEST(NombresEnlace, Validez) {
  struct Caso {
    std::string nombre;
    bool valido;
  };
  // The explicit length 3 keeps the zero byte inside the name; built from the literal alone, the
  // string would end there and test "a".
  const Caso casos[] = {
      {"eth0", true},
      {"wlp2s0", true},
      {"enx00e04c680001", true},  // 15 bytes, the longest
      {"lo", true},               // a valid name; whether it is listed is another matter
      {"", false},
      {"abcdefghijklmnop", false},  // 16 bytes
      {"-x", false},
      {"a/b", false},
      {".", false},
      {"..", false},
      {"a b", false},
      {"a\tb", false},
      {"a\nb", false},
      {"eth0:1", false},
      {std::string("a\0b", 3), false},
      {"...", true},
      {"x-", true},
  };
  for (const auto& c : casos) EXPECT_EQ(nombre_enlace_valido(c.nombre), c.valido) << c.nombre;
}

TEST(NombresEnlace, RevisarLosAjustesDelTrabajador) {
  const std::vector<std::string> listadas = {"eth0", "wlan0", "usb0"};
  struct Caso {
    std::string nombre;
    Config config;
    Resultado<Config> esperado;
  };
  // Form is judged before listing: "-x" is not listed either, yet it gets the invalid-name text.
  // An empty principal passes, while an empty adjusted entry fails the whole Config.
  const Caso casos[] = {
      {"todo listado", {"wlan0", "eth0", {"usb0", "eth0"}, "firefox"}, Config{"wlan0", "eth0", {"usb0", "eth0"}, "firefox"}},
      {"sin principal", {"wlan0", "", {}, ""}, Config{"wlan0", "", {}, ""}},
      {"tarjeta no listada", {"lo", "eth0", {}, ""}, fallo(texto_no_listada("lo"))},
      {"principal no listada", {"wlan0", "tun0", {}, ""}, fallo(texto_no_listada("tun0"))},
      {"tarjeta inválida", {"-x", "eth0", {}, ""}, fallo(texto_nombre_invalido("-x"))},
      {"principal inválida", {"wlan0", "a/b", {}, ""}, fallo(texto_nombre_invalido("a/b"))},
      {"ajustada inválida", {"wlan0", "eth0", {"eth0", "abcdefghijklmnop"}, ""},
       fallo(texto_nombre_invalido("abcdefghijklmnop"))},
      {"ajustada vacía", {"wlan0", "eth0", {""}, ""}, fallo(texto_nombre_invalido(""))},
      // An adapter since removed blocks nothing: it is left alone.
      {"ajustada no listada", {"wlan0", "eth0", {"usb1", "lo", "eth0"}, ""}, Config{"wlan0", "eth0", {"eth0"}, ""}},
  };
  for (const auto& c : casos) EXPECT_EQ(revisar_nombres(c.config, listadas), c.esperado) << c.nombre;
  // The table builds its expected errors with these same functions, so only these literals catch a
  // change of wording.
  EXPECT_EQ(texto_nombre_invalido("a/b"), "«a/b» no es un nombre de tarjeta de red válido; no cambié nada.");
  EXPECT_EQ(texto_no_listada("lo"), "«lo» no es una tarjeta de red física de este equipo; no cambié nada.");
}

}  // namespace
}  // namespace duvanta
