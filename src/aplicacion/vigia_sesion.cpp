/*
 * Watches the session from its own thread and turns differences between two looks into desktop
 * notices. bucle waits for a network change or the end of the period, copies what it needs under
 * the state's lock, and compares the copy with the previous look after releasing it.
 */
#include "aplicacion/vigia_sesion.hpp"

namespace duvanta {

std::optional<AvisoEscritorio> cambio_de_salida(std::optional<bool>& vista, bool activo, bool salida,
                                                const std::string& tarjeta) {
  if (!activo) {
    // Forgets the last look, so the next session is judged as a new one.
    vista.reset();
    return std::nullopt;
  }
  // Looks of true, false, false, true give nothing, the loss, nothing and the return.
  const std::optional<bool> antes = std::exchange(vista, salida);
  // A session that starts without its way out is told too; one that starts with it is not.
  if (antes ? *antes == salida : salida) return std::nullopt;
  if (!salida)
    return AvisoEscritorio{"Sin conexión por «" + tarjeta + "»",
                           "El navegador no navega hasta que vuelva. Nada sale por la principal."};
  return AvisoEscritorio{"Volvió la conexión por «" + tarjeta + "»", "El navegador navega de nuevo por ella."};
}

std::optional<AvisoEscritorio> fin_de_sesion(bool& estaba_activa, bool activa, bool parada_pedida) {
  const bool antes = std::exchange(estaba_activa, activa);
  if (!antes || activa || parada_pedida) return std::nullopt;
  return AvisoEscritorio{"La sesión de Duvanta terminó",
                         "La segunda tarjeta quedó apagada. Presiona Iniciar en la ventana para volver a usarla."};
}

// hilo_ is the last member declared, so the thread starts with the others already built.
VigiaSesion::VigiaSesion(EstadoCompartido& estado, Shell& shell, std::chrono::milliseconds periodo)
    : estado_(estado), shell_(shell), periodo_(periodo), hilo_([this] { bucle(); }) {}

VigiaSesion::~VigiaSesion() {
  // Set before the wake-up; otherwise the thread could wake, find it false and wait again.
  fin_ = true;
  avisos_.despertar();
  if (hilo_.joinable()) hilo_.join();
}

void VigiaSesion::bucle() {
  std::optional<bool> vista;
  bool activa = false;
  while (!fin_) {
    const bool cambio = avisos_.esperar(periodo_);
    // Checked again so that the destructor's wake-up is not sent to the page as a change.
    if (fin_) return;
    if (cambio) shell_.emitir("tarjeta-cambiada", nullptr);
    struct Foto {
      bool activo;
      bool salida;
      bool pedida;
      std::string tarjeta;
    };
    auto foto = estado_.usar([](Estado& e) {
      return Foto{e.proxy != nullptr, e.proxy && e.proxy->ruta->copia().ip.has_value(), e.parada_pedida, e.tarjeta};
    });
    // A broken state lock ends the watch.
    if (!foto) return;
    if (auto aviso = fin_de_sesion(activa, foto->activo, foto->pedida)) shell_.notificar(aviso->titulo, aviso->texto);
    if (auto aviso = cambio_de_salida(vista, foto->activo, foto->salida, foto->tarjeta))
      shell_.notificar(aviso->titulo, aviso->texto);
  }
}

}  // namespace duvanta
