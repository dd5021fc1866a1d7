/*
 * Checks what the commands share, whichever one is called: lookup by name in the table, the thread
 * each is assigned to, the argument checks made before a handler runs, and the turning of
 * exceptions into error texts. It ends with elegir_navegador, followed from dispatch to the
 * settings file, with and without a session running.
 */
#include "aplicacion/comandos.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "fakes/banco.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/shell_grabador.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "proxy/proxy_local.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;

struct Comandos : ::testing::Test, prueba::Banco<> {};

// The count catches a command added to the table without a row here, the lookup catches one
// renamed or removed, and the last check one moved to another thread. A new command needs its row
// with its thread.
TEST_F(Comandos, LaTablaTieneLosDiecinueve) {
  const std::pair<std::string, Hilo> esperados[] = {
      {"listar_tarjetas", Hilo::tarea},   {"elegir_tarjeta", Hilo::principal},
      {"elegir_navegador", Hilo::principal}, {"aplicar", Hilo::tarea},
      {"preparar", Hilo::tarea},          {"iniciar", Hilo::tarea},
      {"parar", Hilo::tarea},             {"reabrir_firefox", Hilo::principal},
      {"estado", Hilo::principal},        {"ip_publica", Hilo::tarea},
      {"probar_conexion", Hilo::tarea},   {"iconos_navegadores", Hilo::tarea},
      {"mostrar_ventana", Hilo::principal}, {"bandeja_estado", Hilo::principal},
      {"buscar_actualizacion", Hilo::tarea}, {"aplicar_actualizacion", Hilo::tarea},
      {"fijar_tema", Hilo::principal},    {"cancelar_inicio", Hilo::principal},
      {"historial", Hilo::tarea},
  };
  EXPECT_EQ(tabla_comandos().size(), std::size(esperados));
  for (const auto& [nombre, hilo] : esperados) {
    auto c = buscar_comando(nombre);
    ASSERT_TRUE(c.has_value()) << nombre;
    EXPECT_EQ((*c)->hilo, hilo) << nombre;
  }
}

// The messages are compared in full, so a change of wording has to be made here too. For
// "bandeja_estado", `navegador` may be null but may not be left out: 1 is refused as neither text
// nor null, and a missing key has an error of its own. Names are case-sensitive, so "Estado" is
// unknown although "estado" exists.
TEST_F(Comandos, ArgumentosRevisadosAntesDeCorrer) {
  struct Caso {
    std::string comando;
    json args;
    std::string error;
  };
  const Caso casos[] = {
      {"iniciar", json::object(), "Falta el argumento «abrir» del comando «iniciar»."},
      {"iniciar", {{"abrir", "si"}}, "El argumento «abrir» del comando «iniciar» debe ser verdadero o falso."},
      {"elegir_navegador", {{"id", 3}}, "El argumento «id» del comando «elegir_navegador» debe ser un texto."},
      {"elegir_navegador", nullptr, "Los argumentos del comando «elegir_navegador» deben ser un objeto JSON."},
      {"bandeja_estado", {{"activo", true}, {"texto", "x"}, {"navegador", 1}},
       "El argumento «navegador» del comando «bandeja_estado» debe ser un texto o null."},
      {"bandeja_estado", {{"activo", true}, {"texto", "x"}},
       "Falta el argumento «navegador» del comando «bandeja_estado»."},
      {"aplicar_actualizacion", {{"version", "1.8.0"}},
       "El argumento «version» del comando «aplicar_actualizacion» debe ser un objeto."},
      {"Estado", json::object(), "Comando desconocido: «Estado»."},
      {"", json::object(), "Comando desconocido: «»."},
  };
  for (const auto& c : casos) {
    auto r = despachar(c.comando, ctx, c.args);
    ASSERT_FALSE(r.has_value()) << c.comando;
    EXPECT_EQ(r.error(), c.error);
  }
  // Nothing ran: no settings written, the system never asked.
  EXPECT_FALSE(std::filesystem::exists(sistema.carpeta));
  EXPECT_TRUE(sistema.registro().empty());
}

// The command is built by hand and given to ejecutar_comando directly, since it is not in the
// table that despachar searches. The exception must come back as an error that carries the
// command's name and the what() text.
TEST_F(Comandos, UnManejadorQueLanzaDaUnTexto) {
  Comando roto{"roto", {}, Hilo::tarea, [](Contexto&, const json&) -> Resultado<json> {
                 throw std::runtime_error("sin memoria");
               }};
  auto r = ejecutar_comando(roto, ctx, json::object());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "La tarea «roto» terminó de forma inesperada: sin memoria");
}

TEST_F(Comandos, ElegirNavegador) {
  guardar(Config{"Wi-Fi", "Ethernet", {"Ethernet"}, "firefox"});
  // An id that is not installed is saved as it is.
  EXPECT_EQ(despachar("elegir_navegador", ctx, {{"id", "no-instalado"}}), json(nullptr));
  // The other three fields must come through the save untouched.
  EXPECT_EQ(cargar_config(sistema.carpeta), (Config{"Wi-Fi", "Ethernet", {"Ethernet"}, "no-instalado"}));

  // While a session runs the choice is refused and the file keeps the previous browser.
  ASSERT_TRUE(estado.usar([](Estado& e) { e.proxy = std::make_shared<ProxyLocal>(); }));
  // A ProxyLocal placed in the shared state is enough for the refusal; "iniciar" has not run here.
  auto r = despachar("elegir_navegador", ctx, {{"id", "chromium"}});
  EXPECT_EQ(r.error(), "Presiona Parar antes de cambiar de navegador.");
  // Still the id saved by the first call: the refusal leaves no trace of "chromium" in the file.
  EXPECT_EQ(cargar_config(sistema.carpeta).navegador, "no-instalado");
}

}  // namespace
}  // namespace duvanta
