#pragma once
#include <chrono>
#include <memory>

namespace duvanta {

// Tells a waiting thread that the system's links, addresses or routes changed (Linux: the
// kernel's netlink notifications). Where the system gives no such notice, only `despertar`
// and the time limit end a wait.
class AvisosRed {
 public:
  AvisosRed();
  ~AvisosRed();
  AvisosRed(const AvisosRed&) = delete;
  AvisosRed& operator=(const AvisosRed&) = delete;

  // Waits up to `tiempo` for a change or a `despertar`; true when a change was noticed. The
  // notices that came together are taken as one.
  bool esperar(std::chrono::milliseconds tiempo);
  // Ends the current or the next wait; from any thread.
  void despertar();

 private:
  struct Interno;
  std::unique_ptr<Interno> interno_;
};

}  // namespace duvanta
