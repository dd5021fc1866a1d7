/*
 * Pins down the JSON text of the settings and how it is read back, first in memory and then
 * through a real file in a temporary folder. Writing is strict, with one exact layout per value.
 * Reading accepts other key orders, missing optional keys and unknown keys, but gives up on the
 * whole text at the first thing it can't accept. The file functions sit on top of that pair:
 * loading falls back to an empty Config and saving swallows its failures.
 */
#include "lib/config.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/carpeta_temporal.hpp"

namespace duvanta {
namespace {

// Binary mode here and in the writer keeps line endings as they are, so comparisons are byte for
// byte.
std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void escribir(const std::filesystem::path& p, std::string_view texto) {
  std::ofstream f(p, std::ios::binary);
  f << texto;
}

TEST(Config, SeEscribeByteABByte) {
  struct Caso {
    Config config;
    std::string texto;
  };
  const Caso casos[] = {
      {{}, "{\n  \"tarjeta\": \"\",\n  \"principal\": \"\",\n  \"ajustadas\": [],\n  \"navegador\": \"\"\n}"},
      {{"Wi-Fi 'casa'", "Ethernet", {"Ethernet", "Wi-Fi 'casa'"}, "firefox"},
       "{\n  \"tarjeta\": \"Wi-Fi 'casa'\",\n  \"principal\": \"Ethernet\",\n  \"ajustadas\": [\n"
       "    \"Ethernet\",\n    \"Wi-Fi 'casa'\"\n  ],\n  \"navegador\": \"firefox\"\n}"},
      // Only the escapes JSON requires; accents stay as UTF-8.
      {{"Conexión \"2\"\\\t", "", {}, ""},
       "{\n  \"tarjeta\": \"Conexión \\\"2\\\"\\\\\\t\",\n  \"principal\": \"\",\n"
       "  \"ajustadas\": [],\n  \"navegador\": \"\"\n}"},
  };
  // Each row is checked both ways: a change to the layout breaks the first line, and a value that
  // doesn't survive the round trip breaks the second.
  for (const auto& [config, texto] : casos) {
    EXPECT_EQ(codificar_config(config), texto);
    EXPECT_EQ(decodificar_config(texto), config) << texto;
  }
}

TEST(Config, ArchivosDanadosSeLeenVacios) {
  // The row with a NUL gives its length because a view built from a plain literal would stop
  // there: 20 bytes of valid JSON, the NUL and the x make 22. Without the 22 the row would hold
  // valid settings and decode.
  const std::string_view casos[] = {
      "",
      "   ",
      "{\"principal\": \"Ethernet\"}",                                  // no tarjeta
      "\xEF\xBB\xBF{\"tarjeta\": \"Wi-Fi\"}",                           // byte-order mark
      "{\"tarjeta\": \"Wi-Fi\xE9\"}",                                   // Latin-1, not UTF-8
      "{\"tarjeta\": \"Wi-Fi\", \"principal\": \"Eth",                   // truncated
      "{\"tarjeta\": \"Wi-Fi\", \"tarjeta\": \"Otra\"}",                 // repeated key
      "{\"tarjeta\": \"A\", \"extra\": {\"x\": 1, \"x\": 2}}",           // repeated, nested
      "{\"tarjeta\": \"Wi-Fi\"} x",                                     // trailing text
      std::string_view("{\"tarjeta\": \"Wi-Fi\"}\0x", 22),      // a NUL, then text
      "\f{\"tarjeta\": \"Wi-Fi\"}",                                     // form feed is not skipped
      "[{\"tarjeta\": \"Wi-Fi\"}]",
      "{\"tarjeta\": 5}",
      "{\"tarjeta\": \"A\", \"principal\": null}",
      "{\"tarjeta\": \"A\", \"ajustadas\": \"A\"}",
      "{\"tarjeta\": \"A\", \"ajustadas\": [\"A\", 1]}",
      "{\"tarjeta\": \"A\", \"navegador\": true}",
  };
  for (auto texto : casos) EXPECT_EQ(decodificar_config(texto), std::nullopt) << texto;
}

TEST(Config, LecturaTolerante) {
  struct Caso {
    std::string_view texto;
    Config esperada;
  };
  // Only "tarjeta" must be present, and it may be empty. The other known keys default to empty,
  // and keys nobody knows are dropped even when they hold arrays.
  const Caso casos[] = {
      {" \t\r\n{\"tarjeta\": \"Wi-Fi\"}\n", {"Wi-Fi", "", {}, ""}},
      {"{\"navegador\": \"brave\", \"tarjeta\": \"B\", \"desconocida\": [1, 2]}", {"B", "", {}, "brave"}},
      {"{\"tarjeta\": \"\", \"principal\": \"Ethernet\", \"ajustadas\": [\"X\"]}",
       {"", "Ethernet", {"X"}, ""}},
  };
  for (const auto& [texto, esperada] : casos) EXPECT_EQ(decodificar_config(texto), esperada) << texto;
}

TEST(Config, CargarYGuardar) {
  prueba::CarpetaTemporal tmp;
  const auto carpeta = tmp.ruta / "no" / "existe" / "Duvanta";
  // A folder that doesn't exist yet reads as default settings, and the save below has to create
  // all three missing levels.
  EXPECT_EQ(cargar_config(carpeta), Config{});

  const Config c{"Wi-Fi", "Ethernet", {"Ethernet", "Wi-Fi"}, "firefox"};
  guardar_config(carpeta, c);
  EXPECT_EQ(leer(carpeta / "config.json"), codificar_config(c));
  EXPECT_EQ(cargar_config(carpeta), c);

  // A longer file is truncated by a shorter one; an unknown key goes at the next save.
  escribir(carpeta / "config.json", "{\"tarjeta\": \"A\", \"vieja\": \"" + std::string(500, 'x') + "\"}");
  Config leida = cargar_config(carpeta);
  EXPECT_EQ(leida, (Config{"A", "", {}, ""}));
  guardar_config(carpeta, leida);
  // The old file held over 500 bytes, so leftovers from it would show up after the closing brace
  // and fail this comparison.
  EXPECT_EQ(leer(carpeta / "config.json"), codificar_config(leida));
}

TEST(Config, GuardarIgnoraFallos) {
  prueba::CarpetaTemporal tmp;
  escribir(tmp.ruta / "archivo", "x");
  // The settings folder would have to live under a regular file: nothing happens, no throw.
  guardar_config(tmp.ruta / "archivo" / "Duvanta", Config{"A", "", {}, ""});
  EXPECT_EQ(cargar_config(tmp.ruta / "archivo" / "Duvanta"), Config{});
}

}  // namespace
}  // namespace duvanta
