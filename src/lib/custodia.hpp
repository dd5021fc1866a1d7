#pragma once
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "lib/resultado.hpp"

namespace duvanta {

template <class T>
struct es_resultado : std::false_type {};
inline constexpr std::string_view TEXTO_LOCK_ROTO = "poisoned lock: another task failed inside";

template <class T>
struct es_resultado<Resultado<T>> : std::true_type {};

// A value behind one lock. A holder that ends by an exception breaks the lock for good:
// every later user gets the broken-lock text instead of the value.
template <class T, class Cerrojo = std::mutex>
class Custodia {
 public:
  // Runs `f` with the value locked for writing. Answers f's value (a Resultado answered by
  // f is passed on as it is) or the broken-lock text.
  template <class F>
  auto usar(F&& f) {
    std::unique_lock guarda(m_);
    return correr(valor_, roto_, f);
  }

  // The same with a shared lock, for readers of a reader-writer lock.
  template <class F>
  auto leer(F&& f) const
    requires std::is_same_v<Cerrojo, std::shared_mutex>
  {
    std::shared_lock guarda(m_);
    return correr(valor_, roto_, f);
  }

  bool roto() const { return roto_.load(); }

 private:
  template <class V, class F>
  static auto correr(V& valor, std::atomic<bool>& roto, F& f) {
    using R = std::invoke_result_t<F&, V&>;
    using Salida = std::conditional_t<es_resultado<R>::value, R, Resultado<R>>;
    if (roto) return Salida(fallo(std::string(TEXTO_LOCK_ROTO)));
    try {
      if constexpr (std::is_void_v<R>) {
        f(valor);
        return Salida();
      } else {
        return Salida(f(valor));
      }
    } catch (...) {
      roto = true;
      throw;
    }
  }

  mutable Cerrojo m_;
  T valor_{};
  // Atomic: a reader that fails breaks the lock while other readers hold it too.
  mutable std::atomic<bool> roto_ = false;
};

}  // namespace duvanta
