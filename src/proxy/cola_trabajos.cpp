/*
 * Callers queue work under the mutex and worker threads take it in order, running it unlocked so
 * that it can queue more.
 */
#include "proxy/cola_trabajos.hpp"

#include "proxy/hilos.hpp"

namespace duvanta {

bool ColaTrabajos::encargar(std::function<void()> trabajo) {
  std::unique_lock g(m_);
  cola_.push_back(std::move(trabajo));
  // A woken thread counts as free until it retakes the mutex, so the queue's length matters: one
  // free thread and two queued pieces start another.
  if (libres_ >= cola_.size() || hilos_ >= maximo_) {
    cv_.notify_one();
    return true;
  }
  ++hilos_;
  g.unlock();
  if (lanzar_hilo([this] { servir(); })) return true;
  g.lock();
  --hilos_;
  if (hilos_ > 0) return true;  // queued for the threads there are
  cola_.pop_back();
  return false;
}

size_t ColaTrabajos::hilos() {
  std::lock_guard g(m_);
  return hilos_;
}

void ColaTrabajos::servir() {
  std::unique_lock g(m_);
  while (true) {
    ++libres_;
    bool hay = cv_.wait_for(g, ocio_, [this] { return !cola_.empty(); });
    --libres_;
    if (!hay) break;
    auto trabajo = std::move(cola_.front());
    cola_.pop_front();
    g.unlock();
    // A failing piece of work ends itself only.
    try {
      trabajo();
    } catch (...) {
    }
    // Destroys the captures while unlocked: their destructors may call encargar.
    trabajo = nullptr;
    g.lock();
  }
  --hilos_;
}

}  // namespace duvanta
