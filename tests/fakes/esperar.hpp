#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace duvanta::prueba {

// Polls `listo` until it holds or `limite` passes. Only for what other processes do, which
// no clock of ours drives; the program's own bounded waits run on RelojFalso.
inline bool esperar_hasta(const std::function<bool()>& listo,
                          std::chrono::seconds limite = std::chrono::seconds(90)) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!listo()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace duvanta::prueba
