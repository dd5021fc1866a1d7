#include "lib/cola_trabajos.hpp"

namespace duvanta {

ColaTrabajos::~ColaTrabajos() { detener(); }

bool ColaTrabajos::encargar(std::function<void()> trabajo) {
  std::unique_lock g(m_);
  unir_acabados(g);
  if (cerrada_) return false;
  cola_.push_back(std::move(trabajo));
  if (libres_ >= cola_.size() || hilos_.size() >= maximo_) {
    cv_.notify_one();
    return true;
  }
  try {
    // The new thread waits for the lock, so it finds its own entry.
    hilos_.emplace_back([this] { servir(); });
    return true;
  } catch (...) {
  }
  if (!hilos_.empty()) return true;  // queued for the threads there are
  cola_.pop_back();
  return false;
}

size_t ColaTrabajos::hilos() {
  std::lock_guard g(m_);
  return hilos_.size();
}

bool ColaTrabajos::cerrar() {
  std::lock_guard g(m_);
  cerrada_ = true;
  cv_.notify_all();
  return ocupados_ == 0 && cola_.empty();
}

void ColaTrabajos::detener() {
  std::unique_lock g(m_);
  cerrada_ = true;
  cv_.notify_all();
  fin_.wait(g, [this] { return hilos_.empty(); });
  unir_acabados(g);
}

// Joined without the lock: a thread that left its loop only returns.
void ColaTrabajos::unir_acabados(std::unique_lock<std::mutex>& g) {
  if (acabados_.empty()) return;
  auto unir = std::move(acabados_);
  acabados_.clear();
  g.unlock();
  for (auto& h : unir) h.join();
  g.lock();
}

void ColaTrabajos::servir() {
  std::unique_lock g(m_);
  while (true) {
    ++libres_;
    // Closed, a thread still runs what waits, then ends.
    bool hay = cv_.wait_for(g, ocio_, [this] { return !cola_.empty() || cerrada_; });
    --libres_;
    if (!hay || cola_.empty()) break;
    auto trabajo = std::move(cola_.front());
    cola_.pop_front();
    ++ocupados_;
    g.unlock();
    // A failing piece of work ends itself only.
    try {
      trabajo();
    } catch (...) {
    }
    trabajo = nullptr;
    g.lock();
    --ocupados_;
  }
  for (auto h = hilos_.begin(); h != hilos_.end(); ++h)
    if (h->get_id() == std::this_thread::get_id()) {
      acabados_.push_back(std::move(*h));
      hilos_.erase(h);
      break;
    }
  fin_.notify_all();
}

}  // namespace duvanta
