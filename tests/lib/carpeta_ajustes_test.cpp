/*
 * Checks how the program's folders are chosen and made private. The first test runs
 * carpeta_privada on real entries in a temporary folder and compares permission bits before and
 * after. The rest pass tables of invented environments through `entorno` to the functions that
 * work out the cache and settings paths, and compare only the returned paths.
 */
#include "lib/carpeta_ajustes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "fakes/carpeta_temporal.hpp"
#include "lib/carpeta_privada.hpp"

namespace duvanta {
namespace {

// The returned reader holds its own copy of the map, so it outlives the argument. A missing name
// gives nullopt but a name set to "" gives an empty string, so cases can tell unset from empty.
LeerEntorno entorno(std::map<std::string, std::string> valores) {
  return [valores](const char* n) -> std::optional<std::string> {
    auto it = valores.find(n);
    if (it == valores.end()) return std::nullopt;
    return it->second;
  };
}

// The settings folder and the profiles: made or tightened to the owner alone; a link or
// something else in its place is refused and left as it was.
TEST(CarpetaPrivada, SoloDelDueno) {
  prueba::CarpetaTemporal tmp;
  namespace fs = std::filesystem;
  // symlink_status looks at the link itself, not its target. perms::all is 0777, so a folder made
  // 02770 reads as 0770 here.
  const auto modo = [](const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; };
  struct Caso {
    std::string nombre;
    std::function<void(const fs::path&)> antes;
    bool vale;
  };
  const Caso casos[] = {
      {"nueva/con/padres", [](const fs::path&) {}, true},
      {"abierta", [](const fs::path& p) { fs::create_directory(p), fs::permissions(p, fs::perms(0755)); }, true},
      {"de grupo", [](const fs::path& p) { fs::create_directory(p), fs::permissions(p, fs::perms(02770)); }, true},
      {"ya privada", [](const fs::path& p) { fs::create_directory(p), fs::permissions(p, fs::perms(0700)); }, true},
      {"enlace", [&](const fs::path& p) { fs::create_directory_symlink(tmp.ruta / "otra", p); }, false},
      {"archivo", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
  };
  // Must exist before the loop, because the "enlace" case links to it. Its 0755 would turn into
  // 0700 if the link were followed, which the last check would notice.
  fs::create_directory(tmp.ruta / "otra");
  fs::permissions(tmp.ruta / "otra", fs::perms(0755));
  for (const auto& [nombre, antes, vale] : casos) {
    const auto carpeta = tmp.ruta / nombre;
    antes(carpeta);
    const auto previo = fs::exists(fs::symlink_status(carpeta)) ? modo(carpeta) : fs::perms::none;
    const auto r = carpeta_privada(carpeta);
    EXPECT_EQ(r.has_value(), vale) << nombre;
    if (vale) EXPECT_EQ(modo(carpeta), fs::perms::owner_all) << nombre;
    if (!vale) EXPECT_EQ(modo(carpeta), previo) << nombre;
  }
  EXPECT_EQ(modo(tmp.ruta / "otra"), fs::perms(0755));  // the link's target untouched
}

TEST(CarpetaAjustes, CacheLinux) {
  // A relative XDG_CACHE_HOME is passed over in favour of HOME plus .cache; with no absolute base
  // left, the result is an empty path.
  const std::pair<std::map<std::string, std::string>, std::filesystem::path> casos[] = {
      {{{"XDG_CACHE_HOME", "/home/ana/.cc"}, {"HOME", "/home/ana"}}, "/home/ana/.cc/Duvanta"},
      {{{"XDG_CACHE_HOME", "relativa"}, {"HOME", "/home/ana"}}, "/home/ana/.cache/Duvanta"},
      {{}, ""},
      {{{"HOME", "casa"}}, ""},
  };
  for (const auto& [env, esperada] : casos) EXPECT_EQ(carpeta_cache_linux(entorno(env)), esperada);
}

TEST(CarpetaAjustes, Windows) {
  const std::filesystem::path tmp = "C:\\Users\\ana\\AppData\\Local\\Temp";
  struct Caso {
    std::map<std::string, std::string> env;
    std::filesystem::path esperada;
  };
  // A missing APPDATA, or one that is not UTF-8 (the byte 0xff never is), falls back to the given
  // temporary folder. Expected paths are joined with `/` so that the separator is the one of the
  // platform running the test.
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
  const Caso casos[] = {
      {{{"XDG_CONFIG_HOME", "/home/ana/.cfg"}, {"HOME", "/home/ana"}}, "/home/ana/.cfg/Duvanta"},
      {{{"HOME", "/home/ana"}}, "/home/ana/.config/Duvanta"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/ana"}}, "/home/ana/.config/Duvanta"},
      {{{"XDG_CONFIG_HOME", "relativa"}, {"HOME", "/home/ana"}}, "/home/ana/.config/Duvanta"},
      // No shared fallback: none at all.
      {{}, ""},
      {{{"HOME", ""}}, ""},
      {{{"HOME", "casa"}, {"XDG_CONFIG_HOME", "relativa"}}, ""},
      {{{"HOME", "/home/\xff"}}, ""},
  };
  for (const auto& [env, esperada] : casos)
    EXPECT_EQ(carpeta_ajustes_linux(entorno(env)), esperada);
}

}  // namespace
}  // namespace duvanta
