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
  return t.estado == EstadoTarjeta::arriba && !t.ip.empty() && !t.puerta.empty();
}

std::string unir(const std::vector<std::string>& partes) {
  std::string texto;
  for (size_t i = 0; i < partes.size(); ++i)
    texto += (i == 0 ? "" : i + 1 == partes.size() ? " y " : ", ") + partes[i];
  return texto;
}

}  // namespace

std::string texto_misma_tarjeta(const std::string& nombre) {
  return "La tarjeta «" + nombre +
         "» está elegida como conexión principal y también como tarjeta del navegador. Elige "
         "otra tarjeta para el navegador; hasta entonces no la enciendo ni la apago.";
}

std::string texto_salida_incompleta(const std::string& tarjeta, const RevisionSalida& revision) {
  std::vector<std::string> faltas = revision.navegador;
  faltas.insert(faltas.end(), revision.principal.begin(), revision.principal.end());
  return "No pude dejar lista la salida por «" + tarjeta + "»: " + unir(faltas) +
         ". La apagué para que nada del navegador salga por otro lado.";
}

Resultado<Tarjeta> encender_tarjeta(Sistema& sistema, Reloj& reloj, const std::string& principal,
                                    const std::string& tarjeta, const AvanceEncendido& avance) {
  if (!tarjeta.empty() && tarjeta == principal) return fallo(texto_misma_tarjeta(tarjeta));
  if (!sistema.tareas_listas()) return fallo(std::string(CODIGO_PREPARAR));

  // Rule 1: with the main connection offline the whole computer would leave through the
  // browser's adapter.
  const auto antes = inventario_tarjetas(sistema);
  const Tarjeta* p = buscar(antes, principal);
  if (!p || p->estado != EstadoTarjeta::arriba || p->puerta.empty())
    return fallo("Tu conexión principal «" + principal +
                 "» no tiene internet ahora. No enciendo «" + tarjeta +
                 "» porque todo el equipo saldría por ella.");

  auto paso = [&](PasoEncendido x) {
    if (avance.paso) avance.paso(x);
  };
  // Given up: the adapter is left as a stop leaves it.
  auto cancelado = [&] {
    if (!avance.cancelado || !avance.cancelado()) return false;
    sistema.tarea_elevada(Modo::apagar);
    return true;
  };
  const Resultado<Tarjeta> cancelacion = fallo(std::string(TEXTO_INICIO_CANCELADO));

  paso(PasoEncendido::encender);
  const Tarjeta* t = buscar(antes, tarjeta);
  const Modo modo = t && t->estado == EstadoTarjeta::arriba ? Modo::ajustar : Modo::encender;
  if (modo == Modo::encender && avance.al_encender) avance.al_encender();
  // A refused permission or a failing worker ends here, with its own text.
  if (auto corrido = sistema.tarea_elevada_y_esperar(modo); !corrido) return fallo(corrido.error());

  paso(PasoEncendido::direccion);
  std::optional<Tarjeta> lista;
  for (int pasada = 0; pasada < SONDEOS_CONEXION && !lista; ++pasada) {
    if (cancelado()) return cancelacion;
    if (pasada > 0) reloj.dormir(std::chrono::seconds(1));
    const auto tarjetas = inventario_tarjetas(sistema);
    const Tarjeta* encontrada = buscar(tarjetas, tarjeta);
    if (!encontrada || !conectada(*encontrada)) continue;

    // Rule 3: the system made the browser's adapter its main route; take it down again.
    auto prin = std::ranges::find_if(tarjetas, &Tarjeta::principal);
    if (prin != tarjetas.end() && prin->nombre == tarjeta) {
      sistema.tarea_elevada(Modo::apagar);
      return fallo("El sistema empezó a usar «" + tarjeta +
                   "» como conexión principal, así que la apagué para que no pierdas la conexión "
                   "del equipo. Revisa en Conexiones cuál es tu conexión principal.");
    }
    lista = *encontrada;
  }
  // Rule 2: switched on but never connected; it stays on.
  if (!lista)
    return fallo("La tarjeta «" + tarjeta +
                 "» se encendió, pero no se conectó a internet. Revisa que el Wi-Fi o el cable de "
                 "esa red estén disponibles.");

  // What was asked, read back from the system: a metric, rule or route it did not take (or
  // undid) is asked for again, a bounded number of times. No session without all of it.
  paso(PasoEncendido::ruta);
  RevisionSalida revision = sistema.revisar_salida(principal, tarjeta);
  if (revision.completa()) return *lista;
  for (int repeticion = 0; !revision.completa() && repeticion < REPARACIONES_SALIDA; ++repeticion) {
    if (cancelado()) return cancelacion;
    (void)sistema.tarea_elevada_y_esperar(Modo::ajustar);
    for (int espera = 0; espera < SONDEOS_SALIDA; ++espera) {
      revision = sistema.revisar_salida(principal, tarjeta);
      if (revision.completa()) break;
      reloj.dormir(PASO_SALIDA);
    }
  }
  if (!revision.completa()) {
    sistema.tarea_elevada(Modo::apagar);
    return fallo(texto_salida_incompleta(tarjeta, revision));
  }
  // The adapter as it is now: the repair changed its metric.
  for (const Tarjeta& ahora : inventario_tarjetas(sistema))
    if (ahora.nombre == tarjeta && conectada(ahora)) return ahora;
  return *lista;
}

}  // namespace duvanta
