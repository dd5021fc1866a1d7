/*
 * Table-driven checks of the update code's text handling: how versions compare, how a manifest
 * becomes a Version and goes back to JSON, how local files are named, and which addresses are
 * accepted or skipped. The tests share no changing state, so they can run in any order. The
 * manifest tests build on two constant texts, one with all members and one with the fewest, and
 * derive the broken inputs by splicing or cutting them. Each loop prints its input on failure,
 * which tells the rows apart.
 */
#include "actualizacion/version.hpp"

#include <gtest/gtest.h>

#include "actualizacion/paquete_actualizacion.hpp"
#include "actualizacion/scripts_actualizacion.hpp"

namespace duvanta {
namespace {

// Versions compare part by part as numbers, not as text: in "1.10.0" against "1.9.9" the second
// parts are 10 and 9, so the first is greater, though as text "1.1" sorts before "1.9". Missing
// parts count as 0, which makes "1.7" equal to "1.7.0.0.0".
TEST(Versiones, Comparar) {
  constexpr auto greater = std::strong_ordering::greater, equal = std::strong_ordering::equal,
                 less = std::strong_ordering::less;
  // The beta rows pin that a suffix does not order a version: "1.8.0-beta" equals "1.8.0" and is
  // still less than "1.8.1". The two 20-digit rows sit on either side of the 64-bit limit: the
  // largest value still compares as a number, one more turns into 0.
  const struct {
    std::string_view a, b;
    std::strong_ordering esperado;
  } casos[] = {
      {"1.10.0", "1.9.9", greater},
      {"1.7", "1.7.0", equal},
      {"1.7.0.0.0", "1.7", equal},
      {"1.8.0-beta", "1.8.0", equal},
      {"1.8.0-beta", "1.8.1", less},
      {"1.x.3", "1.0.3", equal},             // junk part counts as 0
      {"1..3", "1.0.3", equal},              // empty part too
      {"18446744073709551616", "0", equal},  // past 64 bits: 0
      {"18446744073709551615", "18446744073709551614", greater},
      {" 1 . 8 ", "1.8", equal},
      {"+2", "2", equal},
      {"+", "0", equal},
      {"-1", "0", equal},
      {"2", "1.99.99", greater},
      {"", "0.0", equal},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(comparar_versiones(c.a, c.b), c.esperado) << c.a << " vs " << c.b;
    // Swapping the operands must give the mirrored result; 0 <=> x turns greater into less and
    // leaves equal alone.
    EXPECT_EQ(comparar_versiones(c.b, c.a), 0 <=> c.esperado) << c.b << " vs " << c.a;
  }
}

// Written without spaces and in the order the writer uses, because the round-trip test compares
// its own output with this text byte for byte.
const std::string COMPLETO =
    R"({"version":"1.8.0","fecha":"2026-12-01","notas":["Más rápido","Menos fallos"],)"
    R"("portable":{"url":"https://s/p.exe","firma":"AAAA","firma_clase":"CCCC"},)"
    R"("instalador":{"url":"https://s/i.exe","firma":"BBBB","firma_clase":"DDDD"}})";
// Only the required members. It must start with "{", since rows below use substr(1) to put another
// member in front of the rest.
const std::string MINIMO =
    R"({"version":"1.8.0","portable":{"url":"u","firma":"f"},"instalador":{"url":"v","firma":"g"}})";

// Rows with nullopt must be refused as a whole; no row expects a partly filled Version. Optional
// members may be absent, but one that is present with the wrong type, such as a null fecha or a
// number among the notas, spoils the manifest.
TEST(Versiones, LeerManifiesto) {
  const Version completo{"1.8.0",
                         "2026-12-01",
                         {"Más rápido", "Menos fallos"},
                         {"https://s/p.exe", "AAAA", "CCCC"},
                         {"https://s/i.exe", "BBBB", "DDDD"}};
  // The third member of each download, firma_clase, is left out here and stays empty, which is
  // what a manifest without it must give.
  const Version minimo{"1.8.0", "", {}, {"u", "f"}, {"v", "g"}};
  // The three UTF-8 bytes of the byte-order mark. Marks are skipped only at the very start, and
  // blanks may follow them; a blank before the mark makes the text unreadable.
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string nombre, texto;
    std::optional<Version> esperado;
  } casos[] = {
      {"completo", COMPLETO, completo},
      {"con marca de orden", bom + COMPLETO, completo},
      {"con dos marcas", bom + bom + COMPLETO, completo},
      {"entre líneas en blanco", "\r\n\n  \t" + COMPLETO + "\n\n", completo},
      {"marca y espacios", bom + "\n " + COMPLETO + " \n", completo},
      {"espacios Unicode", "\u3000\u00A0" + COMPLETO + "\u2028", completo},
      {"sin fecha ni notas", MINIMO, minimo},
      {"miembros desconocidos", R"({"x":[1,{"y":2}],)" + MINIMO.substr(1), minimo},
      {"marca tras espacios", " " + bom + COMPLETO, std::nullopt},
      {"vacío", "", std::nullopt},
      {"solo espacios", " \n ", std::nullopt},
      {"null", "null", std::nullopt},
      {"lista", "[" + MINIMO + "]", std::nullopt},
      {"texto después", COMPLETO + "x", std::nullopt},
      {"segundo objeto", COMPLETO + "{}", std::nullopt},
      {"JSON roto", COMPLETO.substr(0, COMPLETO.size() - 1), std::nullopt},
      {"sin portable", R"({"version":"1.8.0","instalador":{"url":"v","firma":"g"}})", std::nullopt},
      {"sin instalador", R"({"version":"1.8.0","portable":{"url":"u","firma":"f"}})", std::nullopt},
      {"sin version", R"({"portable":{"url":"u","firma":"f"},"instalador":{"url":"v","firma":"g"}})",
       std::nullopt},
      {"sin firma", R"({"version":"1","portable":{"url":"u"},"instalador":{"url":"v","firma":"g"}})",
       std::nullopt},
      {"version repetida", R"({"version":"1.9.0",)" + MINIMO.substr(1), std::nullopt},
      {"url repetida",
       R"({"version":"1","portable":{"url":"u","url":"u","firma":"f"},"instalador":{"url":"v","firma":"g"}})",
       std::nullopt},
      {"version numérica", R"({"version":1.8,)" + MINIMO.substr(MINIMO.find("\"portable")),
       std::nullopt},
      {"notas de texto", R"({"notas":"a",)" + MINIMO.substr(1), std::nullopt},
      {"nota numérica", R"({"notas":["a",1],)" + MINIMO.substr(1), std::nullopt},
      {"fecha nula", R"({"fecha":null,)" + MINIMO.substr(1), std::nullopt},
      {"firma de la clase",
       R"({"version":"1.8.0","portable":{"url":"u","firma":"f","firma_clase":"F"},"instalador":{"url":"v","firma":"g"}})",
       Version{"1.8.0", "", {}, {"u", "f", "F"}, {"v", "g", ""}}},
      {"firma de la clase numérica",
       R"({"version":"1.8.0","portable":{"url":"u","firma":"f","firma_clase":1},"instalador":{"url":"v","firma":"g"}})",
       std::nullopt},
      {"UTF-8 inválido", R"({"fecha":"\xFF",)" + MINIMO.substr(1), std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(leer_manifiesto(c.texto), c.esperado) << c.nombre;
}

TEST(Versiones, IdaYVueltaPorJson) {
  const auto v = leer_manifiesto(COMPLETO);
  // Stops the test here if parsing failed, as the lines below dereference v.
  ASSERT_TRUE(v);
  const auto j = version_a_json(*v);
  EXPECT_EQ(j.dump(), COMPLETO);  // all five members, in order
  // nlohmann::json keeps its keys sorted, so this also shows that reading does not depend on the
  // order of the members.
  EXPECT_EQ(version_desde_json(nlohmann::json::parse(j.dump())), v);
  // Absent members come back as empty ones, so a minimal manifest does not return to its own text.
  EXPECT_EQ(version_a_json(*leer_manifiesto(MINIMO)).dump(),
            R"({"version":"1.8.0","fecha":"","notas":[],"portable":{"url":"u","firma":"f","firma_clase":""},)"
            R"("instalador":{"url":"v","firma":"g","firma_clase":""}})");
}

// Characters that do not belong in a file name become "_", while dots, hyphens and underscores
// stay. In "../../x" only the two slashes change, giving ".._.._x", which no longer holds a path
// separator.
TEST(Versiones, NombresDeArchivo) {
  const struct {
    std::string_view version;
    bool instalado;
    std::string_view nombre;
  } casos[] = {
      {"1.8.0", false, "Duvanta-1.8.0-portable.exe"},
      {"1.8.0", true, "Duvanta-1.8.0-setup.exe"},
      {"1.8.0-beta_2", true, "Duvanta-1.8.0-beta_2-setup.exe"},
      {"../../x", false, "Duvanta-.._.._x-portable.exe"},
      {"1 2\\3:4", false, "Duvanta-1_2_3_4-portable.exe"},
      {"ñ€😀", false, "Duvanta-___-portable.exe"},  // one "_" per character
  };
  for (const auto& c : casos) EXPECT_EQ(nombre_descarga(c.version, c.instalado), c.nombre) << c.version;
  EXPECT_EQ(nombre_manifiesto(4321), "duvanta-version-4321.json");
  // The old program's name always has ".exe" before ".old": it is added when the path lacks it and
  // not doubled when it is there.
  EXPECT_EQ(ruta_programa_antiguo("/a/Duvanta.exe"), "/a/Duvanta.exe.old");
  EXPECT_EQ(ruta_programa_antiguo("/a/duvanta"), "/a/duvanta.exe.old");
}

TEST(Versiones, PrefijoDeDescarga) {
  const std::string prefijo = "https://ormelia.example/";
  const std::pair<std::string_view, bool> casos[] = {
      {"https://ormelia.example/descargas/Duvanta.exe", true},
      {"https://ormelia.example/", true},
      {"https://ormelia.example", false},
      {"https://ormelia.example.evil.test/x.exe", false},
      {"https://ormelia.example@evil.test/x.exe", false},
      {"HTTPS://ormelia.example/x.exe", false},
      {"http://ormelia.example/x.exe", false},
      {" https://ormelia.example/x.exe", false},
      {"", false},
  };
  for (const auto& [url, valida] : casos) EXPECT_EQ(url_del_sitio(url, prefijo), valida) << url;
}

// The reserved name is the last label of the host. Case, a final dot, a port and a missing path
// make no difference, but "invalid" as an earlier label or as the start of a longer one does not
// count, nor does an http address.
TEST(Versiones, HostReservadoNoSeBusca) {
  const std::pair<std::string_view, bool> casos[] = {
      {"https://ormelia.invalid/repo/linux/duvanta/version.json", true},
      {"https://ORMELIA.Invalid./x", true},
      {"https://invalid:443/x", true},
      {"https://ormelia.invalid", true},
      {"https://ormelia.example/x", false},
      {"https://invalid.example/x", false},
      {"https://ormelia.invalidez/x", false},
      {"http://ormelia.invalid/x", false},
  };
  for (const auto& [url, reservado] : casos) EXPECT_EQ(host_reservado(url), reservado) << url;
}

}  // namespace
}  // namespace duvanta
