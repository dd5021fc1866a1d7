#include "lib/cola_trabajos.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace duvanta {
namespace {

using namespace std::chrono_literals;

// Jobs that hold their thread until the test lets them go.
struct Barrera {
  std::mutex m;
  std::condition_variable cv;
  int empezados = 0;
  int acabados = 0;
  bool soltar = false;

  std::function<void()> trabajo() {
    return [this] {
      std::unique_lock g(m);
      ++empezados;
      cv.notify_all();
      cv.wait(g, [this] { return soltar; });
      ++acabados;
      cv.notify_all();
    };
  }
  // Waits (with a limit) until `pred` holds under the lock.
  template <class P>
  bool esperar(P pred) {
    std::unique_lock g(m);
    return cv.wait_for(g, 30s, [&] { return pred(*this); });
  }
  void dejar_ir() {
    std::lock_guard g(m);
    soltar = true;
    cv.notify_all();
  }
};

// Polls a condition that no lock of the test's own announces, within a limit.
template <class P>
bool llega(P pred) {
  for (auto hasta = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < hasta;) {
    if (pred()) return true;
    std::this_thread::yield();
  }
  return pred();
}

TEST(ColaTrabajos, NoPasaDeSusHilosYElRestoEsperaSuTurno) {
  Barrera b;
  ColaTrabajos cola(2, 30s);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(cola.encargar(b.trabajo()));
  ASSERT_TRUE(b.esperar([](Barrera& x) { return x.empezados == 2; }));
  EXPECT_EQ(cola.hilos(), 2u);
  {
    std::lock_guard g(b.m);
    EXPECT_EQ(b.empezados, 2);  // the other three wait for a free thread
  }
  b.dejar_ir();
  ASSERT_TRUE(b.esperar([](Barrera& x) { return x.acabados == 5; }));
  EXPECT_LE(cola.hilos(), 2u);
}

TEST(ColaTrabajos, DetenerEsperaLoQueCorreYLoQueEspera) {
  Barrera b;
  std::atomic<bool> detenida{false};
  bool detenida_al_acabar = true;
  ColaTrabajos cola(1, 30s);
  ASSERT_TRUE(cola.encargar(b.trabajo()));
  // Waits behind the first; it must run too, before the stop returns.
  ASSERT_TRUE(cola.encargar([&] { detenida_al_acabar = detenida.load(); }));
  ASSERT_TRUE(b.esperar([](Barrera& x) { return x.empezados == 1; }));

  std::thread parar([&] {
    cola.detener();
    detenida = true;
  });
  // Closed once the stop is under way.
  EXPECT_TRUE(llega([&] { return !cola.encargar([] {}); }));
  EXPECT_FALSE(detenida.load());
  b.dejar_ir();
  parar.join();
  EXPECT_FALSE(detenida_al_acabar);
  EXPECT_EQ(cola.hilos(), 0u);
}

TEST(ColaTrabajos, CerradaRechazaTrabajoYDiceSiAlgoCorre) {
  Barrera b;
  ColaTrabajos cola(2, 30s);
  ASSERT_TRUE(cola.encargar(b.trabajo()));
  ASSERT_TRUE(b.esperar([](Barrera& x) { return x.empezados == 1; }));
  EXPECT_FALSE(cola.cerrar());  // one runs
  bool corrio = false;
  EXPECT_FALSE(cola.encargar([&] { corrio = true; }));
  b.dejar_ir();
  cola.detener();
  EXPECT_FALSE(corrio);
  EXPECT_TRUE(cola.cerrar());  // nothing runs now
  EXPECT_FALSE(cola.encargar([&] { corrio = true; }));
  EXPECT_FALSE(corrio);
}

TEST(ColaTrabajos, LosHilosOciososAcabanYVuelvenSiHayTrabajo) {
  ColaTrabajos cola(3, 1ms);
  for (int ronda = 0; ronda < 2; ++ronda) {
    Barrera b;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(cola.encargar(b.trabajo()));
    ASSERT_TRUE(b.esperar([](Barrera& x) { return x.empezados == 3; }));
    EXPECT_EQ(cola.hilos(), 3u);
    b.dejar_ir();
    ASSERT_TRUE(b.esperar([](Barrera& x) { return x.acabados == 3; }));
    EXPECT_TRUE(llega([&] { return cola.hilos() == 0; })) << "ronda " << ronda;
  }
}

TEST(ColaTrabajos, UnTrabajoQueFallaNoSeLlevaElHilo) {
  ColaTrabajos cola(1, 30s);
  std::promise<void> hecho;
  ASSERT_TRUE(cola.encargar([] { throw std::runtime_error("sin memoria"); }));
  ASSERT_TRUE(cola.encargar([&] { hecho.set_value(); }));
  EXPECT_EQ(hecho.get_future().wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace duvanta
