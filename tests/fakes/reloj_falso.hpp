#pragma once
#include <chrono>
#include <functional>
#include <vector>

#include "lib/reloj.hpp"

namespace duvanta::prueba {

// A clock that only moves when someone sleeps; records every sleep.
class RelojFalso final : public Reloj {
 public:
  std::chrono::steady_clock::time_point ahora() override { return actual; }
  void dormir(std::chrono::milliseconds tiempo) override {
    dormidas.push_back(tiempo);
    actual += tiempo;
    if (al_dormir) al_dormir(actual - inicio);
  }
  std::chrono::milliseconds transcurrido() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(actual - inicio);
  }

  std::chrono::steady_clock::time_point inicio{};
  std::chrono::steady_clock::time_point actual{};
  std::vector<std::chrono::milliseconds> dormidas;
  // Called after each sleep with the time elapsed so far; lets a test move the world.
  std::function<void(std::chrono::steady_clock::duration)> al_dormir;
};

}  // namespace duvanta::prueba
