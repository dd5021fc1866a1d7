#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "lib/constantes.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

struct ProxyLocal;

// What exists only while the program runs.
struct Estado {
  std::string tarjeta;                     // adapter of the last session that started a proxy
  std::optional<uint32_t> navegador_pid;   // browser launched by the session
  std::shared_ptr<ProxyLocal> sesion;      // the running proxy; present exactly while running
};

template <class T>
struct es_resultado : std::false_type {};
template <class T>
struct es_resultado<Resultado<T>> : std::true_type {};

// The one Estado of the process behind one lock. A holder that ends by an exception breaks
// the lock for good: every later user gets the broken-lock text instead of the state.
class EstadoCompartido {
 public:
  // Runs `f` with the state locked. Answers f's value (a Resultado answered by f is passed
  // on as it is) or the broken-lock text.
  template <class F>
  auto usar(F&& f) {
    using R = std::invoke_result_t<F&, Estado&>;
    using Salida = std::conditional_t<es_resultado<R>::value, R, Resultado<R>>;
    std::lock_guard guarda(m_);
    if (roto_) return Salida(fallo(std::string(TEXTO_LOCK_ROTO)));
    try {
      if constexpr (std::is_void_v<R>) {
        f(e_);
        return Salida();
      } else {
        return Salida(f(e_));
      }
    } catch (...) {
      roto_ = true;
      throw;
    }
  }

  bool roto() {
    std::lock_guard guarda(m_);
    return roto_;
  }

 private:
  std::mutex m_;
  Estado e_;
  bool roto_ = false;
};

}  // namespace duvanta
