#pragma once
#include <gio/gio.h>

#include <functional>
#include <string>

namespace duvanta {

// Single instance over the session bus. The first process owns the name; a later one asks
// it to bring its window forward and ends. Without a session bus every start runs alone.
class Instancia {
 public:
  Instancia();
  ~Instancia();
  Instancia(const Instancia&) = delete;
  Instancia& operator=(const Instancia&) = delete;

  // True when another process runs the program: it has been asked to show its window.
  bool entregar();
  // A desktop notification (GNotification: the desktop's notification service on the session
  // bus); a later one with the same `id` replaces it. Nothing without a bus.
  void notificar(const char* id, const std::string& titulo, const std::string& texto);
  // What the running process does when a later start hands over.
  void al_activar(std::function<void()> f) { al_activar_ = std::move(f); }

 private:
  GApplication* app_;
  std::function<void()> al_activar_;
};

}  // namespace duvanta
