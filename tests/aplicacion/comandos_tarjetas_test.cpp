/*
 * Sends the adapter commands through despachar to a scripted system and checks the reply, the
 * saved settings and the record of calls the system received. Settings or scripted answers are put
 * in place first, then the command is dispatched. Listing joins inventory, browsers and settings,
 * and may save a pick of its own; choosing writes the settings without asking the system; applying
 * runs the elevated task, and what that run records must show in memory and in the file. The call
 * record grows over a whole test, so the contents expected of it depend on the order of the
 * dispatches.
 */
#include "aplicacion/comandos_tarjetas.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/banco.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/shell_grabador.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "aplicacion/comandos.hpp"
#include "lib/config.hpp"
#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;
using Registro = std::vector<std::string>;

// A system whose inventory takes a moment during which the user saves a choice.
struct SistemaLento : prueba::SistemaGuionizado {
  using SistemaGuionizado::SistemaGuionizado;
  // The base call comes first, so the hook's save lands after the inventory was taken and before
  // the command gets it back.
  std::vector<Tarjeta> leer_tarjetas() override {
    auto r = SistemaGuionizado::leer_tarjetas();
    if (durante_inventario) durante_inventario();
    return r;
  }
  // Empty unless a test sets it; the inventory is then returned with nothing happening in between.
  std::function<void()> durante_inventario;
};

struct ComandosTarjetas : ::testing::Test, prueba::Banco<SistemaLento> {};

const Navegador FIREFOX{"/usr/bin/firefox", "firefox", "Firefox", true};
const Navegador CHROMIUM{"/usr/bin/chromium", "chromium", "Chromium", false};

