#include "navegadores/procesos_nativos.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace duvanta
