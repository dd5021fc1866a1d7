// The program's settings owner and the settings file's two writers: an unusable file kept
// aside, writers killed mid-way, and concurrent writers in threads and processes.
#include "aplicacion/ajustes.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "fakes/carpeta_temporal.hpp"

extern char** environ;

namespace duvanta {
namespace {

using namespace std::chrono_literals;

std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
void escribir(const std::filesystem::path& p, std::string_view texto) {
  std::ofstream(p, std::ios::binary) << texto;
}

// The folder's names other than the file and its lock.
std::vector<std::string> apartados(const std::filesystem::path& carpeta) {
  std::vector<std::string> nombres;
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
    const auto n = e.path().filename().string();
    if (n != "config.json" && n != "config.lock") nombres.push_back(n);
  }
  std::ranges::sort(nombres);
  return nombres;
}

TEST(Ajustes, NombreApartado) {
  using namespace std::chrono;
  const sys_seconds cuando = sys_days{2024y / March / 5} + 7h + 8min + 9s;
  EXPECT_EQ(nombre_apartado(cuando), "config.json.dañado-20240305-070809");
  EXPECT_EQ(nombre_apartado(cuando + 999ms), "config.json.dañado-20240305-070809");
}

struct AjustesEnCarpeta : ::testing::Test {
  prueba::CarpetaTemporal tmp;
  std::filesystem::path carpeta = tmp.ruta / "Duvanta";
};

// Whatever cannot be read as settings is renamed aside unchanged, the program starts with
// nothing chosen and says so until the next choice is saved.
TEST_F(AjustesEnCarpeta, UnArchivoIlegibleSeGuardaAparteYSeAvisa) {
  const std::string casos[] = {
      "",
      "{\"tarjeta\": \"Wi-",                        // cut short
      "\xef\xbb\xbf{\"tarjeta\": \"Wi-Fi\"}",       // byte-order mark
      "{\"tarjeta\": \"Wi\xff\"}",                  // not UTF-8
      "{\"principal\": \"Ethernet\"}",              // no tarjeta
      "{\"tarjeta\": \"a\", \"tarjeta\": \"b\"}",   // a key twice
  };
  for (const auto& texto : casos) {
    std::filesystem::remove_all(carpeta);
    std::filesystem::create_directories(carpeta);
    escribir(ruta_config(carpeta), texto);
    Ajustes ajustes(carpeta);
    EXPECT_EQ(ajustes.leer(), Config{}) << texto;
    EXPECT_EQ(ajustes.aviso(), TEXTO_AJUSTES_APARTADOS) << texto;
    EXPECT_FALSE(std::filesystem::exists(ruta_config(carpeta))) << texto;
    const auto nombres = apartados(carpeta);
    ASSERT_EQ(nombres.size(), 1u) << texto;
    EXPECT_TRUE(std::regex_match(nombres[0], std::regex(R"(config\.json\.dañado-\d{8}-\d{6})"))) << nombres[0];
    EXPECT_EQ(leer(carpeta / nombres[0]), texto);

    ASSERT_TRUE(ajustes.cambiar([](Config& c) { c.principal = "Ethernet"; }));
    EXPECT_EQ(ajustes.aviso(), "");
    EXPECT_EQ(cargar_config(carpeta), (Config{"", "Ethernet", {}, ""}));
    EXPECT_EQ(leer(carpeta / nombres[0]), texto) << "the kept file is never written";
  }
}

// A file broken while the program runs is found at the next save: kept aside too (under a
// name of its own beside the first), never written over.
TEST_F(AjustesEnCarpeta, UnArchivoQueSeRompeDespuesTambienSeGuardaAparte) {
  std::filesystem::create_directories(carpeta);
  escribir(ruta_config(carpeta), "roto 1");
  Ajustes ajustes(carpeta);
  ASSERT_TRUE(ajustes.cambiar([](Config& c) { c.tarjeta = "Wi-Fi"; }));
  escribir(ruta_config(carpeta), "roto 2");
  ASSERT_TRUE(ajustes.cambiar([](Config& c) { c.navegador = "firefox"; }));
  EXPECT_EQ(ajustes.aviso(), TEXTO_AJUSTES_APARTADOS);
  EXPECT_EQ(cargar_config(carpeta), (Config{"Wi-Fi", "", {}, "firefox"}));
  std::vector<std::string> contenidos;
  for (const auto& n : apartados(carpeta)) contenidos.push_back(leer(carpeta / n));
  std::ranges::sort(contenidos);
  EXPECT_EQ(contenidos, (std::vector<std::string>{"roto 1", "roto 2"}));
}

TEST_F(AjustesEnCarpeta, GuardarConservaLasAjustadasDelArchivoYAnotarLasPropias) {
  Ajustes ajustes(carpeta);
  ASSERT_TRUE(ajustes.cambiar([](Config& c) { c = {"Wi-Fi", "Ethernet", {}, ""}; }));
  ASSERT_TRUE(anotar_ajustadas(carpeta, {}, Config{}, {"Ethernet", "Wi-Fi"}));
  // Memory does not know them yet; a save keeps them all the same.
  EXPECT_TRUE(ajustes.leer().ajustadas.empty());
  ASSERT_TRUE(ajustes.cambiar([](Config& c) { c.navegador = "chromium"; }));
  EXPECT_EQ(cargar_config(carpeta), (Config{"Wi-Fi", "Ethernet", {"Ethernet", "Wi-Fi"}, "chromium"}));
  // A run's answer: memory and the file take it, whatever the file said.
  ajustes.anotar_ajustadas({"Wi-Fi"});
  EXPECT_EQ(ajustes.leer(), (Config{"Wi-Fi", "Ethernet", {"Wi-Fi"}, "chromium"}));
  EXPECT_EQ(cargar_config(carpeta), (Config{"Wi-Fi", "Ethernet", {"Wi-Fi"}, "chromium"}));
}

// Two threads of the program, and a thread writing as the worker does: every field ends as
// its last writer left it.
TEST_F(AjustesEnCarpeta, EscritoresEnHilosNoPierdenCampos) {
  // The worker writes only into a folder the program made (it runs after a choice was saved).
  std::filesystem::create_directories(carpeta);
  Ajustes ajustes(carpeta);
  constexpr int VECES = 150;
  std::thread tarjetas([&] {
    for (int i = 1; i <= VECES; ++i) (void)ajustes.cambiar([&](Config& c) { c.tarjeta = "t" + std::to_string(i); });
  });
  std::thread navegadores([&] {
    for (int i = 1; i <= VECES; ++i) (void)ajustes.cambiar([&](Config& c) { c.navegador = "n" + std::to_string(i); });
  });
  std::thread trabajador([&] {
    for (int i = 1; i <= VECES; ++i) ASSERT_TRUE(anotar_ajustadas(carpeta, {}, Config{}, {"a" + std::to_string(i)}));
  });
  tarjetas.join();
  navegadores.join();
  trabajador.join();
  const std::string ultimo = std::to_string(VECES);
  EXPECT_EQ(cargar_config(carpeta), (Config{"t" + ultimo, "", {"a" + ultimo}, "n" + ultimo}));
  EXPECT_TRUE(apartados(carpeta).empty());
}

pid_t lanzar_escritor(const char* modo, const std::filesystem::path& carpeta, int veces) {
  const std::string programa = DUVANTA_ESCRITOR_AJUSTES, ruta = carpeta.string(), n = std::to_string(veces);
  const char* argv[] = {programa.c_str(), modo, ruta.c_str(), n.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, programa.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  return pid;
}

int esperar(pid_t pid) {
  int estado = 0;
  while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
  }
  return estado;
}

// The program's writer and the worker's, as processes of their own, killed at random
// moments: the file always loads as one of the records they write, with the choices that
// neither changes intact.
TEST_F(AjustesEnCarpeta, EscritoresMatadosDejanLoViejoOLoNuevo) {
  guardar_config(carpeta, {"T", "P", {"a0"}, "n0"});
  const std::regex navegador(R"(n\d+)"), ajustada(R"(a\d+)");
  std::mt19937 azar(20240305);
  constexpr int RONDAS = 150;
  int matados = 0;
  for (int ronda = 0; ronda < RONDAS; ++ronda) {
    const pid_t programa = lanzar_escritor("programa", carpeta, 1000000);
    const pid_t trabajador = lanzar_escritor("trabajador", carpeta, 1000000);
    ASSERT_GT(programa, 0);
    ASSERT_GT(trabajador, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(0, 6000)(azar)));
    kill(programa, SIGKILL);
    // The other one a moment later, so either may be alone mid-write.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(0, 500)(azar)));
    kill(trabajador, SIGKILL);
    for (pid_t p : {programa, trabajador}) matados += WIFSIGNALED(esperar(p));

    auto abierta = CarpetaAbierta::abrir(carpeta);
    ASSERT_TRUE(abierta && *abierta);
    const auto archivo = leer_archivo_config(**abierta);
    ASSERT_EQ(archivo.estado, ArchivoConfig::Estado::valido) << "round " << ronda << ": " << archivo.error;
    EXPECT_EQ(archivo.config.tarjeta, "T");
    EXPECT_EQ(archivo.config.principal, "P");
    EXPECT_TRUE(std::regex_match(archivo.config.navegador, navegador)) << archivo.config.navegador;
    ASSERT_EQ(archivo.config.ajustadas.size(), 1u);
    EXPECT_TRUE(std::regex_match(archivo.config.ajustadas[0], ajustada)) << archivo.config.ajustadas[0];
  }
  EXPECT_EQ(matados, 2 * RONDAS);
  // New files a killed writer left are gone after the next save.
  ASSERT_TRUE(anotar_ajustadas(carpeta, {}, Config{}, {"fin"}));
  EXPECT_TRUE(apartados(carpeta).empty()) << ::testing::PrintToString(apartados(carpeta));
}

TEST_F(AjustesEnCarpeta, EscritoresEnProcesosNoPierdenCampos) {
  guardar_config(carpeta, {"T", "P", {}, ""});
  constexpr int VECES = 200;
  const pid_t programa = lanzar_escritor("programa", carpeta, VECES);
  const pid_t trabajador = lanzar_escritor("trabajador", carpeta, VECES);
  EXPECT_EQ(esperar(programa), 0);
  EXPECT_EQ(esperar(trabajador), 0);
  EXPECT_EQ(cargar_config(carpeta), (Config{"T", "P", {"a" + std::to_string(VECES)}, "n" + std::to_string(VECES)}));
}

}  // namespace
}  // namespace duvanta
