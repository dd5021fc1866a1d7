#include <memory>
#include <new>

#include "proxy/hilos.hpp"

namespace duvanta {
namespace {

void* arrancar(void* p) {
  std::unique_ptr<std::function<void()>> trabajo(static_cast<std::function<void()>*>(p));
  // A failure inside one thread (out of memory, say) ends that thread, not the program; the
  // work's own destructors close what it held.
  try {
    (*trabajo)();
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

bool lanzar_hilo(std::function<void()> trabajo, pthread_t* unir) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, PILA_HILO);
  if (!unir) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* copia = new (std::nothrow) std::function<void()>(std::move(trabajo));
  if (!copia) {
    pthread_attr_destroy(&attr);
    return false;
  }
  pthread_t hilo;
  int r = pthread_create(&hilo, &attr, arrancar, copia);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    delete copia;
    return false;
  }
  if (unir) *unir = hilo;
  return true;
}

}  // namespace duvanta
