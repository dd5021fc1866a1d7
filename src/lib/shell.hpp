#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace duvanta {

enum class Tema { sistema, claro, oscuro };

// What the tray image shows: stopped, running, or running without a way out.
enum class EstadoBandeja { detenido, activo, sin_salida };

// What the core asks of the window shell. The GTK shell implements it; tests record calls.
// All operations ignore their own failures and may be called from any thread: the shell
// carries them out on its main loop.
class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event to the page.
  virtual void emitir(const std::string& evento, const nlohmann::ordered_json& carga) = 0;
  // Shows, unminimises and focuses the main window; nothing when there is none.
  virtual void mostrar_ventana() = 0;
  // Tray image and tooltip; nothing when there is no tray.
  virtual void fijar_bandeja(EstadoBandeja estado, const std::string& tooltip) = 0;
  // The two changing menu items; nothing when the tray menu does not exist.
  virtual void fijar_menu(const std::string& texto_boton, const std::string& texto_navegador,
                          bool navegador_activo) = 0;
  virtual void fijar_tema(Tema tema) = 0;
  // An ordinary close of the main window, as with its close button.
  virtual void cerrar_ventana() {}
  // A desktop notification; nothing where the desktop shows none.
  virtual void notificar(const std::string& /*titulo*/, const std::string& /*texto*/) {}
};

}  // namespace duvanta
