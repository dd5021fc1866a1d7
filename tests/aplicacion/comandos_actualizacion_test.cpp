#include "aplicacion/comandos_actualizacion.hpp"

#include <gtest/gtest.h>

#include "actualizacion/ajustes_compilacion.hpp"
#include "aplicacion/comandos.hpp"
#include "fakes/banco.hpp"
#include "fakes/variable_entorno.hpp"
#include "proxy/red_prueba.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;

// Runs `f` on a thread in a new network namespace whose only link, lo, is down.
void sin_red(const std::function<void()>& f) {
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) std::abort();
    f();
  }).join();
}

// Through the command table, with no network at all: on Linux the download finds no way
// out of an empty network namespace, as the Windows one finds no PowerShell.
struct ComandosActualizacion : ::testing::Test, prueba::Banco<> {
  prueba::VariableEntorno path{"PATH", (tmp.ruta / "vacio").string()};
  const std::string sitio{compilacion::SITIO};
  const std::string prefijo{compilacion::PREFIJO_DESCARGA};

  json version(const std::string& url) {
    return {{"version", "1.8.0"},
            {"fecha", ""},
            {"notas", json::array()},
            {"portable", {{"url", url}, {"firma", "AAAA"}}},
            {"instalador", {{"url", url}, {"firma", "AAAA"}}}};
  }
};

TEST_F(ComandosActualizacion, BuscarSinPowerShell) {
  NECESITA_ROOT();
  Resultado<json> r;
  sin_red([&] { r = despachar("buscar_actualizacion", ctx, json::object()); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No se pudo consultar " + sitio + ". Revisa la conexión a internet.");
  EXPECT_EQ(reloj.dormidas, std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)});
}

TEST_F(ComandosActualizacion, Aplicar) {
  NECESITA_ROOT();
  const struct {
    std::string nombre;
    json version;
    std::string error;
    std::vector<std::string> sistema, shell;
  } casos[] = {
      {"registro incompleto", {{"version", "1.8.0"}},
       "El argumento «version» del comando «aplicar_actualizacion» no es una versión válida.", {}, {}},
      {"fuera del sitio", version("https://otro.test/Duvanta.exe"),
       "La dirección de descarga no es de " + sitio + ".", {"tarea_elevada apagar"}, {}},
      {"sin PowerShell", version(prefijo + "Duvanta.exe"), "No se pudo descargar la actualización.",
       {"tarea_elevada apagar"},
       {R"(emitir avance-actualizacion "Descargando la nueva versión…")"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::Banco<> b;
    b.sistema.ejecutable = b.tmp.ruta / "Duvanta.exe";
    prueba::VariableEntorno sin_path{"PATH", (b.tmp.ruta / "vacio").string()};
    Resultado<json> r;
    sin_red([&] { r = despachar("aplicar_actualizacion", b.ctx, {{"version", c.version}}); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(b.sistema.registro(), c.sistema);  // the session stop comes first
    EXPECT_EQ(b.shell.llamadas(), c.shell);
  }
}

}  // namespace
}  // namespace duvanta
