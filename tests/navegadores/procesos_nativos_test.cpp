#include "navegadores/procesos_nativos.hpp"

#include <gtest/gtest.h>

#include "fakes/ejecutor_grabador.hpp"
#include "fakes/reloj_falso.hpp"
#include "plataforma/sistema_windows.hpp"

namespace duvanta {
namespace {

TEST(ProcesosNativos, MismaReglaQueElGuionDeWin32Process) {
  const std::vector<ProcesoSistema> lista = {
      {4, "System", ""},
      {100, "firefox.exe", "\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -profile \"C:\\Users\\Jo\\AppData\\Roaming\\Duvanta\\Perfil Firefox\""},
      {101, "firefox.exe", "firefox.exe -contentproc -parentPid 100 C:\\Users\\Jo\\AppData\\Roaming\\DUVANTA\\perfil Firefox\\x"},
      {102, "chrome.exe", "chrome.exe --Type=renderer --user-data-dir=\"C:\\d\\Duvanta\\Perfil Google Chrome\""},
      {103, "firefox.exe", "firefox.exe -profile C:\\otro\\Perfil Firefox"},            // other profile
      {104, "PowerShell.exe", "powershell.exe -Command x \\Duvanta\\Perfil Firefox"},  // the scan itself
      {105, "duvanta.exe", "duvanta.exe \\Duvanta\\Perfil X"},                         // this process
      {106, "firefox.exe", "firefox.exe \\Duvanta\\PerfilFirefox"},                    // no space after the marker
      {107, "msedge.exe", ""},                                                          // unreadable
  };
  EXPECT_EQ(elegir_procesos_del_perfil(lista, 105),
            (std::vector<ProcesoPerfil>{{100, false}, {101, true}, {102, true}}));
}

// With the native calls in place, the status poll's scan and the discovery start no child
// process; closing still asks taskkill.
TEST(ProcesosNativos, SistemaWindowsLosUsaEnLugarDeGuionYRegExe) {
  prueba::EjecutorGrabador ejecutor;
  prueba::RelojFalso reloj;
  int escaneos = 0;
  std::vector<std::string> consultas;
  SistemaWindows sistema(
      ejecutor, reloj, [](const char*) { return std::nullopt; },
      [] { return std::filesystem::path("C:\\d.exe"); }, lanzar_proceso_visible,
      NativosWindows{
          .procesos_del_perfil =
              [&] {
                return ++escaneos == 1 ? std::vector<ProcesoPerfil>{{7, false}, {8, true}}
                                       : std::vector<ProcesoPerfil>{};
              },
          .app_paths =
              [&](std::string_view colmena, std::string_view exe) {
                consultas.push_back(std::string(colmena) + " " + std::string(exe));
                return std::nullopt;
              },
      });
  EXPECT_EQ(sistema.procesos_del_perfil(), (std::vector<ProcesoPerfil>{{7, false}, {8, true}}));
  EXPECT_TRUE(sistema.buscar_navegadores().empty());
  EXPECT_TRUE(ejecutor.llamadas.empty());
  ASSERT_FALSE(consultas.empty());
  EXPECT_EQ(consultas[0], "HKLM firefox.exe");

  escaneos = 0;
  sistema.cerrar_navegador();
  ASSERT_EQ(ejecutor.llamadas.size(), 1u);
  EXPECT_EQ(ejecutor.llamadas[0].programa, "taskkill.exe");
  EXPECT_EQ(ejecutor.llamadas[0].argumentos, (std::vector<std::string>{"/PID", "7"}));
}

}  // namespace
}  // namespace duvanta
