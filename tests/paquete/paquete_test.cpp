// The program as the Debian package installed it (the package stage of the test command
// installs it first): its worker needs no consent of the program's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "lib/trabajador/lanzador.hpp"
#include "lib/trabajador/peticion.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/omitir.hpp"
#include "fakes/reloj_falso.hpp"
#include "lib/ejecutor.hpp"
#include "plataforma/sistema_linux.hpp"
#include "tarjetas/polkit_linux.hpp"

namespace duvanta {
namespace {

const RutasElevacion RUTAS;
const std::filesystem::path PROGRAMA = "/usr/bin/duvanta";
constexpr uid_t NOBODY = 65534;

bool instalado() { return std::filesystem::exists(PROGRAMA) && std::filesystem::exists(RUTAS.copia_paquete()); }

// For a user who never consented (nobody): ready, with the package's worker, and no record
// of users beside it.
TEST(Paquete, ElProgramaInstaladoNoPidePermiso) {
  if (!instalado()) OMITIR("the package is not installed");
  prueba::RelojFalso reloj;
  SistemaLinux sistema(ejecutor_real(), reloj, leer_entorno_real, lanzar_proceso_visible,
                       {.programa = PROGRAMA, .usuario = NOBODY, .como_root = false});
  EXPECT_TRUE(sistema.tareas_listas());
  EXPECT_EQ(orden_tarea(RUTAS, PROGRAMA, false, Modo::ajustar),
            (std::vector<std::string>{"pkexec", RUTAS.copia_paquete().string(), "--ajustar"}));
  EXPECT_FALSE(std::filesystem::exists(RUTAS.carpeta_copia_paquete / "usuarios"));
  // Another program (a portable build) is not the package's worker.
  EXPECT_FALSE(paquete_listo(RUTAS, std::filesystem::path(DUVANTA_EXE)));
}

// The package's worker, started as pkexec starts it for a user who never consented, goes
// on; the same program anywhere else refuses that user. Each runs in a network namespace of
// its own with nothing but loopback, and nobody has adapters chosen.
TEST(Paquete, ElTrabajadorDelPaqueteSirveAQuienDejePasarPolkit) {
  if (!instalado()) OMITIR("the package is not installed");
  if (geteuid() != 0) OMITIR("needs root: the worker runs as root");
  prueba::CarpetaTemporal tmp;
  chmod(tmp.ruta.c_str(), 0755);
  const auto otra = tmp.ruta / "duvanta";
  std::filesystem::copy_file(RUTAS.copia_paquete(), otra);
  chmod(otra.c_str(), 0755);
  // The request on standard input, as the program sends it.
  auto correr = [](const std::filesystem::path& trabajador) {
    return lanzar_hijo({.orden = {"unshare", "-n", "env", "-i", "PKEXEC_UID=65534", trabajador.string(), "--ajustar"},
                        .entrada = codificar_peticion_trabajador({Modo::ajustar, {}}) + "\n"});
  };
  auto del_paquete = correr(RUTAS.copia_paquete());
  ASSERT_TRUE(del_paquete) << del_paquete.error();
  EXPECT_EQ(std::tie(del_paquete->codigo, del_paquete->errores), std::tuple(0u, ""));
  EXPECT_TRUE(del_paquete->salida.ends_with("{\"ajustadas\":[]}\n")) << del_paquete->salida;
  auto fuera = correr(otra);
  ASSERT_TRUE(fuera) << fuera.error();
  const std::string rechazo =
      "El usuario «nobody» no dio su permiso para cambiar las tarjetas de red en este equipo.";
  EXPECT_EQ(std::tie(fuera->codigo, fuera->errores), std::tuple(1u, rechazo + "\n"));
  EXPECT_EQ(decodificar_respuesta_trabajador(fuera->salida), std::optional(Resultado<RespuestaTrabajador>(fallo(rechazo))));
}

}  // namespace
}  // namespace duvanta
