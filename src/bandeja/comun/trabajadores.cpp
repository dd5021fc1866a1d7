/*
 * Runs jobs on threads that grow on demand: lanzar queues a job, then wakes a waiting thread or
 * starts one in bucle. The queue, both counters and fin_ are guarded by m_. After fin_ is set,
 * workers still empty the queue before they leave.
 */
#include "bandeja/comun/trabajadores.hpp"

namespace duvanta {

Trabajadores::~Trabajadores() {
  {
    std::lock_guard g(m_);
    fin_ = true;
  }
  cv_.notify_all();
  for (auto& hilo : hilos_)
    if (hilo.joinable()) hilo.join();
}

void Trabajadores::lanzar(std::function<void()> trabajo) {
  std::lock_guard g(m_);
  cola_.push_back(std::move(trabajo));
  // Each idle worker takes one job; start another thread for the rest.
  if (cola_.size() > libres_)
    hilos_.emplace_back([this] { bucle(); });
  else
    cv_.notify_one();
}

bool Trabajadores::terminar() {
  std::unique_lock g(m_);
  fin_ = true;
  if (ocupados_ > 0 || !cola_.empty()) return false;
  g.unlock();
  cv_.notify_all();
  for (auto& hilo : hilos_)
    if (hilo.joinable()) hilo.join();
  return true;
}

void Trabajadores::bucle() {
  std::unique_lock g(m_);
  for (;;) {
    ++libres_;
    cv_.wait(g, [this] { return fin_ || !cola_.empty(); });
    --libres_;
    if (cola_.empty()) return;
    auto trabajo = std::move(cola_.front());
    cola_.pop_front();
    ++ocupados_;
    g.unlock();
    trabajo();
    // Destroys the job's captures before relocking, so their destructors run outside m_ while this
    // worker still counts as busy.
    trabajo = nullptr;
    g.lock();
    --ocupados_;
  }
}

}  // namespace duvanta
