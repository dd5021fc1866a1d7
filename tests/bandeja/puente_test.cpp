/*
 * Drives the bridge with raw JSON messages and compares the exact text of its answers. Commands
 * for the main thread, and messages that are refused, answer inside recibir; task commands run on
 * the pool and their answers wait in BucleFalso until the test calls correr. The Banco fixture
 * ties these together: it holds the queue, the pool, the extra commands of a test and the answers
 * collected so far. A test that needs its own command pushes it into tabla before sending the
 * first message.
 */
#include "bandeja/comun/puente.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "fakes/banco.hpp"
#include "fakes/shell_grabador.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/sistema_guionizado.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Stands in for the GTK main loop: jobs queue up until the test runs them on its own thread.
class BucleFalso {
 public:
  // Called from pool threads as well as the test's, hence the lock; the notification wakes a
  // correr that is already waiting.
  void encolar(std::function<void()> f) {
    std::lock_guard g(m_);
    cola_.push_back(std::move(f));
    cv_.notify_all();
  }
  // Runs queued jobs until `n` have run; false if they do not come in time.
  bool correr(size_t n) {
    // The 30 s limit applies to each job separately, so correr(3) may wait up to 90 s before it is
    // done.
    for (size_t hechos = 0; hechos < n; ++hechos) {
      std::unique_lock g(m_);
      if (!cv_.wait_for(g, 30s, [this] { return !cola_.empty(); })) return false;
      auto f = std::move(cola_.front());
      cola_.pop_front();
      // Released before the job runs: m_ is not recursive, so a job that queued another one would
      // otherwise deadlock in encolar.
      g.unlock();
      f();
    }
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
};

struct Banco : prueba::Banco<> {
  BucleFalso bucle;
  std::vector<Comando> tabla;
  std::vector<std::string> respuestas;
  // Taken when the fixture is built, so a Banco must be created on the thread that later calls
  // correr.
  std::thread::id hilo_principal = std::this_thread::get_id();
  bool respuesta_fuera_del_bucle = false;
  // Last: stopped before what its jobs use.
  ColaTrabajos trabajos{4, 30s};

  // Looks in the test's own commands first, then in the real table. The pointer it returns goes
  // into tabla, and a later push_back may move the elements, so the table must be complete before
  // messages are sent.
  Puente::Buscar buscar_en_tabla() {
    return [this](std::string_view nombre) -> Resultado<const Comando*> {
      for (const auto& c : tabla)
        if (c.nombre == nombre) return &c;
      return buscar_comando(nombre);
    };
  }
  Puente::Responder responder() {
    return [this](const std::string& r) {
      // The flag is only ever raised, so one answer on a wrong thread is remembered whatever
      // follows.
      if (std::this_thread::get_id() != hilo_principal) respuesta_fuera_del_bucle = true;
      respuestas.push_back(r);
    };
  }
};

std::string pedir(std::string comando, json args) {
  // For example, pedir("fijar_tema", {{"tema", "dark"}}) gives
  // {"comando":"fijar_tema","args":{"tema":"dark"}}.
  return json{{"comando", comando}, {"args", args}}.dump();
}

TEST(Puente, CadaMensajeTieneRespuesta) {
  struct Caso {
    std::string mensaje;
    std::string respuesta;
  };
  const Caso casos[] = {
      {pedir("no_existe", json::object()), R"({"error":"Comando desconocido: «no_existe»."})"},
      {pedir("elegir_navegador", json::object()),
       R"({"error":"Falta el argumento «id» del comando «elegir_navegador»."})"},
      {pedir("elegir_navegador", {{"id", 3}}),
       R"({"error":"El argumento «id» del comando «elegir_navegador» debe ser un texto."})"},
      {pedir("mostrar_ventana", json::object()), R"({"ok":null})"},
      {R"({"comando":"mostrar_ventana"})", R"({"ok":null})"},
      {"no es json", R"({"error":"Mensaje del puente no válido."})"},
      {R"(["mostrar_ventana"])", R"({"error":"Mensaje del puente no válido."})"},
      {R"({"comando":5})", R"({"error":"Mensaje del puente no válido."})"},
      {pedir("fijar_tema", {{"tema", "dark"}}), R"({"ok":null})"},
      {pedir("fijar_tema", {{"tema", "light"}}), R"({"ok":null})"},
      {pedir("fijar_tema", {{"tema", nullptr}}), R"({"ok":null})"},
      {pedir("fijar_tema", {{"tema", "azul"}}), R"({"error":"Tema desconocido: debe ser \"dark\", \"light\" o null."})"},
      {pedir("fijar_tema", json::object()), R"({"error":"Falta el argumento «tema» del comando «fijar_tema»."})"},
      // The old bare theme message is no longer a way around the command table.
      {R"({"tema":"dark"})", R"({"error":"Mensaje del puente no válido."})"},
  };
  Banco b;
  // No search function is passed here, so the names resolve against the bridge's default one and
  // not against tabla.
  Puente puente(b.ctx, b.trabajos, [&](auto f) { b.bucle.encolar(std::move(f)); });
  for (const auto& [mensaje, respuesta] : casos) {
    b.respuestas.clear();
    puente.recibir(mensaje, b.responder());
    // Nothing has run the loop at this point, so the answer must have come within recibir, and
    // exactly once.
    ASSERT_EQ(b.respuestas.size(), 1u) << mensaje;
    EXPECT_EQ(b.respuestas[0], respuesta) << mensaje;
  }
  // Five of the fourteen messages succeed, and each leaves one call; the unknown theme and the
  // missing argument must not reach the shell.
  EXPECT_EQ(b.shell.llamadas(),
            (std::vector<std::string>{"mostrar", "mostrar", "tema oscuro", "tema claro", "tema sistema"}));
}

