#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "lib/reloj.hpp"

namespace duvanta::prueba {

// Real time, but every sleep waits until the test lets go of the clock: background workers
// stay parked instead of spinning. The destructor lets go and waits
// until no thread sleeps in it any more, so none touches it after it is gone.
class RelojDetenible final : public Reloj {
 public:
  ~RelojDetenible() override {
    soltar();
    std::unique_lock g(m_);
    cv_.wait(g, [&] { return durmiendo_ == 0; });
  }
  std::chrono::steady_clock::time_point ahora() override { return std::chrono::steady_clock::now(); }
  void dormir(std::chrono::milliseconds) override {
    std::unique_lock g(m_);
    ++durmiendo_;
    cv_.notify_all();
    cv_.wait(g, [&] { return suelto_; });
    --durmiendo_;
    cv_.notify_all();
  }
  void soltar() {
    std::lock_guard g(m_);
    suelto_ = true;
    cv_.notify_all();
  }
  int durmiendo() {
    std::lock_guard g(m_);
    return durmiendo_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int durmiendo_ = 0;
  bool suelto_ = false;
};

}  // namespace duvanta::prueba
