#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace duvanta {

// Worker threads for commands that run off the main loop. A job never waits for a free
// worker: a new thread starts when every existing one is busy; idle ones are reused.
class Trabajadores {
 public:
  Trabajadores() = default;
  ~Trabajadores();
  Trabajadores(const Trabajadores&) = delete;
  Trabajadores& operator=(const Trabajadores&) = delete;

  void lanzar(std::function<void()> trabajo);

  // Stops the idle workers. False when some job is still running: those workers are left
  // alone (the caller decides whether to wait for them in the destructor or end the process).
  bool terminar();

 private:
  void bucle();

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
  std::vector<std::thread> hilos_;
  std::size_t libres_ = 0;
  std::size_t ocupados_ = 0;
  bool fin_ = false;
};

}  // namespace duvanta
