#include "tarjetas/cambio_linux.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "tarjetas/kernel_linux.hpp"
#include "lib/trabajador/lanzador.hpp"
#include "tarjetas/nm_linux.hpp"
#include "tarjetas/origen_linux.hpp"
#include "tarjetas/revision_linux.hpp"
#include "tarjetas/scripts_modo_windows.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;

std::string texto_ip_rechazado(const std::string& motivo) {
  return "El sistema no aceptó el cambio de las tarjetas: " + motivo;
}

class Cambio {
 public:
  Cambio(Ejecutor& ejecutor, Reloj& reloj, ClienteNm* nm) : ejecutor_(ejecutor), reloj_(reloj), nm_(nm) {}

  bool gestionada(const std::string& tarjeta) {
    if (!nm_) return false;
    if (auto it = gestionadas_.find(tarjeta); it != gestionadas_.end()) return it->second;
    return gestionadas_[tarjeta] = nm_->gestiona(tarjeta);
  }

  // The adapter's metrics for its role; an adapter of no role gets its own back. The
  // browser's default route goes to its own table instead (seguir_origen).
  Resultado<void> fijar(const std::string& tarjeta, PapelNm papel) {
    if (gestionada(tarjeta)) return nm_->aplicar(tarjeta, papel);
    if (papel == PapelNm::navegador) return {};
    auto hechos = leer_kernel();
    if (!hechos) return {};
    const auto objetivo = static_cast<uint32_t>(papel == PapelNm::principal ? METRICA_PRINCIPAL : METRICA_RESTAURADA);
    for (const auto& r : rutas_de(*hechos, tarjeta)) {
      if (r.metrica == objetivo) continue;
      // The new route first, so the link never goes without one.
      if (auto hecho = ip({"route", "replace", "default", "via", r.puerta, "dev", tarjeta, "metric",
                           std::to_string(objetivo)});
          !hecho)
        return hecho;
      (void)ip({"route", "del", "default", "via", r.puerta, "dev", tarjeta, "metric", std::to_string(r.metrica)});
    }
    return {};
  }

  Resultado<void> encender(const std::string& tarjeta) {
    if (gestionada(tarjeta)) {
      if (auto r = nm_->activar(tarjeta); !r) return r;
      // The connection came up with its profile's values: the browser's go on it.
      return nm_->aplicar(tarjeta, PapelNm::navegador);
    }
    if (auto hecho = ip({"link", "set", "dev", tarjeta, "up"}); !hecho) return hecho;
    // A link that comes up gets its default route back from the DHCP client or the network
    // service, in the main table: move it to the source table until the kernel shows it there.
    for (int pasada = 0; pasada < 60; ++pasada) {
      auto hechos = leer_kernel();
      const auto enlace = hechos ? std::ranges::find(hechos->enlaces, tarjeta, &EnlaceKernel::nombre)
                                 : std::vector<EnlaceKernel>::const_iterator{};
      if (hechos && enlace != hechos->enlaces.end() && !puerta_de_enlace(*hechos, enlace->indice).empty()) {
        if (faltas_de_ajustes(*hechos, tarjeta, PapelNm::navegador).empty()) return {};
        seguir_origen(tarjeta, true);
      }
      reloj_.dormir(250ms);
    }
    return {};
  }

  // The source rules and table of an unmanaged browser's adapter, as its state asks now.
  // NetworkManager keeps those of a device it manages on the applied connection.
  void seguir_origen(const std::string& tarjeta, bool activa) {
    if (gestionada(tarjeta)) return;
    auto hechos = leer_kernel();
    if (!hechos) return;
    for (auto& orden : ordenes_origen(*hechos, tarjeta, activa)) (void)ip(std::move(orden));
  }

  Resultado<void> apagar(const std::string& tarjeta) {
    if (gestionada(tarjeta)) return nm_->desconectar(tarjeta);
    return ip({"link", "set", "dev", tarjeta, "down"});
  }

 private:
  // What the kernel refused, in iproute2's own last line.
  Resultado<void> ip(std::vector<std::string> argumentos) {
    auto hecho = ejecutor_.ejecutar_oculto("ip", argumentos);
    if (!hecho) return fallo(texto_ip_rechazado(hecho.error()));
    if (hecho->codigo_salida == 0) return {};
    const auto linea = ultima_linea(hecho->errores);
    return fallo(texto_ip_rechazado(linea.empty() ? "código " + std::to_string(hecho->codigo_salida) : linea));
  }

  Ejecutor& ejecutor_;
  Reloj& reloj_;
  ClienteNm* nm_;
  std::map<std::string, bool> gestionadas_;
};

}  // namespace

bool nm_gestiona_ambas(ClienteNm& nm, const Config& config) {
  return !config.principal.empty() && !config.tarjeta.empty() && nm.gestiona(config.principal) &&
         nm.gestiona(config.tarjeta);
}

Resultado<void> ejecutar_cambio_linux(Ejecutor& ejecutor, Reloj& reloj, Modo modo, const Config& config,
                                      ClienteNm* nm) {
  if (config.tarjeta.empty() || config.tarjeta == config.principal) return {};
  Cambio cambio(ejecutor, reloj, nm);
  if (modo == Modo::apagar) {
    // Off first: with the link down nothing can come in to be answered by the main link.
    auto apagada = cambio.apagar(config.tarjeta);
    cambio.seguir_origen(config.tarjeta, false);
    return apagada;
  }
  // Every adapter is tried; the first refusal is the answer.
  Resultado<void> primero;
  auto anotar = [&](Resultado<void> r) {
    if (!r && primero) primero = std::move(r);
  };
  for (const auto& nombre : config.ajustadas)
    if (nombre != config.principal && nombre != config.tarjeta) anotar(cambio.fijar(nombre, PapelNm::otra));
  if (!config.principal.empty()) anotar(cambio.fijar(config.principal, PapelNm::principal));
  anotar(cambio.fijar(config.tarjeta, PapelNm::navegador));
  if (modo == Modo::encender) anotar(cambio.encender(config.tarjeta));
  // On, or already on when the session starts: its addresses get their rules; an adapter
  // found off (or another address) leaves no stale rule behind.
  cambio.seguir_origen(config.tarjeta, true);
  return primero;
}

}  // namespace duvanta
