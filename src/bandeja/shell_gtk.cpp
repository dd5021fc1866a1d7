/*
 * Starts the GTK program, runs its main loop and takes everything down again in order. Cableado
 * drives the window, the tray and the notifications through ShellGtk, which passes each call to
 * the main loop by en_principal. ShellGtk's pointers are filled in as the parts are built and
 * cleared as they go, so a task checks its pointer when it runs, not when it is queued.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <iostream>
#include <memory>
#include <vector>

#include "bandeja/bandeja_gtk.hpp"
#include "bandeja/bucle_gtk.hpp"
#include "bandeja/comun/bandeja.hpp"
#include "bandeja/comun/cableado.hpp"
#include "bandeja/instancia_gtk.hpp"
#include "bandeja/puente_gtk.hpp"
#include "bandeja/shell_arranque.hpp"
#include "bandeja/ventana_gtk.hpp"

extern "C" void duvanta_recursos_register_resource(void);

namespace duvanta {
namespace {

// The Shell of the GTK window. Every operation runs on the main loop; the window and the
// tray are only touched there.
class ShellGtk final : public Shell {
 public:
  void emitir(const std::string& evento, const nlohmann::ordered_json& carga) override {
    // Event and payload are captured by value, because the task may run after the caller's
    // references are gone.
    en_principal([this, evento, carga] {
      if (ventana && ventana->vista()) emitir_evento(ventana->vista(), evento, carga);
    });
  }
  void mostrar_ventana() override {
    en_principal([this] {
      if (ventana) ventana->mostrar();
    });
  }
  void fijar_bandeja(EstadoBandeja estado, const std::string& tooltip) override {
    en_principal([this, estado, tooltip] {
      if (bandeja) bandeja->fijar(estado, tooltip);
    });
  }
  void fijar_menu(const std::string& texto_boton, const std::string& texto_navegador,
                  bool navegador_activo) override {
    en_principal([this, texto_boton, texto_navegador, navegador_activo] {
      if (bandeja) bandeja->fijar_menu(texto_boton, texto_navegador, navegador_activo);
    });
  }
  void fijar_tema(Tema tema) override {
    en_principal([this, tema] {
      if (ventana) ventana->fijar_tema(tema);
    });
  }
  void cerrar_ventana() override {
    en_principal([this] {
      if (ventana) ventana->cerrar();
    });
  }
  void notificar(const std::string& titulo, const std::string& texto) override {
    en_principal([this, titulo, texto] {
      if (instancia) instancia->notificar("duvanta", titulo, texto);
    });
  }

  // Not owned: ejecutar_shell holds the objects. Null means not built yet or already gone, and the
  // call is then dropped.
  Ventana* ventana = nullptr;
  Bandeja* bandeja = nullptr;
  Instancia* instancia = nullptr;
};

}  // namespace

void mostrar_aviso_de_arranque(const std::string&) {}

bool entregar_a_copia_abierta() {
  Instancia instancia;
  return instancia.entregar();
}

Resultado<void> ejecutar_shell(int argc, char** argv, Sistema& sistema, Ajustes& ajustes, ColaTrabajos& trabajos) {
  // A later start hands over to the running one before it touches the display.
  Instancia instancia;
  if (instancia.entregar()) return {};
  // Unlike gtk_init, this returns false without a display, so the caller gets an error and the
  // process is not ended here.
  if (!gtk_init_check(&argc, &argv)) return fallo("no se pudo abrir la pantalla (DISPLAY)");
  fijar_hilo_principal();
  duvanta_recursos_register_resource();

  ShellGtk shell;
  shell.instancia = &instancia;
  Cableado cableado(sistema, ajustes, trabajos, shell, encolar_principal);
  std::unique_ptr<Bandeja> bandeja;

  // The session ending (or a plain kill) closes the window like its button does, so the
  // clean-up runs and the exit status stays 0. Caught from before the window exists: a
  // signal during start-up is handled once the loop runs.
  std::vector<guint> senales;
  // Removes the signal sources on every way out, the failed window included. Declared after
  // `shell`, it is destroyed first, so no source is left holding a pointer to a dead shell.
  struct QuitarSenales {
    std::vector<guint>& s;
    ~QuitarSenales() {
      for (guint id : s) g_source_remove(id);
    }
  } quitar_senales{senales};
  for (int senal : {SIGTERM, SIGINT, SIGHUP})
    senales.push_back(g_unix_signal_add(
        senal,
        [](gpointer datos) -> gboolean {
          // Runs from the main loop, not inside the signal handler, so ordinary calls are allowed.
          // G_SOURCE_CONTINUE keeps the source alive, so its id is still valid when QuitarSenales
          // removes it.
          static_cast<ShellGtk*>(datos)->cerrar_ventana();
          return G_SOURCE_CONTINUE;
        },
        &shell));

  auto ventana = Ventana::crear(cableado.puente(), {
                                                      .destruida =
                                                          [&] {
                                                            // Cleared first, so tasks that run from here on skip
                                                            // the destroyed window.
                                                            shell.ventana = nullptr;
                                                            cableado.ventana_destruida();
                                                            gtk_main_quit();
                                                          },
                                                      .hay_bandeja = [&] { return bandeja && bandeja->visible(); },
                                                  });
  if (!ventana) return fallo(ventana.error());
  shell.ventana = ventana->get();

  // A missing tray is not fatal: `bandeja` stays empty, hay_bandeja answers false and the tray
  // calls do nothing.
  if (auto creada = Bandeja::crear(shell))
    bandeja = std::move(*creada);
  else
    std::cerr << "bandeja: " << creada.error() << std::endl;
  shell.bandeja = bandeja.get();
  instancia.al_activar([&shell] { shell.mostrar_ventana(); });
  gtk_main();

  instancia.al_activar(nullptr);
  // Cleared before the tray is destroyed, so `shell` never points at a dead object.
  shell.bandeja = nullptr;
  bandeja.reset();
  cableado.terminar();
  return {};
}

}  // namespace duvanta
