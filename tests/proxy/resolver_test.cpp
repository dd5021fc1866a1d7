#include <gtest/gtest.h>
#include <net/if.h>

#include <atomic>
#include <cstdlib>
#include <thread>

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
// Two distinct addresses, so the result of a lookup shows which reply was accepted.
constexpr Ipv4 HALLADA = {10, 20, 30, 40}, AJENA = {9, 9, 9, 9};
// "otr.ejemplo.es", where registro_cname points.
const Bytes OTR = {3, 'o', 't', 'r', 7, 'e', 'j', 'e', 'm', 'p', 'l', 'o', 2, 'e', 's', 0};
// Added to lo where a lookup may reach the public servers, so that those queries end at the
// scripted servers of the test.
const std::vector<std::string> PUBLICOS = {"1.1.1.1/32", "8.8.8.8/32"};

// Leaves the second member empty; otro_remitente fills it to answer from an address other than the
// one asked.
Guion con(std::function<Bytes(const Bytes&)> f) { return {std::move(f), {}}; }
Guion bien(Ipv4 ip = HALLADA, uint32_t ttl = 300) {
  return con([=](const Bytes& q) { return respuesta_dns(q, {registro_a(ip, ttl)}); });
}
// The reply carries an address besides its error code, so a lookup that ignored the code would
// return HALLADA and fail the test.
Guion rcode(uint8_t codigo) { return con([=](const Bytes& q) { return respuesta_dns(q, {registro_a(HALLADA)}, codigo); }); }

// Pins the wire format byte by byte: ID 0xbeef, recursion desired, one question and one additional
// record. Letter case is kept as given, so the capital E stays in the query.
TEST(ConsultaDns, FormatoExacto) {
  // The question, then an EDNS0 record announcing 1232 bytes.
  Bytes esperado = {0xbe, 0xef, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 3, 'w', 'w', 'w', 7, 'E', 'j', 'e', 'm', 'p',
                    'l', 'o', 2, 'e', 's', 0, 0, 1, 0, 1, 0, 0, 41, 0x04, 0xd0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(consulta_dns(0xbeef, "www.Ejemplo.es"), esperado);
  // Trailing dots add no empty labels: even two give the same bytes as none.
  EXPECT_EQ(consulta_dns(0xbeef, "www.Ejemplo.es.."), esperado);
  // An empty label before or between others, or a name with no label at all, yields no query.
  for (std::string_view malo : {"", ".", "a..b", ".a"}) EXPECT_FALSE(consulta_dns(1, malo)) << malo;
  // A DNS label holds at most 63 bytes: 64 is refused and 63 is accepted.
  EXPECT_FALSE(consulta_dns(1, std::string(64, 'x') + ".es"));
  EXPECT_TRUE(consulta_dns(1, std::string(63, 'x') + ".es"));
}

// The whole text must be an address: spaces, signs, a fifth part, values above 255 and leading
// zeros such as "04" are refused, while a lone "0" is valid.
TEST(LeerIpv4, SoloCuatroOctetosDecimales) {
  EXPECT_EQ(leer_ipv4("192.168.1.20"), (Ipv4{192, 168, 1, 20}));
  EXPECT_EQ(leer_ipv4("0.0.0.0"), (Ipv4{0, 0, 0, 0}));
  for (std::string_view malo : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "1.2.3.04",
                                "1..2.3", "1.2.3.4.", "a.b.c.d", "1.2.3.-4", "0001.2.3.4", "fe80::1"})
    EXPECT_FALSE(leer_ipv4(malo)) << malo;
}

