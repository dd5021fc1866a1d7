/*
 * Builds the list of network adapters from one kernel snapshot, completed with descriptions from
 * udev and sysfs and with name servers from the D-Bus services or resolv.conf. leer_tarjetas_linux
 * and nombres_listados_linux choose links through the same filter, listados, so both follow the
 * same rules on which adapters exist. The snapshot is passed along to the helpers, which keeps
 * state, address, gateway and metric consistent with each other. A failed kernel read gives an
 * empty list, just as having no adapters does.
 */
#include "tarjetas/inventario_linux.hpp"

#include "tarjetas/origen_linux.hpp"

#include <arpa/inet.h>
#include <linux/if.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>


namespace duvanta {
namespace {

// A missing or unreadable file gives an empty string, which callers take as no value.
std::string leer_linea(const std::filesystem::path& ruta) {
  std::ifstream f(ruta);
  std::string linea;
  std::getline(f, linea);
  while (!linea.empty() && (linea.back() == ' ' || linea.back() == '\r')) linea.pop_back();
  return linea;
}

std::string leer_todo(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::optional<uint32_t> ipv4_numero(const std::string& texto) {
  in_addr a{};
  if (inet_pton(AF_INET, texto.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

bool en_subred(uint32_t ip, uint32_t red, uint8_t prefijo) {
  if (prefijo == 0) return true;
  // For /24, 0xffffffff >> 24 is 0xff and its inverse 0xffffff00. Lengths from 32 up are handled
  // apart because shifting a 32-bit value by 32 is undefined.
  const uint32_t mascara = prefijo >= 32 ? 0xffffffffu : ~(0xffffffffu >> prefijo);
  return (ip & mascara) == (red & mascara);
}

// /sys/class/net/NAME is this link only when it has the same index: a thread that entered
// another network namespace still sees the sysfs of the namespace that mounted it.
std::optional<std::filesystem::path> carpeta_sys(const EnlaceKernel& e) {
  std::filesystem::path p = std::filesystem::path("/sys/class/net") / e.nombre;
  // A missing ifindex file reads as empty, which matches no index, so a link without a sysfs
  // folder also ends here.
  if (leer_linea(p / "ifindex") != std::to_string(e.indice)) return std::nullopt;
  return p;
}

bool es_fisica(const EnlaceKernel& e) {
  // The parent bus the kernel reports is enough; sysfs is consulted only without it. The
  // error_code form keeps a failed lookup from throwing.
  if (!e.bus_padre.empty()) return true;
  auto sys = carpeta_sys(e);
  std::error_code ec;
  return sys && std::filesystem::exists(*sys / "device", ec);
}

// "Vendor Model" from the hardware database as udev recorded it, else from the USB
// descriptors, else the driver's name, else the link kind.
std::string descripcion_de(const EnlaceKernel& e) {
  const std::string udev = leer_todo("/run/udev/data/n" + std::to_string(e.indice));
  auto valor = [&](std::string_view clave) {
    // With the "E:" prefix and the "=" the whole key has to match, not just the beginning of a
    // longer one.
    const std::string buscado = "E:" + std::string(clave) + "=";
    size_t pos = udev.find(buscado);
    if (pos == std::string::npos) return std::string();
    pos += buscado.size();
    return udev.substr(pos, udev.find('\n', pos) - pos);
  };
  std::string fabricante = valor("ID_VENDOR_FROM_DATABASE");
  std::string modelo = valor("ID_MODEL_FROM_DATABASE");
  if (auto sys = carpeta_sys(e)) {
    // `device` is a symlink to the USB interface, and its parent directory holds these files. The
    // path must stay unnormalised: folding "device/.." away would look in the link's own folder.
    if (fabricante.empty()) fabricante = leer_linea(*sys / "device" / ".." / "manufacturer");
    if (modelo.empty()) modelo = leer_linea(*sys / "device" / ".." / "product");
    if (fabricante.empty() && modelo.empty()) {
      std::error_code ec;
      auto driver = std::filesystem::read_symlink(*sys / "device" / "driver", ec);
      if (!ec) return driver.filename().string();
    }
  }
  if (!fabricante.empty() && !modelo.empty()) return fabricante + " " + modelo;
  // At least one of the two is empty here, so joining them yields the other without a stray space.
  if (!fabricante.empty() || !modelo.empty()) return fabricante + modelo;
  return e.tipo;
}

// Keeps the first of each and the order, which for name servers is the order of preference.
std::vector<std::string> quitar_repetidos(std::vector<std::string> lista) {
  std::vector<std::string> unica;
  for (auto& s : lista)
    if (std::ranges::find(unica, s) == unica.end()) unica.push_back(std::move(s));
  return unica;
}

}  // namespace

EstadoTarjeta estado_de_enlace(const EnlaceKernel& e, const HechosKernel& hechos,
                               std::optional<uint32_t> estado_nm) {
  constexpr uint32_t NM_ACTIVADO = 100;  // NM_DEVICE_STATE_ACTIVATED
  // Administratively down is the only way to be `apagada`; a link that is up but lacks carrier,
  // address or gateway is `desconectada`.
  if (!(e.banderas & IFF_UP)) return EstadoTarjeta::apagada;
  // Drivers that report no operational state: the carrier decides.
  const bool portadora = e.estado_oper == IF_OPER_UP ||
                         (e.estado_oper == IF_OPER_UNKNOWN && (e.banderas & IFF_LOWER_UP));
  const bool direccion = std::ranges::any_of(hechos.direcciones, [&](auto& d) { return d.indice == e.indice; });
  const bool puerta = !puerta_de_enlace(hechos, e.indice).empty();
  if (!portadora || !direccion || !puerta) return EstadoTarjeta::desconectada;
  // NetworkManager can only lower the result: a device still activating is not ready even if the
  // kernel's facts look complete. With no state given, those facts decide.
  if (estado_nm && *estado_nm != NM_ACTIVADO) return EstadoTarjeta::desconectada;
  return EstadoTarjeta::arriba;
}

std::vector<std::string> servidores_resolv_conf(std::string_view texto) {
  std::vector<std::string> servidores;
  while (!texto.empty()) {
    std::string_view l = texto.substr(0, texto.find('\n'));
    // The min covers a last line without a newline, where l.size() + 1 would go past the end.
    texto.remove_prefix(std::min(texto.size(), l.size() + 1));
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (!l.starts_with("nameserver")) continue;
    l.remove_prefix(10);
    if (l.empty() || (l.front() != ' ' && l.front() != '\t')) continue;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    std::string valor(l.substr(0, l.find_first_of(" \t#;\r")));
    if (ipv4_numero(valor)) servidores.push_back(valor);
  }
  return servidores;
}

std::vector<std::string> dns_globales_de(const std::vector<std::string>& servidores,
                                         const HechosKernel& hechos, int indice) {
  const bool con_puerta = !puerta_de_enlace(hechos, indice).empty();
  std::vector<std::string> lista;
  for (const auto& s : servidores) {
    auto ip = ipv4_numero(s);
    // A 127.x.x.x server is a resolver on this computer and tells nothing about which adapter it
    // uses.
    if (!ip || (*ip >> 24) == 127) continue;
    bool en_alguna = false, en_esta = false;
    for (const auto& d : hechos.direcciones) {
      auto red = ipv4_numero(d.ip);
      if (!red || !en_subred(*ip, *red, d.prefijo)) continue;
      en_alguna = true;
      if (d.indice == indice) en_esta = true;
    }
    if (en_esta || (!en_alguna && con_puerta)) lista.push_back(s);
  }
  return lista;
}

namespace {

// Root's own opt-in, for a worker that pkexec starts with a bare environment: a file only
// root could have made.
bool virtuales_por_root() {
  struct stat st {};
  // lstat does not follow links, so a symlink to some root-owned file is not a regular file here
  // and does not count.
  return lstat(MARCA_TARJETAS_VIRTUALES, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::vector<EnlaceKernel> listados(const HechosKernel& hechos, const LeerEntorno& entorno) {
  // Either opt-in is enough, and it adds only veth and dummy links; loopback stays out in any
  // case.
  const bool virtuales = entorno("DUVANTA_TARJETAS_VIRTUALES").value_or("") == "1" || virtuales_por_root();
  std::vector<EnlaceKernel> elegidos;
  for (const auto& e : hechos.enlaces) {
    if (e.banderas & IFF_LOOPBACK) continue;
    if (es_fisica(e) || (virtuales && (e.tipo == "veth" || e.tipo == "dummy")))
      elegidos.push_back(e);
  }
  return elegidos;
}

}  // namespace

std::vector<std::string> nombres_listados_linux(const LeerEntorno& entorno) {
  auto hechos = leer_kernel();
  if (!hechos) return {};
  std::vector<std::string> nombres;
  for (auto& e : listados(*hechos, entorno)) nombres.push_back(std::move(e.nombre));
  return nombres;
}

std::vector<Tarjeta> leer_tarjetas_linux(const LeerEntorno& entorno, const FuentesDns& fuentes) {
  auto hechos = leer_kernel();
  if (!hechos) return {};
  const std::vector<EnlaceKernel> elegidos = listados(*hechos, entorno);
  if (elegidos.empty()) return {};

  DnsDeServicios servicios;
  // Only the listed links are passed, so the others cost no calls on the bus.
  if (fuentes.servicios) servicios = dns_de_servicios(fuentes.bus, elegidos);
  std::vector<std::string> globales;
  if (servicios.resolved) {
    // Index 0 holds the servers systemd-resolved ties to no link; the other indices are looked up
    // per adapter below.
    if (auto it = servicios.por_indice.find(0); it != servicios.por_indice.end()) globales = it->second;
  } else {
    globales = servidores_resolv_conf(leer_todo(fuentes.resolv_conf));
  }

  std::vector<Tarjeta> tarjetas;
  for (const EnlaceKernel& enlace : elegidos) {
    const EnlaceKernel* e = &enlace;
    Tarjeta t;
    t.nombre = e->nombre;
    t.descripcion = descripcion_de(*e);
    const auto nm = servicios.estado_nm.find(e->nombre);
    t.estado = estado_de_enlace(*e, *hechos, nm == servicios.estado_nm.end() ? std::nullopt
                                                                           : std::optional<uint32_t>(nm->second));
    t.indice = static_cast<uint32_t>(e->indice);
    // The first address in the kernel's list is the one shown; without one, t.ip stays empty.
    auto dir = std::ranges::find(hechos->direcciones, e->indice, &DireccionKernel::indice);
    if (dir != hechos->direcciones.end()) t.ip = dir->ip;
    // A gateway only in the source table (a session's browser adapter) is no route of the
    // system's: shown, but with the metric of none.
    t.puerta = puerta_de_enlace(*hechos, e->indice);
    // Capped at the highest metric that still means a gateway (METRICA_CON_PUERTA): a route of
    // metric 20100 is shown as 9998. Without a route the field keeps its default.
    if (auto rutas = rutas_de(*hechos, e->nombre); !rutas.empty())
      t.metrica = static_cast<int32_t>(std::min<uint32_t>(rutas.front().metrica, 9998));
    // NetworkManager's list, when there is one, stands alone even if empty. Otherwise the link's
    // own servers come first and the system-wide ones that fit it follow.
    if (auto it = servicios.por_nombre.find(e->nombre); it != servicios.por_nombre.end()) {
      t.dns = it->second;
    } else {
      auto propio = servicios.por_indice.find(e->indice);
      if (propio != servicios.por_indice.end()) t.dns = propio->second;
      auto extra = dns_globales_de(globales, *hechos, e->indice);
      t.dns.insert(t.dns.end(), extra.begin(), extra.end());
    }
    // A server can be both the link's own and system-wide; the earlier place wins.
    t.dns = quitar_repetidos(std::move(t.dns));
    tarjetas.push_back(std::move(t));
  }
  return tarjetas;
}

}  // namespace duvanta
