/*
 * Checks where the settings folder lands on Windows and on Linux for different sets of environment
 * variables. Each row turns its own map into a lookup function and passes it with a temporary
 * folder, so the results don't depend on the variables of whoever runs the tests.
 */
#include "lib/carpeta_ajustes.hpp"

#include <gtest/gtest.h>

#include <map>

namespace duvanta {
namespace {

// The lookup keeps its own copy of the map, so it outlives the argument. A missing name gives
// nullopt, which keeps "unset" apart from "set but empty".
LeerEntorno entorno(std::map<std::string, std::string> valores) {
  return [valores](const char* n) -> std::optional<std::string> {
    auto it = valores.find(n);
    if (it == valores.end()) return std::nullopt;
    return it->second;
  };
}

TEST(CarpetaAjustes, Windows) {
  const std::filesystem::path tmp = "C:\\Users\\ana\\AppData\\Local\\Temp";
  struct Caso {
    std::map<std::string, std::string> env;
    std::filesystem::path esperada;
  };
  const Caso casos[] = {
      {{{"APPDATA", "C:\\Users\\ana\\AppData\\Roaming"}},
       std::filesystem::path("C:\\Users\\ana\\AppData\\Roaming") / "Duvanta"},
      {{}, tmp / "Duvanta"},
      {{{"APPDATA", "C:\\Users\\\xff"}}, tmp / "Duvanta"},  // not valid text
  };
  for (const auto& [env, esperada] : casos)
    EXPECT_EQ(carpeta_ajustes_windows(entorno(env), tmp), esperada);
}

TEST(CarpetaAjustes, Linux) {
  struct Caso {
    std::map<std::string, std::string> env;
    std::filesystem::path esperada;
  };
  // An absolute XDG_CONFIG_HOME wins, then HOME plus .config, then the temporary folder. An empty
  // or relative XDG_CONFIG_HOME counts as unset.
  const Caso casos[] = {
      {{{"XDG_CONFIG_HOME", "/home/ana/.cfg"}, {"HOME", "/home/ana"}}, "/home/ana/.cfg/Duvanta"},
      {{{"HOME", "/home/ana"}}, "/home/ana/.config/Duvanta"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/ana"}}, "/home/ana/.config/Duvanta"},
      {{{"XDG_CONFIG_HOME", "relativa"}, {"HOME", "/home/ana"}}, "/home/ana/.config/Duvanta"},
      {{}, "/tmp/Duvanta"},
      {{{"HOME", "/home/\xff"}}, "/tmp/Duvanta"},
  };
  for (const auto& [env, esperada] : casos)
    EXPECT_EQ(carpeta_ajustes_linux(entorno(env), "/tmp"), esperada);
}

}  // namespace
}  // namespace duvanta
