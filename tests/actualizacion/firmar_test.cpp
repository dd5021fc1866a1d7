// The maker's release tool, run as the maker runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <tuple>

#include "actualizacion/ajustes_compilacion.hpp"
#include "actualizacion/firma.hpp"
#include "actualizacion/version.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "lib/ejecutor.hpp"
#include "lib/texto.hpp"

namespace duvanta {
namespace {

namespace fs = std::filesystem;

// Runs the tool to its end and returns exit code and output. If it cannot be started, the EXPECT
// records that and code 99 stands in, so a caller expecting a refusal cannot pass unnoticed.
SalidaProceso firmar(const std::vector<std::string>& argumentos) {
  auto r = ejecutor_real().ejecutar_oculto(DUVANTA_FIRMAR, argumentos);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(SalidaProceso{99, "", ""});
}

// Follows one key through the tool: create it, sign a whole release, sign single files, then try
// requests that must be refused. Every later check uses the public key printed by the first
// command.
TEST(HerramientaFirmar, ClavesFirmaYManifiesto) {
  prueba::CarpetaTemporal dir;
  const std::string secreta = (dir.ruta / "secreta").string();
  const auto claves = firmar({"claves", secreta});
  ASSERT_EQ(claves.codigo_salida, 0u) << claves.errores;
  // The output begins with the public key in hex: 32 bytes make 64 characters, and whatever
  // follows is cut off.
  const auto publica = clave_desde_hex(claves.salida.substr(0, 64));
  ASSERT_TRUE(publica) << claves.salida;
  struct stat st;
  ASSERT_EQ(::stat(secreta.c_str(), &st), 0);
  // The mask drops the file type bits. Only the owner may read or write the secret key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(firmar({"claves", secreta}).codigo_salida, 0u);  // never overwrites a key

  // Four different files; each verifies only for its own system and kind.
  const std::map<std::string, std::string> archivos = {
      {"Duvanta.exe", "MZ portable"}, {"Duvanta-setup.exe", "MZ instalador"},
      {"duvanta", "ELF portable"}, {"duvanta_1.8.0_amd64.deb", "!<arch> paquete"}};
  for (const auto& [nombre, contenido] : archivos) std::ofstream(dir.ruta / nombre, std::ios::binary) << contenido;
  const fs::path sitio = dir.ruta / "sitio";
  // Order matters: secret key, version, date, target folder, Windows portable and installer, Linux
  // portable and package, and then one note per remaining argument.
  const auto m = firmar({"manifiestos", secreta, "1.8.0", "2026-12-15", sitio.string(),
                         (dir.ruta / "Duvanta.exe").string(), (dir.ruta / "Duvanta-setup.exe").string(),
                         (dir.ruta / "duvanta").string(), (dir.ruta / "duvanta_1.8.0_amd64.deb").string(),
                         "Más rápido", "Menos fallos"});
  ASSERT_EQ(m.codigo_salida, 0u) << m.errores;
  // This key is not the build's, and the tool says so.
  EXPECT_NE(m.errores.find("DUVANTA_CLAVE_FIRMA"), std::string::npos) << m.errores;

  // Label and prefix come from the build settings, so this also checks that the tool signs and
  // addresses files with the values the program was built with.
  const std::string prefijo(compilacion::PREFIJO_DESCARGA);
  const auto etiqueta = compilacion::ETIQUETA_FIRMA;
  const struct {
    std::string sistema, portable, instalador;
  } sistemas[] = {{"windows", "Duvanta.exe", "Duvanta-setup.exe"}, {"linux", "duvanta", "duvanta_1.8.0_amd64.deb"}};
  for (const auto& s : sistemas) {
    SCOPED_TRACE(s.sistema);
    // Each system gets its own folder with a manifest and copies of its two files.
    const fs::path carpeta = sitio / "repo" / s.sistema / "duvanta";
    std::ifstream f(carpeta / "version.json", std::ios::binary);
    const auto v = leer_manifiesto(std::string(std::istreambuf_iterator<char>(f), {}));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version, "1.8.0");
    EXPECT_EQ(v->fecha, "2026-12-15");
    EXPECT_EQ(v->notas, (std::vector<std::string>{"Más rápido", "Menos fallos"}));
    // The address repeats the folder layout under the download prefix, so uploading `sitio` as it
    // stands makes the links work.
    const std::string camino = prefijo + "repo/" + s.sistema + "/duvanta/";
    EXPECT_EQ(v->portable.url, camino + s.portable);
    EXPECT_EQ(v->instalador.url, camino + s.instalador);
    // Pairs each manifest entry with its file name and the only kind it may verify as.
    for (const auto& [archivo, nombre, clase] :
         {std::tuple{v->portable, s.portable, ClaseArchivo::portable},
          std::tuple{v->instalador, s.instalador, ClaseArchivo::instalador}}) {
      const std::string& contenido = archivos.at(nombre);
      std::ifstream copia(carpeta / nombre, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copia), {}), contenido);  // beside it
      // Tries all four system and kind pairs on the same content. For the Linux package only linux
      // with instalador may verify; the other three must fail.
      for (const std::string sistema : {"windows", "linux"})
        for (ClaseArchivo otra : {ClaseArchivo::portable, ClaseArchivo::instalador})
          EXPECT_EQ(firma_de_clase_valida(contenido, sistema, otra, "1.8.0", archivo.firma_clase, *publica, etiqueta),
                    sistema == s.sistema && otra == clase)
              << nombre << " " << sistema << "-" << nombre_clase(otra);
      // Copies already installed check `firma` without the kind: only Windows files verify so.
      EXPECT_EQ(firma_valida(contenido, "1.8.0", archivo.firma, *publica, etiqueta), s.sistema == "windows") << nombre;
    }
  }

  // One signature alone: bound to the system and kind asked for, as in the manifests.
  const std::string exe = (dir.ruta / "Duvanta.exe").string();
  // Signs the same file in four ways and tries each signature against four pairs: of the 16
  // checks, 4 succeed.
  for (const std::string sistema : {"windows", "linux"})
    for (ClaseArchivo clase : {ClaseArchivo::portable, ClaseArchivo::instalador}) {
      const std::string como = sistema + "-" + std::string(nombre_clase(clase));
      const auto f = firmar({"firma", secreta, "1.8.0", sistema, std::string(nombre_clase(clase)), exe});
      ASSERT_EQ(f.codigo_salida, 0u) << como << ": " << f.errores;
      EXPECT_NE(f.errores.find("DUVANTA_CLAVE_FIRMA"), std::string::npos) << como;
      // The printed text is trimmed first, as the line break after it is not part of the
      // signature.
      const std::string firma(recortar_espacios(f.salida));
      for (const std::string otro : {"windows", "linux"})
        for (ClaseArchivo otra : {ClaseArchivo::portable, ClaseArchivo::instalador})
          EXPECT_EQ(firma_de_clase_valida("MZ portable", otro, otra, "1.8.0", firma, *publica, etiqueta),
                    otro == sistema && otra == clase)
              << como << " as " << otro << "-" << nombre_clase(otra);
      // The version is part of the signed message, so a signature for 1.8.0 does not hold for
      // 1.8.1.
      EXPECT_FALSE(firma_de_clase_valida("MZ portable", sistema, clase, "1.8.1", firma, *publica, etiqueta)) << como;
      // The older check builds its message without system and kind, so a signature bound to a kind
      // cannot pass it.
      EXPECT_FALSE(firma_valida("MZ portable", "1.8.0", firma, *publica, etiqueta)) << como;
    }
  // A system or kind it does not know, and the old form without them, sign nothing.
  const std::vector<std::string> rechazadas[] = {
      {"firma", secreta, "1.8.0", "macos", "portable", exe},
      {"firma", secreta, "1.8.0", "windows", "paquete", exe},
      {"firma", secreta, "1.8.0", "Windows", "portable", exe},
      {"firma", secreta, "1.8.0", exe},
  };
  // Names must match exactly, so "Windows" is refused where "windows" works.
  for (const auto& argumentos : rechazadas) {
    const auto f = firmar(argumentos);
    // Element 3 names the case in a failure: the system in the first three rows, the file path in
    // the row that lacks system and kind.
    EXPECT_NE(f.codigo_salida, 0u) << argumentos[3];
    // Standard output stays empty on refusal, so a caller that captures it cannot mistake an error
    // text for a signature.
    EXPECT_EQ(f.salida, "") << argumentos[3];
  }
}

}  // namespace
}  // namespace duvanta
