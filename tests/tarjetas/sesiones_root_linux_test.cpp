// Root's record of the users' sessions: a worker acting for one user never takes an adapter
// that a live session of another user holds.
#include "tarjetas/sesiones_root_linux.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/omitir.hpp"

namespace duvanta {
namespace {

TEST(SesionesDeRoot, OtroUsuarioNoTomaUnaTarjetaDeUnaSesionViva) {
  if (geteuid() != 0) OMITIR("root's records are root's files");
  constexpr uid_t YO = 4242, OTRO = 4343;
  const IdentidadProceso vivo = identidad_propia();
  IdentidadProceso muerto = vivo, reusado = vivo;
  muerto.pid = 0x7ffffff0;
  reusado.inicio += 1;
  const Config config{.tarjeta = "wlan0", .principal = "eth0", .ajustadas = {"usb0"}};
  struct Caso {
    const char* nombre;
    std::string tarjeta;  // the adapter a record names; "" = no record
    SesionDeUsuario sesion;
    bool rechaza;
  };
  const Caso casos[] = {
      {"no record", "", {}, false},
      {"my own session", "wlan0", {YO, vivo}, false},
      {"another user's live session of the browser adapter", "wlan0", {OTRO, vivo}, true},
      {"another user's live session of the adapter I would make main", "eth0", {OTRO, vivo}, true},
      {"another user's live session of an adapter I would restore", "usb0", {OTRO, vivo}, true},
      {"another user's session whose program is gone", "wlan0", {OTRO, muerto}, false},
      {"its process id reused by another program", "wlan0", {OTRO, reusado}, false},
      {"another adapter", "wlan1", {OTRO, vivo}, false},
  };
  for (const auto& c : casos) {
    prueba::CarpetaTemporal tmp;
    if (!c.tarjeta.empty()) anotar_sesion_root(tmp.ruta, c.tarjeta, c.sesion);
    const auto r = revisar_sesiones_ajenas(tmp.ruta, config, YO);
    EXPECT_EQ(r, c.rechaza ? Resultado<void>(fallo(texto_tarjeta_ajena(c.tarjeta))) : Resultado<void>()) << c.nombre;
  }
  // A record anyone could have written is nobody's session.
  prueba::CarpetaTemporal tmp;
  anotar_sesion_root(tmp.ruta, "wlan0", {OTRO, vivo});
  ASSERT_EQ(chown((tmp.ruta / "wlan0").c_str(), OTRO, OTRO), 0);
  EXPECT_EQ(revisar_sesiones_ajenas(tmp.ruta, config, YO), Resultado<void>());
  // The same user's switch-off removes it.
  borrar_sesion_root(tmp.ruta, "wlan0");
  EXPECT_FALSE(std::filesystem::exists(tmp.ruta / "wlan0"));
}

}  // namespace
}  // namespace duvanta
