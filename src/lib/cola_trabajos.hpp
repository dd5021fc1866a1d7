#pragma once
// A bounded pool of threads for blocking work: threads are started as work waits, up to the
// bound, and end after a while without work. Work waits in order for a free thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace duvanta {

class ColaTrabajos {
 public:
  ColaTrabajos(size_t hilos, std::chrono::milliseconds ocio) : maximo_(hilos), ocio_(ocio) {}
  // Waits as `detener` does.
  ~ColaTrabajos();
  ColaTrabajos(const ColaTrabajos&) = delete;
  ColaTrabajos& operator=(const ColaTrabajos&) = delete;

  // Queues `trabajo`. New threads are started from the calling thread (they share its
  // namespaces). False when it will never run (the pool is closed, or no thread runs and
  // none can be started): the work is dropped.
  bool encargar(std::function<void()> trabajo);
  // Threads running now.
  size_t hilos();

  // Refuses work from now on; idle threads end. True when no work runs or waits.
  bool cerrar();
  // Closes, then waits for the work that runs or waits and for every thread to end.
  void detener();

 private:
  void servir();
  void unir_acabados(std::unique_lock<std::mutex>& g);

  const size_t maximo_;
  const std::chrono::milliseconds ocio_;
  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable fin_;
  std::deque<std::function<void()>> cola_;
  std::list<std::thread> hilos_;
  // Threads that left their loop, joined by the next caller.
  std::vector<std::thread> acabados_;
  size_t libres_ = 0;    // threads waiting for work
  size_t ocupados_ = 0;  // threads running work
  bool cerrada_ = false;
};

}  // namespace duvanta