// Each case lists the route's own servers, what each address replies, the exact order in which
// servers must be asked, and the result. A reply that fails a check must lead to the next server,
// not end the lookup.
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
  // Dropping the last byte leaves the address record with three of its four data bytes.
  Guion datos_cortados = con([](const Bytes& q) {
    Bytes r = respuesta_dns(q, {registro_a({9, 9, 9, 9})});
    r.resize(r.size() - 1);
    return r;
  });
  Guion otro_remitente{[](const Bytes& q) { return respuesta_dns(q, {registro_a({9, 9, 9, 9})}); }, OTRO};
  Guion solo_cname = con([](const Bytes& q) { return respuesta_dns(q, {registro_cname()}); });
  // The address belongs to otr.ejemplo.es, not to the asked name, and is valid only because the
  // CNAME before it links the two.
  Guion cname_y_a = con([](const Bytes& q) { return respuesta_dns(q, {registro_cname(), registro_a_de(OTR, HALLADA)}); });
  // Answers without an address of the asked name: the next server is asked.
  Guion a_de_otro = con([](const Bytes& q) { return respuesta_dns(q, {registro_a_de(OTR, AJENA)}); });
  // The bytes 0xc0 0x0c are a compression pointer to offset 12, where the question's name starts,
  // so the owner is the asked name and only the class, 3, is wrong.
  Guion clase_chaos = con([](const Bytes& q) { return respuesta_dns(q, {registro_a_de({0xc0, 0x0c}, AJENA, 300, 3)}); });
  // otr.ejemplo.es is an alias of x.ejemplo.es, which has an address; the asked name has none.
  Guion cname_ajeno = con([](const Bytes& q) {
    // The label "x" followed by a pointer to the asked name spells x.ejemplo.es in 4 bytes, which
    // is the data length written in the CNAME record below.
    const Bytes x = {1, 'x', 0xc0, 0x0c};
    Bytes cname = OTR + Bytes{0, 5, 0, 1, 0, 0, 1, 0, 0, 4} + x;
    return respuesta_dns(q, {cname, registro_a_de(x, AJENA)});
  });
  // Own servers come first and the public ones fill up to four in total. With A, B and C only P1
  // still fits, so the lookup fails although P2 would have answered.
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
      {"A de otro nombre", {A, B}, {{A, a_de_otro}, {B, bien()}}, {A, B}, HALLADA},
      {"A de clase CHAOS", {A, B}, {{A, clase_chaos}, {B, bien()}}, {A, B}, HALLADA},
      {"cadena CNAME ajena", {A, B}, {{A, cname_ajeno}, {B, bien()}}, {A, B}, HALLADA},
  };
  for (const auto& caso : casos) {
    en_red_aislada(
        [&] {
          // Created inside the lambda because a socket belongs to the namespace of the thread that
          // opens it.
          ServidoresDns servidores(caso.guiones);
          // A new cache for each case: all of them ask for the same name, and a kept answer would
          // hide the queries.
          CacheDns cache;
          EXPECT_EQ(resolver_nombre("ejemplo.es", {LOCAL, caso.dns}, cache), caso.resultado) << caso.nombre;
          EXPECT_EQ(servidores.preguntados(), caso.preguntados) << caso.nombre;
          auto consultas = servidores.consultas();
          // The same query, ID included, goes to each server asked.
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
  // A TTL of 5 is raised to 30 s, 86400 is cut to 600 s and 120 is used as it is.
  for (auto [ttl, vale] : {Caso{5, 30s}, Caso{86400, 600s}, Caso{120, 120s}}) {
    en_red_aislada([&] {
      ServidoresDns servidores({{A, bien(HALLADA, ttl)}});
      RelojFalso reloj;
      CacheDns cache;
      RutaProxy ruta{LOCAL, {A}};
      ASSERT_EQ(resolver_nombre("ejemplo.es", ruta, cache, reloj), HALLADA);
      // One second before the limit the answer still comes from the cache; at exactly the limit it
      // has expired and a second query is sent.
      reloj.dormir(vale - 1s);
      EXPECT_EQ(resolver_nombre("ejemplo.es", ruta, cache, reloj), HALLADA);
      EXPECT_EQ(servidores.consultas().size(), 1u) << ttl;
      reloj.dormir(1s);
      EXPECT_EQ(resolver_nombre("ejemplo.es", ruta, cache, reloj), HALLADA);
      EXPECT_EQ(servidores.consultas().size(), 2u) << ttl;
    });
  }
}

TEST(ResolverNombre, ClavesDeCacheSinMayusculasYSinRutaNoPregunta) {
  NECESITA_ROOT();
  en_red_aislada([] {
    ServidoresDns servidores({{A, bien()}});
    CacheDns cache;
    RutaProxy ruta{LOCAL, {A}};
    // Eight lookups share two cache keys, with and without the final dot, so only two queries go
    // out.
    for (int vuelta = 0; vuelta < 2; ++vuelta)
      for (auto nombre : {"Ejemplo.es", "ejemplo.es", "ejemplo.es.", "EJEMPLO.ES."})
        EXPECT_EQ(resolver_nombre(nombre, ruta, cache), HALLADA) << nombre;
    // Letter case does not make a key; the trailing dot does, with the same question.
    auto consultas = servidores.consultas();
    ASSERT_EQ(consultas.size(), 2u);
    const Bytes sin_punto = *consulta_dns(0, "ejemplo.es");
    // The first two bytes are the ID, which differs between lookups, so the comparison starts
    // after them.
    EXPECT_EQ(Bytes(consultas[1].bytes.begin() + 2, consultas[1].bytes.end()), Bytes(sin_punto.begin() + 2, sin_punto.end()));

    // None of these three lookups may send a query: there is no local address, the name is
    // malformed, or the name is already an address. The count therefore stays at 2.
    CacheDns vacia;
    EXPECT_EQ(resolver_nombre("otro.es", {std::nullopt, {A}}, vacia), std::nullopt);
    EXPECT_EQ(resolver_nombre("a..b", ruta, vacia), std::nullopt);
    EXPECT_EQ(resolver_nombre("10.1.2.3", {}, vacia), (Ipv4{10, 1, 2, 3}));
    EXPECT_EQ(servidores.consultas().size(), 2u);
  });
}

Bytes truncada(const Bytes& q) {
  Bytes r = respuesta_dns(q, {});
  // Byte 2 is the first flags byte, and 0x02 in it is the TC bit.
  r[2] |= 0x02;
  return r;
}

// A reply too long for UDP: the server sets TC and the lookup asks it again over TCP, from
// the route's address, with the same query. Without a TCP listener the next server is asked.
TEST(ResolverNombre, RespuestaTruncadaSePideOtraVezPorTcp) {
  NECESITA_ROOT();
  // Differs from LOCAL, so the origin checks prove that both the UDP and the TCP query left from
  // the route's address.
  constexpr Ipv4 ORIGEN = {127, 0, 0, 7};
  en_red_aislada(
      [&] {
        {  // with a TCP listener
          Guion largo = con(truncada);
          largo.tcp = [](const Bytes& q) {
            std::vector<Bytes> registros = {registro_cname(), registro_a_de(OTR, HALLADA)};
            // Fills the reply beyond the 1232 bytes announced for UDP. HALLADA stays the first
            // address, and that is the one the lookup must return.
            for (uint8_t i = 0; i < 120; ++i) registros.push_back(registro_a_de(OTR, {10, 0, 0, i}));
            return respuesta_dns(q, registros);
          };
          // B would answer AJENA, so moving on to it instead of retrying A over TCP would show in
          // the result.
          ServidoresDns servidores({{A, largo}, {B, bien(AJENA)}});
          CacheDns cache;
          EXPECT_EQ(resolver_nombre("ejemplo.es", {ORIGEN, {A, B}}, cache), HALLADA);
          const auto consultas = servidores.consultas();
          ASSERT_EQ(consultas.size(), 2u);
          EXPECT_FALSE(consultas[0].tcp);
          EXPECT_TRUE(consultas[1].tcp);
          EXPECT_EQ(consultas[1].servidor, A);
          EXPECT_EQ(consultas[1].bytes, consultas[0].bytes);
          EXPECT_EQ(consultas[0].origen, ORIGEN);
          EXPECT_EQ(consultas[1].origen, ORIGEN);
          EXPECT_GT(largo.tcp(consultas[0].bytes).size(), 1500u);
        }

        // Uses the same addresses as the servers above, whose inner scope has ended by now.
        ServidoresDns sin_tcp({{A, con(truncada)}, {B, bien(AJENA)}});
        CacheDns otra;
        EXPECT_EQ(resolver_nombre("ejemplo.es", {ORIGEN, {A, B}}, otra), AJENA);
        EXPECT_EQ(sin_tcp.preguntados(), (std::vector<Ipv4>{A, B}));
      },
      {"127.0.0.7/32"});
}

// Datagrams that are no reply to the query (another ID, a query, another opcode, another
// question, no DNS at all) arrive first: they are ignored and the real reply is taken from
// the same server, without asking the next one.
TEST(ResolverNombre, BasuraAntesDeLaRespuestaNoHaceFallar) {
  NECESITA_ROOT();
  en_red_aislada([] {
    Guion con_basura = bien();
    con_basura.antes = [](const Bytes& q) {
      // Hides the outer con: this one starts from a well-formed reply with the wrong address and
      // applies a single change, so that change alone must get it rejected.
      auto con = [&](auto cambio) {
        Bytes r = respuesta_dns(q, {registro_a(AJENA)});
        cambio(r);
        return r;
      };
      Bytes otra_pregunta = q;
      // Offset 12 holds the length of the first label and 13 its first letter, so "ejemplo"
      // becomes "djemplo".
      otra_pregunta[13] ^= 0x01;
      return std::vector<Bytes>{
          respuesta_dns(q, {registro_a(AJENA)}, 0, 1),                // another ID
          con([](Bytes& r) { r[2] &= 0x7f; }),                        // QR clear
          con([](Bytes& r) { r[2] |= 0x78; }),                        // opcode 15
          respuesta_dns(otra_pregunta, {registro_a(AJENA)}),          // another name asked
          con([&](Bytes& r) { r[12 + pregunta_de(q).size() - 1] = 3; }),  // question of class CHAOS
          {1, 2, 3},
          con([](Bytes& r) { r.resize(r.size() - 2); }),              // cut short
      };
    };
    ServidoresDns servidores({{A, con_basura}, {B, bien(AJENA)}});
    CacheDns cache;
    EXPECT_EQ(resolver_nombre("ejemplo.es", {LOCAL, {A, B}}, cache), HALLADA);
    EXPECT_EQ(servidores.preguntados(), std::vector<Ipv4>{A});
  });
}

// A negative answer with an SOA is kept for its SOA's time (at most 30 s); one without an
// SOA is not kept.
TEST(ResolverNombre, RespuestaNegativaSeGuardaPoco) {
  NECESITA_ROOT();
  struct Caso {
    uint32_t minimo;
    std::chrono::seconds vale;
  };
  en_red_aislada(
      [] {
        // The SOA's own TTL is 3600 in both cases, so the minimum decides: 10 gives 10 s, while
        // 3600 is capped at 30 s.
        for (auto [minimo, vale] : {Caso{10, 10s}, Caso{3600, 30s}}) {
          // Only A sends an SOA. The failure is still kept after P1 and P2 reply without one.
          ServidoresDns servidores(
              {{A, con([=](const Bytes& q) { return respuesta_dns(q, {}, 3, 0, {registro_soa(3600, minimo)}); })},
               {P1, rcode(3)},
               {P2, rcode(3)}});
          RelojFalso reloj;
          CacheDns cache;
          RutaProxy ruta{LOCAL, {A}};
          EXPECT_EQ(resolver_nombre("nohay.es", ruta, cache, reloj), std::nullopt);
          reloj.dormir(vale - 1s);
          EXPECT_EQ(resolver_nombre("NoHay.es", ruta, cache, reloj), std::nullopt);
          EXPECT_EQ(nombre_conocido("nohay.es", cache, reloj), std::nullopt);
          // The first lookup asked A, P1 and P2. The repeat in other letter case and
          // nombre_conocido add nothing; after expiry all three are asked again, making 6.
          EXPECT_EQ(servidores.consultas().size(), 3u) << minimo;
          reloj.dormir(1s);
          EXPECT_EQ(resolver_nombre("nohay.es", ruta, cache, reloj), std::nullopt);
          EXPECT_EQ(servidores.consultas().size(), 6u) << minimo;
        }
        ServidoresDns sin_soa({{A, rcode(3)}, {P1, rcode(3)}, {P2, rcode(3)}});
        CacheDns cache;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(resolver_nombre("nohay.es", {LOCAL, {A}}, cache), std::nullopt);
        EXPECT_EQ(sin_soa.consultas().size(), 6u);
      },
      PUBLICOS);
}

// The route's link goes away while its server stays silent: the lookup gives up instead of
// waiting its turn with each server, and asks no further one.
TEST(ResolverNombre, SeAbandonaCuandoLaRutaCae) {
  NECESITA_ROOT();
  en_red_aislada([] {
    // The empty reply stands for silence, so the lookup is left waiting on A.
    ServidoresDns servidores({{A, con([](const Bytes&) { return Bytes{}; })}, {B, bien()}});
    CacheDns cache;
    std::atomic<bool> vigente{true};
    // Waits until A has recorded the query before dropping the route, so the lookup is interrupted
    // while waiting and not before it starts.
    std::thread caida([&] {
      while (servidores.consultas().empty()) std::this_thread::sleep_for(10ms);
      vigente = false;
    });
    EXPECT_EQ(resolver_nombre("ejemplo.es", {LOCAL, {A, B}}, cache, reloj_real(), [&] { return vigente.load(); }),
              std::nullopt);
    // Joined before vigente and servidores, which the thread uses by reference, go out of scope.
    caida.join();
    EXPECT_EQ(servidores.preguntados(), std::vector<Ipv4>{A});
  });
}

// A lookup's sockets are bound to the route's link, as its connects are: by a link that does
// not reach the server (a veth has no way to loopback addresses) no one is asked; without a
// link, or with one that is gone, the link is found from the address.
TEST(ResolverNombre, LosZocalosVanPorElEnlaceDeLaRuta) {
  NECESITA_ROOT();
  en_red_aislada([] {
    ASSERT_EQ(std::system("ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up"), 0);
    struct Caso {
      const char* nombre;
      unsigned enlace;
      std::vector<Ipv4> preguntados;
      std::optional<Ipv4> resultado;
    };
    const Caso casos[] = {
        {"el enlace de la direccion", if_nametoindex("lo"), {A}, HALLADA},
        {"otro enlace", if_nametoindex("v0"), {}, std::nullopt},
        {"sin enlace", 0, {A}, HALLADA},
        {"un enlace que ya no existe", 999, {A}, HALLADA},
    };
    for (const auto& caso : casos) {
      ServidoresDns servidores({{A, bien()}});
      CacheDns cache;
      RutaProxy ruta{LOCAL, {A}};
      ruta.enlace = caso.enlace;
      EXPECT_EQ(resolver_nombre("ejemplo.es", ruta, cache), caso.resultado) << caso.nombre;
      EXPECT_EQ(servidores.preguntados(), caso.preguntados) << caso.nombre;
    }
  });
}

}  // namespace
}  // namespace duvanta
