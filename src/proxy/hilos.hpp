#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace duvanta {

// Stack size of the proxy's threads: small, so that thousands of tunnels fit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t PILA_HILO = 1024 * 1024;
#else
inline constexpr size_t PILA_HILO = 128 * 1024;
#endif

// Runs `trabajo` on a new thread with a small stack: detached, or joinable through `unir`.
// False when the thread cannot be created (the work is then dropped, never run).
bool lanzar_hilo(std::function<void()> trabajo, pthread_t* unir = nullptr);

}  // namespace duvanta
