/*
 * Covers how scripts and text are prepared for PowerShell and which command lines result. The
 * encoding and quoting helpers are checked on plain strings. The launching functions run against a
 * recorder that keeps each call and plays back scripted answers, so no PowerShell is needed.
 */
#include "lib/powershell.hpp"

#include <gtest/gtest.h>

#include "fakes/ejecutor_grabador.hpp"

namespace duvanta {
namespace {

using Args = std::vector<std::string>;

TEST(PowerShell, CodificarPs) {
  // The script becomes UTF-16LE and then base64, with no byte-order mark: "a" is the bytes 61 00,
  // which give "YQA=".
  const std::pair<std::string_view, std::string_view> casos[] = {
      {"a", "YQA="},
      {"ab", "YQBiAA=="},
      {"Get-Date", "RwBlAHQALQBEAGEAdABlAA=="},
      {"Wi-Fi ñ", "VwBpAC0ARgBpACAA8QA="},
      {"\xF0\x9F\x98\x80", "PdgA3g=="},  // surrogate pair, little-endian
  };
  for (const auto& [script, codificado] : casos) EXPECT_EQ(codificar_ps(script), codificado) << script;
}

TEST(PowerShell, Comillas) {
  // The literal is wrapped in single quotes and each quote inside is doubled. A typographic quote
  // is doubled as itself, not turned into a plain one.
  const std::pair<std::string_view, std::string_view> casos[] = {
      {"Wi-Fi 'casa'", "'Wi-Fi ''casa'''"},
      {"", "''"},
      {"Ethernet 2", "'Ethernet 2'"},
      {"$(calc)\"`", "'$(calc)\"`'"},  // nothing but quotes is special inside single quotes
      // PowerShell ends a single-quoted literal on typographic quotes too.
      {"Red \xE2\x80\x99x", "'Red \xE2\x80\x99\xE2\x80\x99x'"},
  };
  for (const auto& [texto, literal] : casos) EXPECT_EQ(comillas_ps(texto), literal) << texto;
  EXPECT_EQ(doblar_comillas_ps("C:\\Users\\O'Brien"), "C:\\Users\\O''Brien");
}

TEST(PowerShell, ListasDeArgumentos) {
  prueba::EjecutorGrabador ejecutor;
  ejecutar_powershell(ejecutor, "Get-X", false);
  // The flag adds "-ExecutionPolicy Bypass" before "-Command"; the encoded form below has it
  // without asking.
  ejecutar_powershell(ejecutor, "Get-Y", true);
  ejecutar_codificado(ejecutor, "a");
  ASSERT_EQ(ejecutor.llamadas.size(), 3u);
  for (const auto& l : ejecutor.llamadas) EXPECT_EQ(l.programa, "powershell.exe");
  EXPECT_EQ(ejecutor.llamadas[0].argumentos, (Args{"-NoProfile", "-NonInteractive", "-Command", "Get-X"}));
  EXPECT_EQ(ejecutor.llamadas[1].argumentos,
            (Args{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", "Get-Y"}));
  EXPECT_EQ(ejecutor.llamadas[2].argumentos, (Args{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                                   "Bypass", "-EncodedCommand", "YQA="}));
}

TEST(PowerShell, FormaEstricta) {
  prueba::EjecutorGrabador ejecutor;
  // Answers are used up in order, one per call. Exit 0 returns standard output and ignores the
  // "aviso" on the error stream; exit 1 drops "parcial" and returns the error stream untrimmed; a
  // failed launch passes its own text on.
  ejecutor.respuestas = {
      SalidaProceso{0, " hecho \n", "aviso"},
      SalidaProceso{1, "parcial", " falló \n"},
      fallo("No such file or directory"),
  };
  EXPECT_EQ(ejecutar_powershell_estricto(ejecutor, "x"), " hecho \n");  // whole, not trimmed
  EXPECT_EQ(ejecutar_powershell_estricto(ejecutor, "x").error(), " falló \n");
  EXPECT_EQ(ejecutar_powershell_estricto(ejecutor, "x").error(), "No such file or directory");
  // Index 2 would be "-Command" without the bypass, so this shows that the strict form asks for
  // it.
  EXPECT_EQ(ejecutor.llamadas[0].argumentos[2], "-ExecutionPolicy");
}

}  // namespace
}  // namespace duvanta
