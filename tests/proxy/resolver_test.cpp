#include <gtest/gtest.h>

#include "fakes/reloj_falso.hpp"
#include "proxy/dns.hpp"
#include "proxy/dns_prueba.hpp"
#include "proxy/salida.hpp"

namespace duvanta {
namespace {

using namespace prueba;
using namespace std::chrono_literals;

constexpr Ipv4 A = {127, 0, 0, 2}, B = {127, 0, 0, 3}, C = {127, 0, 0, 4}, OTRO = {127, 0, 0, 9};
constexpr Ipv4 P1 = DNS_PUBLICO_1, P2 = DNS_PUBLICO_2;
constexpr Ipv4 HALLADA = {10, 20, 30, 40};
const std::vector<std::string> PUBLICOS = {"1.1.1.1/32", "8.8.8.8/32"};

Guion con(std::function<Bytes(const Bytes&)> f) { return {std::move(f), {}}; }
Guion bien(Ipv4 ip = HALLADA, uint32_t ttl = 300) {
  return con([=](const Bytes& q) { return respuesta_dns(q, {registro_a(ip, ttl)}); });
}
Guion rcode(uint8_t codigo) { return con([=](const Bytes& q) { return respuesta_dns(q, {registro_a(HALLADA)}, codigo); }); }

TEST(ConsultaDns, FormatoExacto) {
  Bytes esperado = {0xbe, 0xef, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 'w', 'w', 'w', 7, 'E', 'j', 'e', 'm', 'p',
                    'l', 'o', 2, 'e', 's', 0, 0, 1, 0, 1};
  EXPECT_EQ(consulta_dns(0xbeef, "www.Ejemplo.es"), esperado);
  EXPECT_EQ(consulta_dns(0xbeef, "www.Ejemplo.es.."), esperado);
  for (std::string_view malo : {"", ".", "a..b", ".a"}) EXPECT_FALSE(consulta_dns(1, malo)) << malo;
  EXPECT_FALSE(consulta_dns(1, std::string(64, 'x') + ".es"));
  EXPECT_TRUE(consulta_dns(1, std::string(63, 'x') + ".es"));
}

TEST(LeerIpv4, SoloCuatroOctetosDecimales) {
  EXPECT_EQ(leer_ipv4("192.168.1.20"), (Ipv4{192, 168, 1, 20}));
  EXPECT_EQ(leer_ipv4("0.0.0.0"), (Ipv4{0, 0, 0, 0}));
  for (std::string_view malo : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "1.2.3.04",
                                "1..2.3", "1.2.3.4.", "a.b.c.d", "1.2.3.-4", "0001.2.3.4", "fe80::1"})
    EXPECT_FALSE(leer_ipv4(malo)) << malo;
}

TEST(ResolverNombre, OrdenDeServidoresYComprobacionesDeLaRespuesta) {
  NECESITA_ROOT();
  struct Caso {
    const char* nombre;
    std::vector<Ipv4> dns;
    std::map<Ipv4, Guion> guiones;
    std::vector<Ipv4> preguntados;
    std::optional<Ipv4> resultado;
  };
  Guion id_cambiado = con([](const Bytes& q) { return respuesta_dns(q, {registro_a({9, 9, 9, 9})}, 0, 1); });
  Guion datos_cortados = con([](const Bytes& q) {
    Bytes r = respuesta_dns(q, {registro_a({9, 9, 9, 9})});
    r.resize(r.size() - 1);
    return r;
  });
  Guion otro_remitente{[](const Bytes& q) { return respuesta_dns(q, {registro_a({9, 9, 9, 9})}); }, OTRO};
  Guion solo_cname = con([](const Bytes& q) { return respuesta_dns(q, {registro_cname()}); });
  Guion cname_y_a = con([](const Bytes& q) { return respuesta_dns(q, {registro_cname(), registro_a(HALLADA)}); });
  const Caso casos[] = {
      {"dos propios y los publicos", {A, B}, {{A, rcode(2)}, {B, rcode(3)}, {P1, id_cambiado}, {P2, bien()}},
       {A, B, P1, P2}, HALLADA},
      {"tres propios: 8.8.8.8 nunca", {A, B, C}, {{A, rcode(3)}, {B, rcode(3)}, {C, rcode(3)}, {P1, rcode(3)}, {P2, bien()}},
       {A, B, C, P1}, std::nullopt},
      {"sin propios", {}, {{P1, rcode(3)}, {P2, bien()}}, {P1, P2}, HALLADA},
      {"CNAME y luego A", {A}, {{A, cname_y_a}}, {A}, HALLADA},
      {"solo CNAME", {A, B}, {{A, solo_cname}, {B, bien()}}, {A, B}, HALLADA},
      {"ID distinto", {A, B}, {{A, id_cambiado}, {B, bien()}}, {A, B}, HALLADA},
      {"datos A cortados", {A, B}, {{A, datos_cortados}, {B, bien()}}, {A, B}, HALLADA},
      {"remitente inesperado", {A, B}, {{A, otro_remitente}, {B, bien()}}, {A, B}, HALLADA},
  };
  for (const auto& caso : casos) {
    en_red_aislada(
        [&] {
          ServidoresDns servidores(caso.guiones);
          CacheDns cache;
          EXPECT_EQ(resolver_nombre("ejemplo.es", {LOCAL, caso.dns}, cache), caso.resultado) << caso.nombre;
          EXPECT_EQ(servidores.preguntados(), caso.preguntados) << caso.nombre;
          auto consultas = servidores.consultas();
          for (auto& c : consultas) EXPECT_EQ(c.bytes, consultas.front().bytes) << caso.nombre;
        },
        PUBLICOS);
  }
}

TEST(ResolverNombre, LaCacheDuraElTtlEntre30Y600Segundos) {
  NECESITA_ROOT();
  struct Caso {
    uint32_t ttl;
    std::chrono::seconds vale;
  };
  for (auto [ttl, vale] : {Caso{5, 30s}, Caso{86400, 600s}, Caso{120, 120s}}) {
    en_red_aislada([&] {
      ServidoresDns servidores({{A, bien(HALLADA, ttl)}});
      RelojFalso reloj;
      CacheDns cache;
      RutaProxy ruta{LOCAL, {A}};
      ASSERT_EQ(resolver_nombre("ejemplo.es", ruta, cache, reloj), HALLADA);
      reloj.dormir(vale - 1s);
      EXPECT_EQ(resolver_nombre("ejemplo.es", ruta, cache, reloj), HALLADA);
      EXPECT_EQ(servidores.consultas().size(), 1u) << ttl;
      reloj.dormir(1s);
      EXPECT_EQ(resolver_nombre("ejemplo.es", ruta, cache, reloj), HALLADA);
      EXPECT_EQ(servidores.consultas().size(), 2u) << ttl;
    });
  }
}

TEST(ResolverNombre, ClavesDeCacheExactasYSinRutaNoPregunta) {
  NECESITA_ROOT();
  en_red_aislada([] {
    ServidoresDns servidores({{A, bien()}});
    CacheDns cache;
    RutaProxy ruta{LOCAL, {A}};
    for (int vuelta = 0; vuelta < 2; ++vuelta)
      for (auto nombre : {"Ejemplo.es", "ejemplo.es", "ejemplo.es."})
        EXPECT_EQ(resolver_nombre(nombre, ruta, cache), HALLADA) << nombre;
    auto consultas = servidores.consultas();
    ASSERT_EQ(consultas.size(), 3u);
    EXPECT_NE(consultas[0].bytes, consultas[1].bytes);
    // Same question: the trailing dot only makes a cache key of its own.
    EXPECT_EQ(Bytes(consultas[1].bytes.begin() + 2, consultas[1].bytes.end()),
              Bytes(consultas[2].bytes.begin() + 2, consultas[2].bytes.end()));

    CacheDns vacia;
    EXPECT_EQ(resolver_nombre("otro.es", {std::nullopt, {A}}, vacia), std::nullopt);
    EXPECT_EQ(resolver_nombre("a..b", ruta, vacia), std::nullopt);
    EXPECT_EQ(resolver_nombre("10.1.2.3", {}, vacia), (Ipv4{10, 1, 2, 3}));
    EXPECT_EQ(servidores.consultas().size(), 3u);
  });
}

}  // namespace
}  // namespace duvanta
