// A desktop notification from the program's GApplication, seen by a stand-in of the desktop's
// notification service on a session bus of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "actualizacion/par_de_claves.hpp"
#include "actualizacion/sistema_actualizacion.hpp"
#include "actualizacion/sitio_https.hpp"
#include "aplicacion/comandos_actualizacion.hpp"
#include "bandeja/bucle_gtk.hpp"
#include "bandeja/instancia_gtk.hpp"
#include "fakes/bus_privado.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/omitir.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/variable_entorno.hpp"
#include "lib/ejecutor.hpp"
#include "lib/version.hpp"
#include "proxy/red_prueba.hpp"

namespace duvanta {
namespace {

namespace fs = std::filesystem;
using Vista = std::pair<std::string, std::string>;  // summary, body

// The desktop's notification service on a bus of the test's own, and the program's
// instance on it.
struct Escritorio {
  prueba::BusPrivado bus;
  prueba::VariableEntorno sesion{"DBUS_SESSION_BUS_ADDRESS", bus.direccion};
  std::mutex m;
  std::vector<Vista> vistas;
  prueba::ServicioBus servidor{
      bus.direccion, "org.freedesktop.Notifications", {},
      {{{"/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify"}, [this](DBusMessage* pedido) {
          // (susssasa{sv}i): app name, replaces id, icon, summary, body, ...
          const char *nombre = nullptr, *icono = nullptr, *titulo = nullptr, *texto = nullptr;
          dbus_uint32_t reemplaza = 0;
          if (dbus_message_get_args(pedido, nullptr, DBUS_TYPE_STRING, &nombre, DBUS_TYPE_UINT32, &reemplaza,
                                    DBUS_TYPE_STRING, &icono, DBUS_TYPE_STRING, &titulo, DBUS_TYPE_STRING, &texto,
                                    DBUS_TYPE_INVALID)) {
            std::lock_guard l(m);
            vistas.emplace_back(titulo, texto);
          }
          DBusMessage* r = dbus_message_new_method_return(pedido);
          dbus_uint32_t id = 1;
          dbus_message_append_args(r, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
          return r;
        }}}};
  Instancia instancia;

  std::vector<Vista> vistas_ahora() {
    std::lock_guard l(m);
    return vistas;
  }
  // Runs this thread's main context (where the calls go out from) until `n` are seen.
  std::vector<Vista> esperar(size_t n) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A tick keeps the blocking wait short.
    const guint tic = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (vistas_ahora().size() < n && std::chrono::steady_clock::now() < fin) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tic);
    return vistas_ahora();
  }
};

TEST(Notificacion, LlegaAlServicioDeNotificacionesDelEscritorio) {
  if (!prueba::BusPrivado::disponible()) GTEST_SKIP() << "no dbus-daemon";
  Escritorio escritorio;
  ASSERT_FALSE(escritorio.instancia.entregar()) << "the first copy registers";
  escritorio.instancia.notificar("duvanta", "Sin conexión por «wlan0»", "El navegador no navega hasta que vuelva.");
  const auto vistas = escritorio.esperar(1);
  ASSERT_EQ(vistas.size(), 1u) << "calls seen: " << escritorio.servidor.llamadas().size();
  EXPECT_EQ(vistas[0], (Vista{"Sin conexión por «wlan0»", "El navegador no navega hasta que vuelva."}));
}

// The window's shell as far as notifications go: carried out on the main loop.
class ShellDelEscritorio final : public Shell {
 public:
  explicit ShellDelEscritorio(Instancia& instancia) : instancia_(instancia) {}
  void emitir(const std::string&, const nlohmann::ordered_json&) override {}
  void mostrar_ventana() override {}
  void fijar_bandeja(EstadoBandeja, const std::string&) override {}
  void fijar_menu(const std::string&, const std::string&, bool) override {}
  void fijar_tema(Tema) override {}
  void notificar(const std::string& titulo, const std::string& texto) override {
    encolar_principal([this, titulo, texto] { instancia_.notificar("duvanta", titulo, texto); });
  }

