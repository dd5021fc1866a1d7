#include <condition_variable>
#include <mutex>

#include "proxy/avisos_red.hpp"

namespace duvanta {

// No notices here: the route is refreshed on its period only.
struct AvisosRed::Interno {
  std::mutex m;
  std::condition_variable cv;
  bool despierto = false;
};

AvisosRed::AvisosRed() : interno_(std::make_unique<Interno>()) {}
AvisosRed::~AvisosRed() = default;

bool AvisosRed::esperar(std::chrono::milliseconds tiempo) {
  std::unique_lock lock(interno_->m);
  interno_->cv.wait_for(lock, tiempo, [this] { return interno_->despierto; });
  return false;
}

void AvisosRed::despertar() {
  {
    std::lock_guard lock(interno_->m);
    interno_->despierto = true;
  }
  interno_->cv.notify_all();
}

}  // namespace duvanta
