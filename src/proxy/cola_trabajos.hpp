#pragma once
// A small fixed pool of threads running queued work (the proxy's name lookups): threads are
// started as work waits, up to the bound, and end after a while without work.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace duvanta {

class ColaTrabajos {
 public:
  ColaTrabajos(size_t hilos, std::chrono::milliseconds ocio) : maximo_(hilos), ocio_(ocio) {}
  ColaTrabajos(const ColaTrabajos&) = delete;
  ColaTrabajos& operator=(const ColaTrabajos&) = delete;

  // Queues `trabajo`. New threads are started from the calling thread (they share its
  // namespaces). False when no thread would run it (none runs and none can be started):
  // the work is dropped, never run.
  bool encargar(std::function<void()> trabajo);
  // Threads running now.
  size_t hilos();

 private:
  void servir();

  const size_t maximo_;
  const std::chrono::milliseconds ocio_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
  size_t hilos_ = 0;
  size_t libres_ = 0;  // threads waiting for work
};

}  // namespace duvanta
