/*
 * Checks signature handling from the bottom up: decoding the text form, building the message that
 * gets signed, reading a key from hex, and verifying a signature over label, version and content.
 * The first three use fixed inputs with known results. The last signs with generated key pairs and
 * changes one ingredient at a time, so a failing case points at the rule that broke.
 */
#include "actualizacion/firma.hpp"

#include <gtest/gtest.h>

#include "actualizacion/par_de_claves.hpp"

namespace duvanta {
namespace {

TEST(Firma, Decodificar) {
  // Four characters carry 24 bits, or three bytes. "TWE" carries 18, so two bytes come out and two
  // bits are dropped. White space is cut at the ends but refused inside, and empty text decodes to
  // zero bytes, which differs from nullopt.
  const std::pair<std::string_view, std::optional<std::string>> casos[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},
      {"TQ==", "M"},
      {"T", ""},         // six bits make no byte
      {"TW=Fu", "Man"},  // "=" skipped wherever it stands
      {"=T=W=F=u=", "Man"},
      {" \tTWFu\r\n", "Man"},
      {"", ""},
      {"+/+/", "\xFB\xFF\xBF"},
      {"TW\nFu", std::nullopt},
      {"TW Fu", std::nullopt},
      {"TW-u", std::nullopt},  // URL-safe alphabet is not ours
      {"TW_u", std::nullopt},
      {"TWFu\xC3\xB1", std::nullopt},
  };
  for (const auto& [texto, bytes] : casos) EXPECT_EQ(decodificar_firma(texto), bytes) << texto;
}

TEST(Firma, MensajeFirmado) {
  EXPECT_EQ(mensaje_firmado("duvanta", "1.8.0", "abc"),
            "duvanta|1.8.0|ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The kind follows the system after a hyphen, as a field of its own before the version, so this
  // message cannot equal the one without a kind.
  EXPECT_EQ(mensaje_firmado_clase("duvanta", "linux", ClaseArchivo::instalador, "1.8.0", "abc"),
            "duvanta|linux-instalador|1.8.0|ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(mensaje_firmado_clase("duvanta", "windows", ClaseArchivo::portable, "1.8.0", "abc"),
            "duvanta|windows-portable|1.8.0|ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Firma, ClaveDesdeHex) {
  // Two digits make a byte, in either case: "aa" gives 0xAA. 62 digits would make 31 bytes and are
  // refused, as is a non-hex digit.
  EXPECT_EQ(clave_desde_hex(std::string(64, 'a')), std::string(32, '\xAA'));
  EXPECT_EQ(clave_desde_hex(std::string(64, 'F')), std::string(32, '\xFF'));
  EXPECT_EQ(clave_desde_hex(std::string(62, 'a')), std::nullopt);
  EXPECT_EQ(clave_desde_hex(std::string(63, 'a') + "g"), std::nullopt);
}

TEST(Firma, Verificar) {
  const prueba::ParDeClaves par, otro;
  const std::string contenido = "MZ programa nuevo";
  const std::string etiqueta = "duvanta-prueba";
  // The message is built here by hand, so a change in how the program builds it shows.
  auto mensaje = [&](std::string_view version, std::string_view datos) {
    return etiqueta + "|" + std::string(version) + "|" + sha256_hex(datos);
  };
  const std::string bytes = par.firmar_bytes(mensaje("1.8.0", contenido));
  const std::string buena = base64(bytes);  // 64 bytes: ends in "=="
  // 64 bytes are 21 groups of three and one left over, so the text has 88 characters with two "="
  // at the end. The cut below relies on that.
  ASSERT_TRUE(buena.ends_with("=="));
  const std::string sin_relleno = buena.substr(0, buena.size() - 2);

  // Versions are compared as text here: "1.8" does not verify a signature made for "1.8.0". A
  // signature of 63 or 65 bytes, or a 31-byte key, gives false.
  const struct {
    std::string nombre, firma, clave, version, contenido;
    bool valida;
  } casos[] = {
      {"válida", buena, par.publica, "1.8.0", contenido, true},
      {"sin '=' al final", sin_relleno, par.publica, "1.8.0", contenido, true},
      {"'=' en medio", sin_relleno.substr(0, 40) + "=" + sin_relleno.substr(40), par.publica, "1.8.0",
       contenido, true},
      {"espacios alrededor", "\n  " + buena + "\r\n", par.publica, "1.8.0", contenido, true},
      {"salto de línea dentro", buena.substr(0, 40) + "\n" + buena.substr(40), par.publica, "1.8.0",
       contenido, false},
      {"para otra versión", base64(par.firmar_bytes(mensaje("1.8.1", contenido))), par.publica,
       "1.8.0", contenido, false},
      {"otra etiqueta", base64(par.firmar_bytes("otra|1.8.0|" + sha256_hex(contenido))), par.publica,
       "1.8.0", contenido, false},
      {"versión distinta en el texto", buena, par.publica, "1.8", contenido, false},
      {"contenido alterado", buena, par.publica, "1.8.0", contenido + " ", false},
      {"contenido truncado", buena, par.publica, "1.8.0", contenido.substr(0, 5), false},
      {"63 bytes", base64(bytes.substr(0, 63)), par.publica, "1.8.0", contenido, false},
      {"65 bytes", base64(bytes + "x"), par.publica, "1.8.0", contenido, false},
      {"vacía", "", par.publica, "1.8.0", contenido, false},
      {"carácter ajeno", buena.substr(0, 10) + "-" + buena.substr(11), par.publica, "1.8.0", contenido,
       false},
      {"otra clave", buena, otro.publica, "1.8.0", contenido, false},
      {"clave corta", buena, par.publica.substr(0, 31), "1.8.0", contenido, false},
      {"clave de ceros", buena, std::string(32, '\0'), "1.8.0", contenido, false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(firma_valida(c.contenido, c.version, c.firma, c.clave, etiqueta), c.valida) << c.nombre;
}

}  // namespace
}  // namespace duvanta
