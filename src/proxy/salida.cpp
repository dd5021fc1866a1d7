#include <algorithm>
#include <memory>

#include "proxy/dns.hpp"
#include "proxy/salida.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

constexpr auto ESPERA_DNS = std::chrono::milliseconds(2500);
constexpr size_t MAXIMO_DATAGRAMA = 1500;

struct Cierre {
  int s;
  ~Cierre() { cerrar_zocalo(s); }
};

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
  std::lock_guard g(cache.m);
  auto it = cache.entradas.find(std::string(nombre));
  if (it != cache.entradas.end() && it->second.hasta > reloj.ahora()) return it->second.ip;
  return std::nullopt;
}

std::optional<Ipv4> resolver_nombre(std::string_view nombre, const RutaProxy& ruta, CacheDns& cache,
                                    Reloj& reloj) {
  if (auto conocido = nombre_conocido(nombre, cache, reloj)) return conocido;
  if (!ruta.ip) return std::nullopt;
  std::string clave(nombre);

  Cierre s{zocalo_udp()};
  if (s.s < 0 || !ligar_a_tarjeta(s.s, *ruta.ip) || !espera_recepcion(s.s, ESPERA_DNS)) return std::nullopt;

  uint16_t id = id_aleatorio();
  auto consulta = consulta_dns(id, nombre);
  if (!consulta) return std::nullopt;

  std::vector<Ipv4> preguntados;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[MAXIMO_DATAGRAMA]);
  for (Ipv4 servidor : servidores_dns(ruta)) {
    if (enviar_a(s.s, consulta->data(), consulta->size(), servidor, 53) < 0) continue;
    preguntados.push_back(servidor);
    Ipv4 de{};
    uint16_t puerto_de = 0;
    long n = recibir_de(s.s, buffer.get(), MAXIMO_DATAGRAMA, de, puerto_de);
    if (n < 0 || puerto_de != 53) continue;
    if (std::find(preguntados.begin(), preguntados.end(), de) == preguntados.end()) continue;
    auto respuesta = leer_respuesta_dns(std::span(buffer.get(), static_cast<size_t>(n)), id);
    if (!respuesta) continue;
    uint32_t ttl = std::clamp<uint32_t>(respuesta->ttl, 30, 600);
    {
      std::lock_guard g(cache.m);
      cache.entradas[clave] = {respuesta->ip, reloj.ahora() + std::chrono::seconds(ttl)};
    }
    return respuesta->ip;
  }
  return std::nullopt;
}

}  // namespace duvanta
