// The change on Linux for adapters NetworkManager does not manage, against a stand-in ip
// program found through PATH: what reaches it, argument by argument.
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
constexpr const char* STAND_IN = R"SH(#!/bin/sh
{ printf '%s' "$(basename "$0")"; for a in "$@"; do printf '\037%s' "$a"; done; printf '\n'; } >>"$(dirname "$0")/registro"
[ -e "$(dirname "$0")/rechazar" ] && { echo 'RTNETLINK answers: Operation not permitted' >&2; exit 2; }
exit 0
)SH";

struct Herramientas {
  prueba::CarpetaTemporal tmp;
  std::string path_antes = std::getenv("PATH") ? std::getenv("PATH") : "";

  Herramientas() {
    const auto guion = tmp.ruta / "ip";
    std::ofstream(guion) << STAND_IN;
    chmod(guion.c_str(), 0755);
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

TEST(CambioLinux, SinNetworkManagerCadaNombreEsUnArgumento) {
  struct Caso {
    Modo modo;
    Config config;
    Ordenes esperadas;
  };
  const Caso casos[] = {
      {Modo::apagar, {CASA, "Ethernet", {"Ethernet", CASA}, ""}, {{"ip", "link", "set", "dev", CASA, "down"}}},
      {Modo::encender, {CASA, "", {}, ""}, {{"ip", "link", "set", "dev", CASA, "up"}}},
      // Links the kernel does not list have no route to change.
      {Modo::ajustar, {CASA, "Ethernet", {"Viejo", "Ethernet"}, ""}, {}},
      // One adapter in both roles is never switched.
      {Modo::apagar, {"Ethernet", "Ethernet", {}, ""}, {}},
  };
  for (const auto& c : casos) {
    Herramientas h;
    prueba::RelojFalso reloj;
    EXPECT_TRUE(ejecutar_cambio_linux(ejecutor_real(), reloj, c.modo, c.config, nullptr));
    EXPECT_EQ(h.ordenes(), c.esperadas) << nombre_modo(c.modo) << " " << c.config.tarjeta;
    // "encender" waits its 60 × 250 ms for a default route that never shows up here.
    EXPECT_EQ(reloj.transcurrido().count(), c.modo == Modo::encender ? 15000 : 0);
  }
}

// What the kernel refuses is the run's answer, in iproute2's words.
TEST(CambioLinux, LoQueElSistemaRechazaEsLaRespuesta) {
  const Resultado<void> rechazo =
      fallo("El sistema no aceptó el cambio de las tarjetas: RTNETLINK answers: Operation not permitted");
  for (Modo modo : {Modo::apagar, Modo::encender}) {
    Herramientas h;
    std::ofstream(h.tmp.ruta / "rechazar") << "";
    prueba::RelojFalso reloj;
    EXPECT_EQ(ejecutar_cambio_linux(ejecutor_real(), reloj, modo, {CASA, "", {}, ""}, nullptr), rechazo)
        << nombre_modo(modo);
    // Switching on stops at the refusal: nothing is waited for.
    EXPECT_EQ(reloj.transcurrido().count(), 0);
  }
}

}  // namespace
}  // namespace duvanta