 private:
  Instancia& instancia_;
};

// The search the window's Buscar runs, against the test's HTTPS site with a release signed
// by the test's key: a newer version reaches the desktop, the running one does not.
TEST(Notificacion, ActualizacionLista) {
  NECESITA_ROOT();
  if (!prueba::BusPrivado::disponible()) GTEST_SKIP() << "no dbus-daemon";
  for (const char* p : {"openssl", "python3"})
    if (std::system(("command -v " + std::string(p) + " >/dev/null 2>&1").c_str()) != 0)
      OMITIR(std::string("needs ") + p + " (scripts/dependencias.sh installs it)");
  prueba::CarpetaTemporal raiz;
  const fs::path pki = raiz.ruta / "pki", sitio = raiz.ruta / "sitio", temporal = raiz.ruta / "tmp";
  const fs::path carpeta = sitio / "repo/linux/duvanta";
  prueba::hacer_certificados(pki);
  fs::create_directories(carpeta);
  fs::create_directories(temporal);
  const std::string etiqueta = "duvanta-prueba", camino = "https://ormelia.lab/repo/linux/duvanta/";
  prueba::ParDeClaves claves;
  auto publicar = [&](const std::string& version) {
    const std::string programa = "programa " + version, paquete = "paquete " + version;
    const Version v{version,
                    "2027-01-03",
                    {},
                    {camino + "duvanta-portable", "", claves.firmar_clase(etiqueta, "linux-portable", version, programa)},
                    {camino + "duvanta.deb", "", claves.firmar_clase(etiqueta, "linux-instalador", version, paquete)}};
    std::ofstream(carpeta / "version.json") << version_a_json(v).dump();
  };
  prueba::RelojFalso reloj;
  EntornoActualizacion entorno{
      .ajustes = {camino + "version.json", "ormelia.lab", "https://ormelia.lab/", etiqueta, claves.publica, "linux"},
      .ejecutor = ejecutor_real(),
      .reloj = reloj,
      .carpeta_temporal = temporal,
      .pid = 4242,
      .ruta_ejecutable = [] { return Resultado<fs::path>(fs::path("/nada")); },
      .avisar = [](const std::string&) {},
      .detener_sesion = [] { return Resultado<void>(); },
      .lanzar = [](const std::string&, const std::vector<std::string>&) { return Resultado<void>(); },
      .terminar = [](int) {},
      .descargar = descargar_https,
      .limite_manifiesto = std::chrono::seconds(10),
  };

  Escritorio escritorio;
  ASSERT_FALSE(escritorio.instancia.entregar()) << "the first copy registers";
  ShellDelEscritorio shell(escritorio.instancia);
  std::vector<Resultado<nlohmann::ordered_json>> halladas;
  prueba::en_sitio_propio(raiz.ruta / "vista", pki, [&] {
    prueba::ServidorHttps servidor("127.0.0.1", pki / "sitio.crt", pki / "sitio.key", sitio);
    ASSERT_TRUE(servidor.listo);
    for (const std::string version : {std::string(VERSION), std::string("99.0.0")}) {
      publicar(version);
      halladas.push_back(buscar_y_avisar(entorno, shell));
    }
  });
  ASSERT_EQ(halladas.size(), 2u);
  ASSERT_TRUE(halladas[0]) << halladas[0].error();
  EXPECT_EQ(*halladas[0], nullptr);
  ASSERT_TRUE(halladas[1]) << halladas[1].error();
  EXPECT_EQ((*halladas[1])["version"], "99.0.0");
  // Calls reach the service in the order they were made: had the running version been
  // told, it would be seen first.
  const auto vistas = escritorio.esperar(1);
  EXPECT_EQ(vistas, (std::vector<Vista>{{"Hay una versión nueva de Duvanta",
                                         "La versión 99.0.0 está lista: instálala con «Actualizar a 99.0.0» en la ventana."}}));
}

}  // namespace
}  // namespace duvanta
