// The Debian Firefox ESR and Chromium, headless, launched with our profile inside a network
// namespace of their own (only a loopback, down), so nothing can reach any network.
#include <gtest/gtest.h>

#include "lib/config.hpp"

#include <algorithm>
#include <iterator>

#include <algorithm>

#include "fakes/carpeta_temporal.hpp"
#include "navegadores/ayuda.hpp"
#include "navegadores/iconos_linux.hpp"
#include "navegadores/iconos_windows.hpp"
#include "navegadores/perfil.hpp"
#include "navegadores/procesos_linux.hpp"
#include "navegadores/procesos_windows.hpp"
#include "plataforma/sistema_linux.hpp"

namespace duvanta {
namespace {

// Adds, for the test only, what running headless as root needs, in a network of its own.
Resultado<uint32_t> lanzar_sin_red(const std::filesystem::path& programa,
                                   const std::vector<std::string>& argumentos) {
  std::vector<std::string> todos = {"--net", "--", programa.string()};
  todos.insert(todos.end(), argumentos.begin(), argumentos.end());
  std::ranges::copy(prueba::argumentos_sin_pantalla(programa), std::back_inserter(todos));
  return lanzar_proceso_visible("/usr/bin/unshare", todos);
}

struct NavegadoresReales : ::testing::TestWithParam<std::string> {
  prueba::CarpetaTemporal carpeta;
  std::filesystem::path ajustes = carpeta.ruta / "config" / "Duvanta";
  std::vector<std::string> rutas = rutas_de_perfiles(ajustes);
  LeerEntorno entorno = prueba::entorno_de({{"PATH", "/usr/bin:/bin"},
                                            {"XDG_CONFIG_HOME", (carpeta.ruta / "config").string()},
                                            {"HOME", carpeta.ruta.string()}});
  SistemaLinux sistema{ejecutor_real(), reloj_real(), entorno, lanzar_sin_red};

  ~NavegadoresReales() override { cerrar_perfiles(rutas, reloj_real()); }
};

TEST_P(NavegadoresReales, SeLanzaConNuestroPerfilYSeCierraPorSusArgumentos) {
  const std::string id = GetParam();
  const auto navegadores = sistema.buscar_navegadores();
  const auto it = std::ranges::find(navegadores, id, &Navegador::id);
  ASSERT_NE(it, navegadores.end()) << id << " is not installed (scripts/dependencias.sh)";
  guardar_config(ajustes, Config{.navegador = id});

  // Nothing listens on this loopback port, and the namespace has no route anywhere.
  auto pid = abrir_navegador(sistema, 10827, cargar_config(sistema.carpeta_ajustes()).navegador);
  ASSERT_TRUE(pid) << pid.error();

  // Found by our profile arguments (Chromium's helpers by the title they rewrite), and by the
  // program's own scan too. Firefox may restart itself on a new profile and Chromium's
  // helpers come and go while it starts, so both scans are repeated until they agree.
  auto encontrado = [&] {
    const auto nuestros = procesos_de_perfiles(rutas);
    const auto todos = sistema.procesos_del_perfil();
    auto visible = [&](const ProcesoPerfil& p) { return std::ranges::find(todos, p) != todos.end(); };
    auto principal = [&](const ProcesoPerfil& p) { return !p.es_hijo && visible(p); };
    auto ayudante = [&](const ProcesoPerfil& p) { return p.es_hijo && visible(p); };
    return std::ranges::any_of(nuestros, principal) &&
           (it->es_firefox || std::ranges::any_of(nuestros, ayudante));
  };
  ASSERT_TRUE(prueba::esperar_hasta(encontrado, std::chrono::seconds(60)));
  // The browser took our profile folder: its lock is there.
  const auto bloqueo = ajustes / ("Perfil " + it->nombre) / (it->es_firefox ? ".parentlock" : "SingletonLock");
  EXPECT_TRUE(prueba::esperar_hasta([&] { return std::filesystem::is_symlink(bloqueo) || std::filesystem::exists(bloqueo); }));

  cerrar_perfiles(rutas, reloj_real());
  EXPECT_TRUE(prueba::esperar_hasta([&] { return procesos_de_perfiles(rutas).empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Debian, NavegadoresReales, ::testing::Values("firefox", "chromium"));

TEST(NavegadoresInstalados, IconosDelTemaDelSistema) {
  SistemaLinux sistema(ejecutor_real(), reloj_real(),
                       prueba::entorno_de({{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}}));
  const auto iconos = extraer_iconos(sistema);
  for (const char* id : {"firefox", "chromium"}) {
    ASSERT_TRUE(iconos.contains(id)) << id;
    // Base64 of the PNG signature.
    EXPECT_TRUE(iconos.at(id).starts_with("data:image/png;base64,iVBORw0KGgo")) << id;
  }
}

}  // namespace
}  // namespace duvanta
