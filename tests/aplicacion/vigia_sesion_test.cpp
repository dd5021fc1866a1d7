#include "aplicacion/vigia_sesion.hpp"

#include <gtest/gtest.h>

#include "fakes/esperar.hpp"
#include "fakes/shell_grabador.hpp"

namespace duvanta {
namespace {

TEST(VigiaSesion, CambiosDeSalida) {
  struct Paso {
    bool activo, salida;
    std::optional<std::string> titulo;
  };
  // One run of looks, in order: stopped, a start with its way out, lost, still lost, back,
  // stopped, a start without it.
  const Paso pasos[] = {
      {false, false, std::nullopt},
      {true, true, std::nullopt},
      {true, false, "Sin conexión por «wlan0»"},
      {true, false, std::nullopt},
      {true, true, "Volvió la conexión por «wlan0»"},
      {true, true, std::nullopt},
      {false, false, std::nullopt},
      {true, false, "Sin conexión por «wlan0»"},
  };
  std::optional<bool> vista;
  int i = 0;
  for (const auto& p : pasos) {
    auto aviso = cambio_de_salida(vista, p.activo, p.salida, "wlan0");
    EXPECT_EQ(aviso ? std::optional(aviso->titulo) : std::nullopt, p.titulo) << "paso " << i++;
  }
}

TEST(VigiaSesion, FinDeSesion) {
  struct Paso {
    bool activa, pedida, avisa;
  };
  // Running, stopped with Parar (nothing), running again, ended by itself (told), stays stopped.
  const Paso pasos[] = {{true, false, false}, {false, true, false}, {true, false, false}, {false, false, true}, {false, false, false}};
  bool estaba = false;
  int i = 0;
  for (const auto& p : pasos) EXPECT_EQ(fin_de_sesion(estaba, p.activa, p.pedida).has_value(), p.avisa) << "paso " << i++;
}

// The thread tells the desktop when the running session's route loses its address and gets
// it back, and stops when destroyed.
TEST(VigiaSesion, AvisaAlEscritorio) {
  EstadoCompartido estado;
  prueba::ShellGrabador shell;
  auto proxy = std::make_shared<ProxyLocal>();
  (void)proxy->ruta->usar([](RutaProxy& r) { r.ip = Ipv4{10, 2, 0, 2}; });
  ASSERT_TRUE(estado.usar([&](Estado& e) {
    e.proxy = proxy;
    e.tarjeta = "wlan0";
  }));
  const auto avisos = [&] {
    std::vector<std::string> r;
    for (const auto& l : shell.llamadas())
      if (l.starts_with("notificar ")) r.push_back(l);
    return r;
  };
  {
    VigiaSesion vigia(estado, shell, std::chrono::milliseconds(10));
    (void)proxy->ruta->usar([](RutaProxy& r) { r.ip.reset(); });
    ASSERT_TRUE(prueba::esperar_hasta([&] { return avisos().size() == 1; }));
    (void)proxy->ruta->usar([](RutaProxy& r) { r.ip = Ipv4{10, 2, 0, 2}; });
    ASSERT_TRUE(prueba::esperar_hasta([&] { return avisos().size() == 2; }));
  }
  EXPECT_EQ(avisos(), (std::vector<std::string>{
                          "notificar Sin conexión por «wlan0»|El navegador no navega hasta que vuelva. Nada sale por la principal.",
                          "notificar Volvió la conexión por «wlan0»|El navegador navega de nuevo por ella.",
                      }));
  (void)estado.usar([](Estado& e) { e.proxy.reset(); });
}

}  // namespace
}  // namespace duvanta
