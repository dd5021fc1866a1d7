#include <algorithm>
#include <memory>

#include "proxy/dns.hpp"
#include "proxy/salida.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;
using Instante = std::chrono::steady_clock::time_point;

constexpr auto ESPERA_DNS = 2500ms;
// How often a lookup waiting for an answer checks that its route still stands.
constexpr int VISTAZO_MS = 250;
// Large enough for any datagram: a server may send more than the EDNS0 size asked for.
constexpr size_t MAXIMO_DATAGRAMA = 65536;
constexpr size_t BLOQUE_TCP = 4096;
constexpr uint32_t TTL_MINIMO = 30, TTL_MAXIMO = 600;
// Negative answers are kept briefly, whatever their SOA says.
constexpr uint32_t TTL_NEGATIVO_MAXIMO = 30;

struct Cierre {
  int s;
  ~Cierre() { cerrar_zocalo(s); }
};

int ms_hasta(Instante limite) {
  auto queda = std::chrono::ceil<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(queda.count(), 0));
}

// The query again over TCP to `servidor`, from a socket bound as the UDP one is, within one
// more wait. Any failure counts as the server's.
RespuestaDns preguntar_por_tcp(const RutaProxy& ruta, Ipv4 servidor, const std::vector<uint8_t>& consulta) {
  const RespuestaDns fallo{.veredicto = Veredicto::fallo_servidor};
  const Instante limite = std::chrono::steady_clock::now() + ESPERA_DNS;
  Cierre s{zocalo_tcp()};
  if (s.s < 0 || !ligar_a_tarjeta(s.s, *ruta.ip, ruta.enlace)) return fallo;
  if (conectar_con_espera(s.s, servidor, 53, std::chrono::milliseconds(ms_hasta(limite))) != Conectado::si)
    return fallo;
  const auto trama = trama_tcp_dns(consulta);
  for (size_t hecho = 0; hecho < trama.size();) {
    long w = enviar_zocalo(s.s, trama.data() + hecho, trama.size() - hecho);
    if (w <= 0) return fallo;
    hecho += static_cast<size_t>(w);
  }
  std::vector<uint8_t> recibido;
  while (true) {
    const auto lectura = leer_trama_tcp(recibido);
    if (lectura.estado == EstadoTrama::error) return fallo;
    if (lectura.estado == EstadoTrama::completa) {
      auto r = leer_respuesta_dns(std::span(recibido).subspan(2, lectura.largo - 2), consulta);
      return r.veredicto == Veredicto::truncada || r.veredicto == Veredicto::ajena ? fallo : r;
    }
    const int ms = ms_hasta(limite);
    if (ms == 0 || !esperar_lectura(s.s, ms)) return fallo;
    const size_t antes = recibido.size();
    recibido.resize(antes + BLOQUE_TCP);
    long n = recibir_zocalo(s.s, recibido.data() + antes, BLOQUE_TCP);
    if (n <= 0) return fallo;
    recibido.resize(antes + static_cast<size_t>(n));
  }
}

}  // namespace

std::vector<Ipv4> servidores_dns(const RutaProxy& ruta) {
  std::vector<Ipv4> lista = ruta.dns;
  lista.push_back(DNS_PUBLICO_1);
  lista.push_back(DNS_PUBLICO_2);
  if (lista.size() > 4) lista.resize(4);
  return lista;
}

std::optional<Ipv4> nombre_conocido(std::string_view nombre, CacheDns& cache, Reloj& reloj) {
  if (auto literal = leer_ipv4(nombre)) return literal;
  if (auto entrada = cache.buscar(nombre, reloj.ahora())) return entrada->ip;
  return std::nullopt;
}

std::optional<Ipv4> resolver_nombre(std::string_view nombre, const RutaProxy& ruta, CacheDns& cache,
                                    Reloj& reloj, const RutaVigente& vigente) {
  if (auto literal = leer_ipv4(nombre)) return literal;
  if (auto entrada = cache.buscar(nombre, reloj.ahora())) return entrada->ip;
  if (!ruta.ip) return std::nullopt;

  Cierre s{zocalo_udp()};
  if (s.s < 0 || !ligar_a_tarjeta(s.s, *ruta.ip, ruta.enlace)) return std::nullopt;
  auto consulta = consulta_dns(id_aleatorio(), nombre);
  if (!consulta) return std::nullopt;

  std::vector<Ipv4> preguntados, por_tcp;
  // The shortest time a server's negative answer may be kept, when one came with an SOA.
  std::optional<uint32_t> negativa;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[MAXIMO_DATAGRAMA]);
  auto caida = [&] { return vigente && !vigente(); };
  for (Ipv4 servidor : servidores_dns(ruta)) {
    if (caida()) return std::nullopt;
    if (enviar_a(s.s, consulta->data(), consulta->size(), servidor, 53) < 0) continue;
    preguntados.push_back(servidor);
    const Instante limite = std::chrono::steady_clock::now() + ESPERA_DNS;
    // Until this server answers or its time is up; anything else that arrives is ignored.
    for (bool respondido = false; !respondido;) {
      const int ms = ms_hasta(limite);
      if (ms == 0) break;
      if (!esperar_lectura(s.s, std::min(ms, VISTAZO_MS))) {
        if (caida()) return std::nullopt;
        continue;
      }
      Ipv4 de{};
      uint16_t puerto_de = 0;
      long n = recibir_de(s.s, buffer.get(), MAXIMO_DATAGRAMA, de, puerto_de);
      if (n < 0) break;
      if (puerto_de != 53 || std::ranges::find(preguntados, de) == preguntados.end()) continue;
      auto r = leer_respuesta_dns(std::span(buffer.get(), static_cast<size_t>(n)), *consulta);
      // Each server is asked over TCP once at most.
      if (r.veredicto == Veredicto::truncada) {
        if (std::ranges::find(por_tcp, de) != por_tcp.end()) continue;
        por_tcp.push_back(de);
        r = preguntar_por_tcp(ruta, de, *consulta);
      }
      if (r.veredicto == Veredicto::direccion) {
        const uint32_t ttl = std::clamp(r.ttl, TTL_MINIMO, TTL_MAXIMO);
        const Instante ahora = reloj.ahora();
        cache.guardar(nombre, r.ip, ahora + std::chrono::seconds(ttl), ahora);
        return r.ip;
      }
      // A late word from a server asked before, without an address, changes nothing.
      if (r.veredicto == Veredicto::ajena || de != servidor) continue;
      if (r.veredicto == Veredicto::negativa && r.con_soa) negativa = std::min(r.ttl, negativa.value_or(r.ttl));
      respondido = true;
    }
  }
  if (negativa && *negativa > 0) {
    const Instante ahora = reloj.ahora();
    cache.guardar(nombre, std::nullopt, ahora + std::chrono::seconds(std::min(*negativa, TTL_NEGATIVO_MAXIMO)), ahora);
  }
  return std::nullopt;
}

}  // namespace duvanta
