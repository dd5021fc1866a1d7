#pragma once
#include <chrono>

namespace duvanta {

// Time and sleeping, behind a seam so that bounded waits are testable without waiting.
class Reloj {
 public:
  virtual ~Reloj() = default;
  virtual std::chrono::steady_clock::time_point ahora() = 0;
  virtual void dormir(std::chrono::milliseconds tiempo) = 0;
};

Reloj& reloj_real();

}  // namespace duvanta
