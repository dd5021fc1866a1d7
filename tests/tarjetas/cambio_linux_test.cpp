// The elevated change on Linux against stand-in nmcli and ip programs found through PATH:
// what reaches them, argument by argument.
#include "tarjetas/cambio_linux.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "lib/ejecutor.hpp"

namespace duvanta {
namespace {

using Ordenes = std::vector<std::vector<std::string>>;

// Records each run as one line: the program's name, then each argument after a 0x1f byte.
// nmcli manages every device except those whose name starts with "Suelta"; a managed device's
// connection is "c-" followed by its name.
constexpr const char* STAND_IN = R"SH(#!/bin/sh
{ printf '%s' "$(basename "$0")"; for a in "$@"; do printf '\037%s' "$a"; done; printf '\n'; } >>"$(dirname "$0")/registro"
if [ "$(basename "$0")" = nmcli ] && [ "$1" = -g ]; then
  case "$5" in
    Suelta*) [ "$2" = GENERAL.STATE ] && echo "10 (unmanaged)" ;;
    *) if [ "$2" = GENERAL.STATE ]; then echo "100 (connected)"; else echo "c-$5"; fi ;;
  esac
fi
exit 0
)SH";

struct Herramientas {
  prueba::CarpetaTemporal tmp;
  std::string path_antes = std::getenv("PATH") ? std::getenv("PATH") : "";

  Herramientas() {
    const auto guion = tmp.ruta / "nmcli";
    std::ofstream(guion) << STAND_IN;
    chmod(guion.c_str(), 0755);
    std::filesystem::create_symlink(guion, tmp.ruta / "ip");
    setenv("PATH", (tmp.ruta.string() + ":" + path_antes).c_str(), 1);
  }
  ~Herramientas() { setenv("PATH", path_antes.c_str(), 1); }

  Ordenes ordenes() {
    Ordenes todas;
    std::ifstream f(tmp.ruta / "registro");
    for (std::string linea; std::getline(f, linea);) {
      std::vector<std::string> partes;
      size_t pos = 0;
      while (true) {
        size_t fin = linea.find('\x1f', pos);
        partes.push_back(linea.substr(pos, fin - pos));
        if (fin == std::string::npos) break;
        pos = fin + 1;
      }
      todas.push_back(partes);
    }
    std::filesystem::remove(tmp.ruta / "registro");
    return todas;
  }
};

const std::string CASA = "Wi-Fi de \"Ana\" y 'Luis'";

std::vector<std::string> estado(const std::string& n) { return {"nmcli", "-g", "GENERAL.STATE", "device", "show", n}; }
Ordenes metrica(const std::string& n, const std::string& m) {
  return {{"nmcli", "-g", "GENERAL.CON-UUID", "device", "show", n},
          {"nmcli", "connection", "modify", "c-" + n, "ipv4.route-metric", m},
          {"nmcli", "device", "reapply", n}};
}
Ordenes operator+(Ordenes a, const Ordenes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CambioLinux, NetworkManagerRecibeCadaNombreComoUnArgumento) {
  struct Caso {
    Modo modo;
    Config config;
    Ordenes esperadas;
  };
  const Caso casos[] = {
      {Modo::ajustar, {CASA, "Ethernet", {"Viejo", "Ethernet"}, ""},
       Ordenes{estado("Viejo")} + metrica("Viejo", "-1") + Ordenes{estado("Ethernet")} +
           metrica("Ethernet", "5") + Ordenes{estado(CASA)} + metrica(CASA, "9000")},
      {Modo::encender, {CASA, "", {}, ""},
       Ordenes{estado(CASA)} + metrica(CASA, "9000") +
           Ordenes{{"nmcli", "--wait", "15", "device", "connect", CASA}}},
      {Modo::apagar, {CASA, "Ethernet", {"Ethernet", CASA}, ""},
       {estado(CASA), {"nmcli", "device", "disconnect", CASA}}},
      // Not managed by NetworkManager: the kernel's own tools.
      {Modo::apagar, {"Suelta 1", "Ethernet", {}, ""},
       {estado("Suelta 1"), {"ip", "link", "set", "dev", "Suelta 1", "down"}}},
      {Modo::encender, {"Suelta 1", "", {}, ""},
       {estado("Suelta 1"), {"ip", "link", "set", "dev", "Suelta 1", "up"}}},
      // One adapter in both roles is never switched.
      {Modo::apagar, {"Ethernet", "Ethernet", {}, ""}, {}},
  };
  for (const auto& c : casos) {
    Herramientas h;
    prueba::RelojFalso reloj;
    ejecutar_cambio_linux(ejecutor_real(), reloj, c.modo, c.config);
    EXPECT_EQ(h.ordenes(), c.esperadas) << nombre_modo(c.modo) << " " << c.config.tarjeta;
    // "encender" waits its 60 × 250 ms for a default route that never shows up here.
    EXPECT_EQ(reloj.transcurrido().count(), c.modo == Modo::encender ? 15000 : 0);
  }
}

}  // namespace
}  // namespace duvanta
