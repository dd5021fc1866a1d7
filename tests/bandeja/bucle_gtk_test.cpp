// A worker-thread command answered through the real GLib main loop, as the window does.
#include "bandeja/bucle_gtk.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "bandeja/comun/puente.hpp"
#include "fakes/banco.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;

TEST(BucleGtk, UnaTareaContestaEnElBuclePrincipal) {
  prueba::Banco<> b;
  GMainLoop* bucle = g_main_loop_new(nullptr, FALSE);
  fijar_hilo_principal();
  const auto principal = std::this_thread::get_id();
  std::thread::id hilo_de_la_tarea, hilo_de_la_respuesta;
  std::vector<Comando> tabla = {{"lenta", {}, Hilo::tarea, [&](Contexto&, const json&) -> Resultado<json> {
                                    hilo_de_la_tarea = std::this_thread::get_id();
                                    return json("hecho");
                                  }}};
  ColaTrabajos trabajos(1, std::chrono::seconds(30));
  Puente puente(b.ctx, trabajos, encolar_principal, [&](std::string_view nombre) -> Resultado<const Comando*> {
    if (nombre == "lenta") return &tabla[0];
    return buscar_comando(nombre);
  });

  std::vector<std::string> respuestas;
  auto responder = [&](const std::string& r) {
    hilo_de_la_respuesta = std::this_thread::get_id();
    respuestas.push_back(r);
    if (respuestas.size() == 2) g_main_loop_quit(bucle);
  };
  // Sent from inside the loop, as a page message arrives.
  encolar_principal([&] {
    puente.recibir(R"({"comando":"lenta","args":{}})", responder);
    puente.recibir(R"({"comando":"no_existe","args":{}})", responder);
  });
  const guint limite = g_timeout_add_seconds(30, [](gpointer l) {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, bucle);
  g_main_loop_run(bucle);
  g_source_remove(limite);
  g_main_loop_unref(bucle);

  ASSERT_EQ(respuestas.size(), 2u);
  // The unknown command answers at once; the task's answer comes later, through the loop.
  EXPECT_EQ(json::parse(respuestas[0]).contains("error"), true);
  EXPECT_EQ(json::parse(respuestas[1]), (json{{"ok", "hecho"}}));
  EXPECT_NE(hilo_de_la_tarea, principal);
  EXPECT_EQ(hilo_de_la_respuesta, principal);
}

}  // namespace
}  // namespace duvanta
