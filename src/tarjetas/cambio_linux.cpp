#include "tarjetas/cambio_linux.hpp"

#include <chrono>
#include <map>
#include <optional>

#include "tarjetas/kernel_linux.hpp"
#include "tarjetas/origen_linux.hpp"
#include "tarjetas/scripts_modo_windows.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;

std::string primera_linea(const std::string& texto) {
  std::string l = texto.substr(0, texto.find('\n'));
  while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
  return l;
}

class Cambio {
 public:
  Cambio(Ejecutor& ejecutor, Reloj& reloj) : ejecutor_(ejecutor), reloj_(reloj) {}

  // NetworkManager manages the device: nmcli knows it and its state is above "unmanaged".
  bool gestionada(const std::string& tarjeta) {
    if (auto it = gestionadas_.find(tarjeta); it != gestionadas_.end()) return it->second;
    auto r = nmcli({"-g", "GENERAL.STATE", "device", "show", tarjeta});
    int estado = 0;
    if (r && r->codigo_salida == 0) {
      const std::string l = primera_linea(r->salida);
      estado = std::atoi(l.c_str());
    }
    return gestionadas_[tarjeta] = estado > 10;
  }

  // The adapter's default-route metric; nullopt gives it back to its network service.
  void fijar(const std::string& tarjeta, std::optional<int> metrica) {
    if (gestionada(tarjeta)) {
      auto r = nmcli({"-g", "GENERAL.CON-UUID", "device", "show", tarjeta});
      if (!r || r->codigo_salida != 0) return;
      const std::string conexion = primera_linea(r->salida);
      if (conexion.empty()) return;  // not connected: the metric is set once it connects
      nmcli({"connection", "modify", conexion, "ipv4.route-metric",
             metrica ? std::to_string(*metrica) : "-1"});
      nmcli({"device", "reapply", tarjeta});
      return;
    }
    auto hechos = leer_kernel();
    if (!hechos) return;
    const auto objetivo = static_cast<uint32_t>(metrica.value_or(METRICA_RESTAURADA));
    for (const auto& r : rutas_de(*hechos, tarjeta)) {
      if (r.metrica == objetivo) continue;
      // The new route first, so the link never goes without one.
      ip({"route", "replace", "default", "via", r.puerta, "dev", tarjeta, "metric",
          std::to_string(objetivo)});
      ip({"route", "del", "default", "via", r.puerta, "dev", tarjeta, "metric",
          std::to_string(r.metrica)});
    }
  }

  void encender(const std::string& tarjeta) {
    if (gestionada(tarjeta)) {
      nmcli({"--wait", "15", "device", "connect", tarjeta});
    } else {
      ip({"link", "set", "dev", tarjeta, "up"});
    }
    // A link that comes up gets its default route back from the DHCP client or the network
    // service, with a metric of their own: fix it until the kernel shows ours.
    for (int pasada = 0; pasada < 60; ++pasada) {
      auto hechos = leer_kernel();
      const auto rutas = hechos ? rutas_de(*hechos, tarjeta) : std::vector<RutaKernel>{};
      bool todas = !rutas.empty();
      for (const auto& r : rutas) todas = todas && r.metrica == METRICA_NAVEGADOR;
      if (todas) return;
      if (!rutas.empty()) fijar(tarjeta, METRICA_NAVEGADOR);
      reloj_.dormir(250ms);
    }
  }

  // The source rules and table of the browser's adapter, as its state asks now.
  void seguir_origen(const std::string& tarjeta, bool activa) {
    auto hechos = leer_kernel();
    if (!hechos) return;
    for (auto& orden : ordenes_origen(*hechos, tarjeta, activa)) ip(std::move(orden));
  }

  void apagar(const std::string& tarjeta) {
    if (gestionada(tarjeta)) {
      nmcli({"device", "disconnect", tarjeta});
    } else {
      ip({"link", "set", "dev", tarjeta, "down"});
    }
  }

 private:
  Resultado<SalidaProceso> nmcli(std::vector<std::string> argumentos) {
    return ejecutor_.ejecutar_oculto("nmcli", argumentos);
  }
  void ip(std::vector<std::string> argumentos) { (void)ejecutor_.ejecutar_oculto("ip", argumentos); }

  Ejecutor& ejecutor_;
  Reloj& reloj_;
  std::map<std::string, bool> gestionadas_;
};

}  // namespace

void ejecutar_cambio_linux(Ejecutor& ejecutor, Reloj& reloj, Modo modo, const Config& config) {
  if (config.tarjeta.empty() || config.tarjeta == config.principal) return;
  Cambio cambio(ejecutor, reloj);
  if (modo == Modo::apagar) {
    // Off first: with the link down nothing can come in to be answered by the main link.
    cambio.apagar(config.tarjeta);
    cambio.seguir_origen(config.tarjeta, false);
    return;
  }
  for (const auto& nombre : config.ajustadas)
    if (nombre != config.principal && nombre != config.tarjeta) cambio.fijar(nombre, std::nullopt);
  if (!config.principal.empty()) cambio.fijar(config.principal, METRICA_PRINCIPAL);
  cambio.fijar(config.tarjeta, METRICA_NAVEGADOR);
  if (modo == Modo::encender) cambio.encender(config.tarjeta);
  // On, or already on when the session starts: its addresses get their rules; an adapter
  // found off (or another address) leaves no stale rule behind.
  cambio.seguir_origen(config.tarjeta, true);
}

}  // namespace duvanta
