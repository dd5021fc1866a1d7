#include "lib/reloj.hpp"

#include <thread>

namespace duvanta {
namespace {

class RelojReal final : public Reloj {
 public:
  std::chrono::steady_clock::time_point ahora() override { return std::chrono::steady_clock::now(); }
  void dormir(std::chrono::milliseconds tiempo) override { std::this_thread::sleep_for(tiempo); }
};

}  // namespace

Reloj& reloj_real() {
  static Reloj& reloj = *new RelojReal;  // never destroyed: detached threads may still sleep
  return reloj;
}

}  // namespace duvanta