TEST(Puente, ComandosPrincipalesEnOrdenYAlMomento) {
  Banco b;
  std::vector<std::string> vistos;
  b.tabla.push_back({"anota", {{"x", TipoArgumento::texto}}, Hilo::principal,
                     [&](Contexto&, const json& a) -> Resultado<json> {
                       vistos.push_back(a["x"]);
                       return a["x"];
                     }});
  Puente puente(b.ctx, b.trabajos, [&](auto f) { b.bucle.encolar(std::move(f)); }, b.buscar_en_tabla());
  for (std::string x : {"1", "2", "3"}) puente.recibir(pedir("anota", {{"x", x}}), b.responder());
  // There is no correr before this check: a main-thread command has finished by the time recibir
  // returns, which also keeps the order.
  EXPECT_EQ(vistos, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(b.respuestas, (std::vector<std::string>{R"({"ok":"1"})", R"({"ok":"2"})", R"({"ok":"3"})"}));
}

TEST(Puente, TareasALaVezYRespuestasEnElBucle) {
  Banco b;
  // Each "espera" only ends once both have started, so they must run at the same time.
  std::mutex m;
  std::condition_variable cv;
  int empezadas = 0;
  auto espera = [&](Contexto&, const json& a) -> Resultado<json> {
    std::unique_lock g(m);
    ++empezadas;
    cv.notify_all();
    // The wait releases m, letting the second task raise empezadas to 2 and wake the first. Were
    // tasks run one after another, the first would time out and answer with the error "sola".
    if (!cv.wait_for(g, 30s, [&] { return empezadas >= 2; })) return fallo("sola");
    return a["n"];
  };
  b.tabla.push_back({"espera", {{"n", TipoArgumento::texto}}, Hilo::tarea, espera});
  b.tabla.push_back({"revienta", {}, Hilo::tarea, [](Contexto&, const json&) -> Resultado<json> {
                       // The exception must not escape the worker; its text ends up in the error
                       // answer checked below.
                       throw std::runtime_error("sin memoria");
                     }});
  Puente puente(b.ctx, b.trabajos, [&](auto f) { b.bucle.encolar(std::move(f)); }, b.buscar_en_tabla());

  puente.recibir(pedir("espera", {{"n", "a"}}), b.responder());
  puente.recibir(pedir("espera", {{"n", "b"}}), b.responder());
  puente.recibir(pedir("revienta", json::object()), b.responder());
  EXPECT_TRUE(b.respuestas.empty());  // nothing answers outside the main loop

  // One job for each of the three messages, the failed task included.
  ASSERT_TRUE(b.bucle.correr(3));
  EXPECT_FALSE(b.respuesta_fuera_del_bucle);
  // Tasks may finish in any order, so the answers are sorted before comparing; "error" comes
  // before "ok".
  std::sort(b.respuestas.begin(), b.respuestas.end());
  EXPECT_EQ(b.respuestas,
            (std::vector<std::string>{
                R"({"error":"La tarea «revienta» terminó de forma inesperada: sin memoria"})",
                R"({"ok":"a"})", R"({"ok":"b"})"}));
}

TEST(Puente, LaRespuestaLlevaLosMiembrosEnSuOrden) {
  Banco b;
  b.sistema.inventarios = {
      {{"eth0", "Intel", "10.0.0.2", "10.0.0.1", {"10.0.0.1"}, 25, false, EstadoTarjeta::arriba}}};
  b.sistema.navegadores = {{"/usr/bin/firefox", "firefox", "Firefox", true}};
  Puente puente(b.ctx, b.trabajos, [&](auto f) { b.bucle.encolar(std::move(f)); });
  puente.recibir(R"({"comando":"listar_tarjetas","args":{}})", b.responder());
  // Listing the cards is a task command, so its answer needs one turn of the loop.
  ASSERT_TRUE(b.bucle.correr(1));
  ASSERT_EQ(b.respuestas.size(), 1u);
  // Compared as text, so a change in member order fails too. The browser's path from the inventory
  // does not appear, only its id and name.
  EXPECT_EQ(b.respuestas[0],
            R"({"ok":{"tarjetas":[{"nombre":"eth0","descripcion":"Intel","ip":"10.0.0.2","puerta":"10.0.0.1",)"
            R"("dns":["10.0.0.1"],"metrica":25,"principal":true,"estado":"Up"}],"principal":"","elegida":"",)"
            R"("navegadores":[{"id":"firefox","nombre":"Firefox"}],"navegador":"firefox","aviso":"","permiso_negado":false}})");
}

// A job the pool refuses (closed at the program's end) is answered at once, never lost.
TEST(Puente, UnaTareaRechazadaContestaAlMomento) {
  Banco b;
  b.tabla.push_back({"lenta", {}, Hilo::tarea, [](Contexto&, const json&) -> Resultado<json> { return json("hecho"); }});
  Puente puente(b.ctx, b.trabajos, [&](auto f) { b.bucle.encolar(std::move(f)); }, b.buscar_en_tabla());
  // Closed before the message is sent, so the task can never start and "hecho" cannot be the
  // answer.
  ASSERT_TRUE(b.trabajos.cerrar());
  puente.recibir(pedir("lenta", json::object()), b.responder());
  // No correr here either: with no job to queue an answer later, the refusal has to be answered
  // from within recibir.
  EXPECT_EQ(b.respuestas, (std::vector<std::string>{R"({"error":"La tarea «lenta» no pudo empezar."})"}));
}

}  // namespace
}  // namespace duvanta
