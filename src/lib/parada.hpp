#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace duvanta {

// A stop request that busy loops poll and a sleeping thread can wait on: its wait ends as
// soon as the stop is asked, so whoever asks can then wait for that thread without waiting
// out its sleep.
class Parada {
 public:
  void pedir() {
    std::function<void()> aviso;
    {
      std::lock_guard lock(m_);
      pedida_ = true;
      aviso = std::move(aviso_);
    }
    cv_.notify_all();
    if (aviso) aviso();
  }
  // Runs `aviso` once the stop is asked (at once when it already was), so a thread that
  // waits on something else can be woken too. Replaces the last one.
  void al_pedir(std::function<void()> aviso) {
    {
      std::lock_guard lock(m_);
      if (!pedida_) {
        aviso_ = std::move(aviso);
        return;
      }
    }
    aviso();
  }
  bool pedida() const { return pedida_.load(); }
  // Waits up to `tiempo`; true when the stop was asked, before or during the wait.
  bool esperar(std::chrono::milliseconds tiempo) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, tiempo, [this] { return pedida_.load(); });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> pedida_{false};
  std::function<void()> aviso_;
};

}  // namespace duvanta
