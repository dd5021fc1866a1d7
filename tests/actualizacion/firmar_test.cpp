// The maker's release tool, run as the maker runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "actualizacion/ajustes_compilacion.hpp"
#include "actualizacion/firma.hpp"
#include "actualizacion/version.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "lib/ejecutor.hpp"

namespace duvanta {
namespace {

namespace fs = std::filesystem;

SalidaProceso firmar(const std::vector<std::string>& argumentos) {
  auto r = ejecutor_real().ejecutar_oculto(DUVANTA_FIRMAR, argumentos);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(SalidaProceso{99, "", ""});
}

TEST(HerramientaFirmar, ClavesFirmaYManifiesto) {
  prueba::CarpetaTemporal dir;
  const std::string secreta = (dir.ruta / "secreta").string();
  const auto claves = firmar({"claves", secreta});
  ASSERT_EQ(claves.codigo_salida, 0u) << claves.errores;
  const auto publica = clave_desde_hex(claves.salida.substr(0, 64));
  ASSERT_TRUE(publica) << claves.salida;
  struct stat st;
  ASSERT_EQ(::stat(secreta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(firmar({"claves", secreta}).codigo_salida, 0u);  // never overwrites a key

  const std::string portable = "MZ portable", instalador = "MZ instalador";
  std::ofstream(dir.ruta / "p.exe", std::ios::binary) << portable;
  std::ofstream(dir.ruta / "i.exe", std::ios::binary) << instalador;
  const std::string prefijo(compilacion::PREFIJO_DESCARGA);
  const auto m = firmar({"manifiesto", secreta, "1.8.0", "2026-12-15", prefijo + "d/p.exe",
                         (dir.ruta / "p.exe").string(), prefijo + "d/i.exe",
                         (dir.ruta / "i.exe").string(), "Más rápido", "Menos fallos"});
  ASSERT_EQ(m.codigo_salida, 0u) << m.errores;
  // This key is not the build's, and the tool says so.
  EXPECT_NE(m.errores.find("DUVANTA_CLAVE_FIRMA"), std::string::npos) << m.errores;

  const auto v = leer_manifiesto(m.salida);
  ASSERT_TRUE(v) << m.salida;
  EXPECT_EQ(v->version, "1.8.0");
  EXPECT_EQ(v->fecha, "2026-12-15");
  EXPECT_EQ(v->notas, (std::vector<std::string>{"Más rápido", "Menos fallos"}));
  EXPECT_EQ(v->portable.url, prefijo + "d/p.exe");
  EXPECT_EQ(v->instalador.url, prefijo + "d/i.exe");
  const auto etiqueta = compilacion::ETIQUETA_FIRMA;
  EXPECT_TRUE(firma_valida(portable, "1.8.0", v->portable.firma, *publica, etiqueta));
  EXPECT_TRUE(firma_valida(instalador, "1.8.0", v->instalador.firma, *publica, etiqueta));
  EXPECT_FALSE(firma_valida(instalador, "1.8.0", v->portable.firma, *publica, etiqueta));

  const auto f = firmar({"firma", secreta, "1.8.0", (dir.ruta / "p.exe").string()});
  EXPECT_EQ(f.salida, v->portable.firma + "\n");

  // An address off the site never makes it into a manifest.
  EXPECT_NE(firmar({"manifiesto", secreta, "1.8.0", "", "https://otro.test/p.exe",
                    (dir.ruta / "p.exe").string(), prefijo + "d/i.exe", (dir.ruta / "i.exe").string()})
                .codigo_salida,
            0u);
}

}  // namespace
}  // namespace duvanta