// Covers the whole reply, and that it is built from the settings as they are once the inventory is
// back.
TEST_F(ComandosTarjetas, ListarTarjetas) {
  const Tarjeta wifi{"Wi-Fi", "Intel", "", "", {}, 9999, false, EstadoTarjeta::apagada};
  const Tarjeta eth{"Ethernet",      "Realtek", "192.168.1.20", "192.168.1.1",
                    {"192.168.1.1"}, 25,        false,          EstadoTarjeta::arriba};
  struct Caso {
    std::string guardado;
    std::vector<Navegador> instalados;
    std::string navegador;
  };
  // A saved browser that is installed wins even when it is not the first one: "chromium" stays
  // with Firefox listed ahead of it. Otherwise the reply names an installed one, and with none
  // installed it is empty, even though "firefox" is saved.
  const Caso casos[] = {
      {"chromium", {FIREFOX, CHROMIUM}, "chromium"},
      {"opera", {FIREFOX, CHROMIUM}, "firefox"},  // saved browser no longer installed
      {"", {CHROMIUM}, "chromium"},
      {"firefox", {}, ""},
  };
  for (const auto& c : casos) {
    sistema.inventarios = {{wifi, eth}};
    sistema.navegadores = c.instalados;
    // Saved with no main adapter, so the "Ethernet" expected in the reply comes from the save made
    // by the hook; settings read before the inventory would still give "".
    guardar({"Wi-Fi", "", {}, c.guardado});
    // The settings are read after the inventory: a choice made meanwhile is reported.
    sistema.durante_inventario = [&] { guardar({"Wi-Fi", "Ethernet", {}, c.guardado}); };

    // This command takes no arguments, and null is accepted in place of an empty object.
    auto r = despachar("listar_tarjetas", ctx, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    json navegadores = json::array();
    for (const auto& n : c.instalados) navegadores.push_back({{"id", n.id}, {"nombre", n.nombre}});
    // Array order counts in the comparison: the inventory gives Wi-Fi first, the reply must list
    // Ethernet first. The states go out as the texts "Up" and "Disabled", and an adapter without
    // DNS servers gives an empty array, not null.
    EXPECT_EQ(*r, (json{{"tarjetas",
                         {{{"nombre", "Ethernet"},
                           {"descripcion", "Realtek"},
                           {"ip", "192.168.1.20"},
                           {"puerta", "192.168.1.1"},
                           {"dns", {"192.168.1.1"}},
                           {"metrica", 25},
                           {"principal", true},
                           {"estado", "Up"}},
                          {{"nombre", "Wi-Fi"},
                           {"descripcion", "Intel"},
                           {"ip", ""},
                           {"puerta", ""},
                           {"dns", json::array()},
                           {"metrica", 9999},
                           {"principal", false},
                           {"estado", "Disabled"}}}},
                        {"principal", "Ethernet"},
                        {"elegida", "Wi-Fi"},
                        {"navegadores", navegadores},
                        {"navegador", c.navegador},
                        {"aviso", ""},
                        {"permiso_negado", false}}))
        << c.guardado;
  }
  // The record holds the calls of all four rounds; its first two entries are enough to show that
  // the inventory comes before the browser search.
  const auto registro = sistema.registro();
  EXPECT_EQ(Registro(registro.begin(), registro.begin() + 2),
            (Registro{"inventario", "buscar_navegadores"}));
}

// The browser's adapter the program picks by itself, and saves: only with the main adapter
// listed, and only when no other listed adapter is chosen already.
TEST_F(ComandosTarjetas, ListarEligeLaTarjetaDelNavegador) {
  const Tarjeta eth{"Ethernet", "", "192.168.1.20", "192.168.1.1", {}, 25, true, EstadoTarjeta::arriba};
  const Tarjeta wifi{"Wi-Fi", "", "", "", {}, 9999, false, EstadoTarjeta::apagada};
  const Tarjeta usb{"USB", "", "", "", {}, 9999, false, EstadoTarjeta::apagada};
  struct Caso {
    Config antes;
    std::vector<Tarjeta> inventario;
    std::string elegida;
  };
  // With Wi-Fi and USB equally off and both at 9999, the pick is Wi-Fi, the one listed first. A
  // saved adapter that is also the main one does not count as chosen, so Ethernet/Ethernet gives
  // Wi-Fi, while a saved USB stays although Wi-Fi is listed before it. In the last case the main
  // adapter is the only one listed, which leaves nothing to pick.
  const Caso casos[] = {
      {{"", "Ethernet", {}, ""}, {eth, wifi, usb}, "Wi-Fi"},
      {{"Ethernet", "Ethernet", {}, ""}, {eth, wifi}, "Wi-Fi"},
      {{"Perdida", "Ethernet", {}, ""}, {eth, usb}, "USB"},  // the saved one is not listed
      {{"USB", "Ethernet", {}, ""}, {eth, wifi, usb}, "USB"},
      {{"", "", {}, ""}, {eth, wifi}, ""},  // no main adapter: nothing guessed
      {{"", "Perdida", {}, ""}, {eth, wifi}, ""},
      {{"", "Ethernet", {}, ""}, {eth}, ""},
  };
  for (const auto& c : casos) {
    guardar(c.antes);
    sistema.inventarios = {c.inventario};
    auto r = despachar("listar_tarjetas", ctx, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ((*r)["elegida"], c.elegida) << c.antes.tarjeta << " / " << c.antes.principal;
    // The pick must be saved, not just reported: the case that starts from "Perdida" ends with
    // "USB" in the settings. With nothing picked, the saved value stays as it was.
    EXPECT_EQ(leer().tarjeta, c.elegida.empty() ? c.antes.tarjeta : c.elegida);
  }
}

// The two roles must not end on the same adapter, and the main one has priority. Making Wi-Fi the
// main adapter while the browser has it turns Wi-Fi/Ethernet into ""/Wi-Fi; asking for the main
// adapter as the browser's is accepted but changes nothing. Whole records are compared, so
// `ajustadas` and the browser must survive the change.
TEST_F(ComandosTarjetas, ElegirTarjeta) {
  struct Caso {
    std::string nombre;
    Config antes;
    std::string cual, tarjeta;
    Config despues;
  };
  const Caso casos[] = {
      {"principal nueva",
       {"Wi-Fi", "", {"X"}, "firefox"},
       "principal",
       "Ethernet",
       {"Wi-Fi", "Ethernet", {"X"}, "firefox"}},
      {"principal = la del navegador la libera",
       {"Wi-Fi", "Ethernet", {"X"}, ""},
       "principal",
       "Wi-Fi",
       {"", "Wi-Fi", {"X"}, ""}},
      {"navegador nueva",
       {"", "Ethernet", {}, ""},
       "firefox",
       "Wi-Fi",
       {"Wi-Fi", "Ethernet", {}, ""}},
      {"navegador = la principal no cambia nada",
       {"Wi-Fi", "Ethernet", {}, ""},
       "firefox",
       "Ethernet",
       {"Wi-Fi", "Ethernet", {}, ""}},
      {"cualquier otro cual es el navegador",
       {"", "", {}, ""},
       "otra",
       "Wi-Fi 2",
       {"Wi-Fi 2", "", {}, ""}},
  };
  for (const auto& c : casos) {
    guardar(c.antes);
    auto r = despachar("elegir_tarjeta", ctx, {{"cual", c.cual}, {"nombre", c.tarjeta}});
    ASSERT_TRUE(r.has_value()) << c.nombre;
    EXPECT_EQ(*r, nullptr);
    EXPECT_EQ(leer(), c.despues) << c.nombre;
  }
  EXPECT_TRUE(sistema.registro().empty());  // no inventory, no system change
}

// The choice asks for the main adapter as the browser's, so no field changes, yet the file is
// written again: it must match the encoder's text exactly, which drops the unknown key "vieja".
TEST_F(ComandosTarjetas, ElegirTarjetaGuardaAunqueNadaCambie) {
  std::filesystem::create_directories(sistema.carpeta);
  std::ofstream(sistema.carpeta / "config.json")
      << R"({"tarjeta":"Wi-Fi","principal":"Ethernet","vieja":1})";
  // Built after the file is written, so that it starts from that content; the local ctx hides the
  // fixture's and points the command at these settings.
  Ajustes cargados(sistema.carpeta);
  Contexto ctx{sistema, cargados, estado, shell, reloj};
  ASSERT_TRUE(despachar("elegir_tarjeta", ctx, {{"cual", "firefox"}, {"nombre", "Ethernet"}}));
  std::ifstream f(sistema.carpeta / "config.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}),
            codificar_config({"Wi-Fi", "Ethernet", {}, ""}));
}

TEST_F(ComandosTarjetas, AplicarYPreparar) {
  // With the tasks not ready the command answers "PREPARAR" and stops after that one question,
  // without starting the elevated task.
  sistema.listas = false;
  EXPECT_EQ(despachar("aplicar", ctx, nullptr), Resultado<json>(fallo("PREPARAR")));
  EXPECT_EQ(sistema.registro(), Registro{"tareas_listas"});

  sistema.listas = true;
  EXPECT_EQ(despachar("aplicar", ctx, nullptr), Resultado<json>(nullptr));
  // The first "tareas_listas" is left from the refused attempt above; the other two entries belong
  // to this one.
  EXPECT_EQ(sistema.registro(),
            (Registro{"tareas_listas", "tareas_listas", "tarea_elevada_y_esperar ajustar"}));

  // The worker's outcome is the command's; memory and the file hold the `ajustadas` the run
  // recorded in the program's settings.
  struct Caso {
    Resultado<void> corrido;
    Resultado<json> respuesta;
  };
  const Caso casos[] = {
      {{}, nullptr},
      {fallo(std::string(TEXTO_SIN_PERMISO)), fallo(std::string(TEXTO_SIN_PERMISO))},
      {fallo(std::string(TEXTO_AJUSTES_ILEGIBLES)), fallo(std::string(TEXTO_AJUSTES_ILEGIBLES))},
  };
  int vuelta = 0;
  for (const auto& c : casos) {
    guardar({"Wi-Fi", "Ethernet", {}, ""});
    // The counter makes each round's list different ("Wi-Fi 1", "Wi-Fi 2", "Wi-Fi 3"), so a list
    // left over from the round before cannot pass.
    const std::vector<std::string> escritas = {"Ethernet", "Wi-Fi " + std::to_string(++vuelta)};
    // Plays the worker's part while the command waits. The list must be kept in the two failing
    // rounds too, since a run may record adapters and still end in an error.
    sistema.al_esperar = [&](Modo) { ajustes.anotar_ajustadas(escritas); };
    sistema.resultado_esperar = c.corrido;
    EXPECT_EQ(despachar("aplicar", ctx, nullptr), c.respuesta);
    EXPECT_EQ(ajustes.leer().ajustadas, escritas);
    EXPECT_EQ(cargar_config(sistema.carpeta).ajustadas, escritas);
  }

  // No failure is scripted yet, so this succeeds; the next call must pass the system's error text
  // on unchanged.
  EXPECT_EQ(despachar("preparar", ctx, nullptr), Resultado<json>(nullptr));
  sistema.resultado_preparar = fallo("Acceso denegado.");
  EXPECT_EQ(despachar("preparar", ctx, nullptr), Resultado<json>(fallo("Acceso denegado.")));
}

}  // namespace
}  // namespace duvanta
