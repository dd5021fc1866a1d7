#pragma once
#include <cstdint>
#include <functional>
#include <future>

#include "aplicacion/ajustes.hpp"
#include "aplicacion/registro_sesion.hpp"
#include "aplicacion/estado.hpp"
#include "lib/cola_trabajos.hpp"
#include "lib/reloj.hpp"
#include "lib/resultado.hpp"
#include "lib/sistema.hpp"
#include "lib/tarjeta.hpp"
#include "proxy/ruta.hpp"
#include "tarjetas/encender_tarjeta.hpp"

namespace duvanta {

inline constexpr std::string_view TEXTO_SIN_PRINCIPAL =
    "Elige en Conexiones cuál es tu conexión principal (la de todo el equipo).";

// No browser adapter chosen; `navegador` is the chosen browser's name.
std::string texto_sin_tarjeta(const std::string& navegador);
inline constexpr std::string_view TEXTO_SIN_SESION = "Primero presiona Iniciar.";

// What a started session answers: the browser's adapter as last seen and the proxy's port.
struct SesionIniciada {
  Tarjeta tarjeta;
  uint16_t puerto = 0;
};

// The adapter named exactly `nombre` in the system's inventory, read at each call.
LeerTarjeta lector_de_tarjeta(Sistema& sistema, std::string nombre);

// With the chosen adapters, switches the browser's adapter on (slow, without the lock), then under the lock starts the proxy once (a
// running one is reused), its route refresher, and the chosen browser when `abrir` and none
// was launched yet. Every error text is passed on unchanged. `al_cambiar_tarjeta` runs on the
// refresher's thread whenever the adapter's address, gateway or state changes.
Resultado<SesionIniciada> iniciar_sesion(EstadoCompartido& estado, Sistema& sistema, Ajustes& ajustes,
                                         Reloj& reloj, bool abrir,
                                         std::function<void()> al_cambiar_tarjeta = {},
                                         const AvanceEncendido& avance = {});

// Opens the browser `navegador` (its id) again when the session runs and none of the
// profiles' processes does.
Resultado<void> reabrir_navegador(EstadoCompartido& estado, Sistema& sistema, const std::string& navegador);

// The start of the one running copy, where no session runs yet: a browser's adapter that a
// session of a program now gone switched on (the program was killed; its record says so) is
// switched off, and the record goes. An adapter no session recorded (the user switched it on
// by hand), one a live program holds, or one of another boot's record is left alone. Only
// when both adapters are chosen, differ, the record names the chosen browser adapter and the
// elevated tasks are ready; an adapter the inventory does not list, or lists as switched off,
// is left alone. Ignores every failure.
void apagar_tarjeta_sin_sesion(Sistema& sistema, const Config& config, const BuscarProceso& buscar = identidad_de);

// The same as a job on `trabajos` (here, when the pool refuses it), recorded in the state: a
// session start waits for it, so the switch-off never lands after a session switched the
// adapter on.
void lanzar_apagado_inicial(EstadoCompartido& estado, Sistema& sistema, Config config, ColaTrabajos& trabajos);

// When stopping a session switches the browser's adapter off.
enum class Apagado {
  siempre,        // the page's "Parar" and an update
  con_navegador,  // closing the window: only when the session had launched a browser
};

// Takes the session out of the state and stops its proxy, then (without the lock) closes
// the launched browser and starts "apagar". Failures of the close or the task are ignored;
// a broken state lock answers its text and touches nothing.
Resultado<void> detener_sesion(EstadoCompartido& estado, Sistema& sistema,
                               Apagado apagado = Apagado::siempre);

}  // namespace duvanta
