#include "bandeja/comun/cableado.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/banco.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;

// An inventory that holds its command until the test lets it go.
struct SistemaLento : prueba::SistemaGuionizado {
  using SistemaGuionizado::SistemaGuionizado;
  std::vector<Tarjeta> leer_tarjetas() override {
    std::unique_lock g(m);
    empezado = true;
    cv.notify_all();
    cv.wait(g, [this] { return soltar; });
    g.unlock();
    return SistemaGuionizado::leer_tarjetas();
  }
  std::mutex m;
  std::condition_variable cv;
  bool empezado = false, soltar = false;
};

// The wiring going away while a command runs: it waits for the command, which still uses
// the context it holds (a use after free otherwise, under the sanitizers).
TEST(Cableado, SeVaDespuesDeLaOrdenEnCurso) {
  prueba::Banco<SistemaLento> b;
  ColaTrabajos trabajos(4, 30s);
  std::mutex m;
  std::vector<std::function<void()>> al_principal;
  auto cableado = std::make_unique<Cableado>(b.sistema, b.ajustes, trabajos, b.shell, [&](std::function<void()> f) {
    std::lock_guard g(m);
    al_principal.push_back(std::move(f));
  });
  std::vector<std::string> respuestas;
  cableado->puente().recibir(R"({"comando":"listar_tarjetas","args":{}})",
                             [&](const std::string& r) { respuestas.push_back(r); });
  {
    std::unique_lock g(b.sistema.m);
    ASSERT_TRUE(b.sistema.cv.wait_for(g, 30s, [&] { return b.sistema.empezado; }));
  }

  std::atomic<bool> ido{false};
  std::thread fin([&] {
    cableado.reset();
    ido = true;
  });
  // The pool closes as the wiring goes; the command still holds it there.
  for (auto hasta = std::chrono::steady_clock::now() + 30s;
       trabajos.encargar([] {}) && std::chrono::steady_clock::now() < hasta;)
    std::this_thread::yield();
  EXPECT_FALSE(trabajos.encargar([] {}));
  EXPECT_FALSE(ido.load());
  {
    std::lock_guard g(b.sistema.m);
    b.sistema.soltar = true;
  }
  b.sistema.cv.notify_all();
  fin.join();

  // The command ended and handed its answer to the main loop.
  std::lock_guard g(m);
  ASSERT_EQ(al_principal.size(), 1u);
  al_principal[0]();
  ASSERT_EQ(respuestas.size(), 1u);
  EXPECT_TRUE(respuestas[0].starts_with(R"({"ok":{"tarjetas":[])")) << respuestas[0];
}

}  // namespace
}  // namespace duvanta
