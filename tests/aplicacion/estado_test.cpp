/*
 * Checks the lock around the shared state through `usar`, which runs a callback on the state and
 * hands back its result. A callback that throws closes the state to later calls, one that returns
 * an error leaves it usable, and calls from several threads must not overlap.
 */
#include "aplicacion/estado.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace duvanta {
namespace {

TEST(Estado, UnaExcepcionRompeElLockParaSiempre) {
  EstadoCompartido estado;
  ASSERT_TRUE(estado.usar([](Estado& e) { e.tarjeta = "Wi-Fi"; }));
  EXPECT_THROW(estado.usar([](Estado&) -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_TRUE(estado.roto());
  // Two rounds, since reporting the broken lock must not clear it.
  for (int i = 0; i < 2; ++i) {
    auto r = estado.usar([](Estado& e) { return e.tarjeta; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  }
}

TEST(Estado, UnResultadoDelUsuarioPasaTalCual) {
  EstadoCompartido estado;
  auto ok = estado.usar([](Estado&) -> Resultado<int> { return 7; });
  auto mal = estado.usar([](Estado&) -> Resultado<int> { return fallo("Primero presiona Iniciar."); });
  // A callback that already returns a Resultado does not get it wrapped in a second one.
  static_assert(std::is_same_v<decltype(ok), Resultado<int>>);
  EXPECT_EQ(ok, 7);
  EXPECT_EQ(mal.error(), "Primero presiona Iniciar.");
  EXPECT_FALSE(estado.roto());  // an error answer is not a failure of the holder
}

// Each callback reads, adds one and writes back, so overlapping calls would lose counts: 4 threads
// of 10000 must end at exactly 40000.
TEST(Estado, ExclusionMutua) {
  EstadoCompartido estado;
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([&] {
      for (int i = 0; i < 10000; ++i)
        (void)estado.usar([](Estado& e) { e.navegador_pid = e.navegador_pid.value_or(0) + 1; });
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(estado.usar([](Estado& e) { return *e.navegador_pid; }), 40000u);
}

}  // namespace
}  // namespace duvanta
