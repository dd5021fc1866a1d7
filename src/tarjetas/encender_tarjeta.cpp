#include "tarjetas/encender_tarjeta.hpp"

#include <algorithm>
#include <chrono>

#include "tarjetas/inventario.hpp"

namespace duvanta {
namespace {

const Tarjeta* buscar(const std::vector<Tarjeta>& tarjetas, const std::string& nombre) {
  auto it = std::ranges::find(tarjetas, nombre, &Tarjeta::nombre);
  return it == tarjetas.end() ? nullptr : &*it;
}

bool conectada(const Tarjeta& t) {
  return t.estado == "Up" && !t.ip.empty() && !t.puerta.empty();
}

}  // namespace

std::string texto_misma_tarjeta(const std::string& nombre) {
  return "La tarjeta «" + nombre +
         "» está elegida como conexión principal y también como tarjeta del navegador. Elige "
         "otra tarjeta para el navegador; hasta entonces no la enciendo ni la apago.";
}

Resultado<Tarjeta> encender_tarjeta(Sistema& sistema, Reloj& reloj, const std::string& principal,
                                    const std::string& tarjeta) {
  if (!tarjeta.empty() && tarjeta == principal) return fallo(texto_misma_tarjeta(tarjeta));
  if (!sistema.tareas_listas()) return fallo(std::string(CODIGO_PREPARAR));

  // Rule 1: with the main connection offline the whole computer would leave through the
  // browser's adapter.
  const auto antes = inventario_tarjetas(sistema);
  const Tarjeta* p = buscar(antes, principal);
  if (!p || p->estado != "Up" || p->puerta.empty())
    return fallo("Tu conexión principal «" + principal +
                 "» no tiene internet ahora. No enciendo «" + tarjeta +
                 "» porque todo el equipo saldría por ella.");

  const Tarjeta* t = buscar(antes, tarjeta);
  // A refused permission or a failing worker ends here, with its own text.
  if (auto corrido = sistema.tarea_elevada_y_esperar(t && t->estado == "Up" ? Modo::ajustar : Modo::encender);
      !corrido)
    return fallo(corrido.error());

  for (int pasada = 0; pasada < SONDEOS_CONEXION; ++pasada) {
    if (pasada > 0) reloj.dormir(std::chrono::seconds(1));
    const auto tarjetas = inventario_tarjetas(sistema);
    const Tarjeta* lista = buscar(tarjetas, tarjeta);
    if (!lista || !conectada(*lista)) continue;

    // Rule 3: the system made the browser's adapter its main route; take it down again.
    auto prin = std::ranges::find_if(tarjetas, &Tarjeta::principal);
    if (prin != tarjetas.end() && prin->nombre == tarjeta) {
      sistema.tarea_elevada(Modo::apagar);
      return fallo("El sistema empezó a usar «" + tarjeta +
                   "» como conexión principal, así que la apagué para que no pierdas la conexión "
                   "del equipo. Revisa en Configuración cuál es tu conexión principal.");
    }
    return *lista;
  }
  // Rule 2: switched on but never connected; it stays on.
  return fallo("La tarjeta «" + tarjeta +
               "» se encendió, pero no se conectó a internet. Revisa que el Wi-Fi o el cable de "
               "esa red estén disponibles.");
}

}  // namespace duvanta
