/*
 * Tests the text conversions on fixed byte sequences: repairing invalid UTF-8, going to UTF-16 and
 * back, and base64. The inputs are written as byte escapes wherever the exact bytes matter.
 */
#include "lib/utf8.hpp"

#include <gtest/gtest.h>

#include "lib/base64.hpp"

namespace duvanta {
namespace {

TEST(Utf8, ReemplazaSecuenciasInvalidas) {
  struct Caso {
    std::string_view entrada, salida;
  };
  // A sequence that is cut short becomes one U+FFFD, while a sequence that could never be valid
  // gives one per byte: E2 82 yields one, C0 AF yields two.
  const Caso casos[] = {
      {"Conexión de área local", "Conexión de área local"},
      {"\xff", "\xEF\xBF\xBD"},
      {"a\xC3(b", "a\xEF\xBF\xBD(b"},                              // truncated 2-byte sequence
      {"\xE2\x82", "\xEF\xBF\xBD"},                                // truncated at the end: one U+FFFD
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                    // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},    // UTF-16 surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [entrada, salida] : casos) {
    EXPECT_EQ(utf8_con_reemplazo(entrada), salida);
    // In these rows text is valid exactly when the repair leaves it unchanged, so both functions
    // have to agree.
    EXPECT_EQ(es_utf8_valido(entrada), entrada == salida);
  }
}

TEST(Utf8, IdaYVueltaPorUtf16) {
  const std::string texto = "Wi-Fi «casa» \xF0\x9F\x98\x80";
  const std::u16string utf16 = utf8_a_utf16(texto);
  // Thirteen units come before the emoji, which takes indexes 13 and 14. The guillemets are one
  // unit each, though two bytes in UTF-8.
  EXPECT_EQ(utf16.size(), 15u);  // the emoji is a surrogate pair
  EXPECT_EQ(utf16[13], 0xD83D);
  EXPECT_EQ(utf16[14], 0xDE00);
  EXPECT_EQ(utf16_a_utf8(utf16), texto);
  // A high surrogate with no partner becomes U+FFFD, and the "x" after it isn't swallowed.
  EXPECT_EQ(utf16_a_utf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(Base64, VectoresRfc4648) {
  const std::pair<std::string_view, std::string_view> casos[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [entrada, salida] : casos) EXPECT_EQ(base64(entrada), salida) << entrada;
}

}  // namespace
}  // namespace duvanta
