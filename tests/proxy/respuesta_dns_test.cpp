// The reply checks of the resolver, on hand-made messages: every hostile or broken reply is
// refused, and only an A record at the end of the asked name's CNAME chain is taken.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "proxy/dns.hpp"

namespace duvanta {
namespace {

using Bytes = std::vector<uint8_t>;

// The left operand is taken by value, so a chain of + builds a message piece by piece and leaves
// the named pieces unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes nombre(std::string_view texto) {
  Bytes b;
  while (!texto.empty()) {
    const size_t punto = texto.find('.');
    const auto parte = texto.substr(0, punto);
    b.push_back(static_cast<uint8_t>(parte.size()));
    b.insert(b.end(), parte.begin(), parte.end());
    // Without the npos branch, npos + 1 would wrap to 0 and the last label would be encoded
    // forever.
    texto = punto == std::string_view::npos ? std::string_view{} : texto.substr(punto + 1);
  }
  b.push_back(0);
  return b;
}
Bytes n16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes n32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// The data length is computed from `datos`, so records built here are consistent; cases that need
// a wrong length or a cut record spell out their bytes by hand.
Bytes registro(const Bytes& dueno, uint16_t tipo, uint16_t clase, uint32_t ttl, const Bytes& datos) {
  return dueno + n16(tipo) + n16(clase) + n32(ttl) + n16(static_cast<uint16_t>(datos.size())) + datos;
}
Bytes a(const Bytes& dueno, Ipv4 ip, uint32_t ttl = 300, uint16_t clase = 1) {
  return registro(dueno, 1, clase, ttl, {ip[0], ip[1], ip[2], ip[3]});
}
Bytes cname(const Bytes& dueno, std::string_view destino, uint32_t ttl = 300) {
  return registro(dueno, 5, 1, ttl, nombre(destino));
}
// `minimo` is the last number of the SOA data, after both names and four fillers, so a parser must
// walk all of them to reach it.
Bytes soa(uint32_t ttl, uint32_t minimo) {
  return registro(nombre("ejemplo.es"), 6, 1, ttl,
                  nombre("ns.ejemplo.es") + nombre("admin.ejemplo.es") + n32(1) + n32(2) + n32(3) + n32(4) + n32(minimo));
}

constexpr uint16_t ID = 0x4b1d;
const Bytes CONSULTA = *consulta_dns(ID, "www.Ejemplo.es");
const Bytes PREGUNTADO = nombre("www.Ejemplo.es");
// The two top bits mark a pointer and the rest is the offset, 12: the first byte after the header.
const Bytes PUNTERO = {0xc0, 0x0c};  // the name of the question
constexpr Ipv4 IP = {10, 20, 30, 40}, OTRA = {9, 9, 9, 9};

// The defaults give a well-formed reply with no answers, so each case overrides only what it is
// about. The question's letter case differs from CONSULTA's, which makes every accepted reply also
// a check that names compare without regard to case.
struct Mensaje {
  uint16_t id = ID;
  // The cases vary this byte: 0x01 clears QR, 0x83 adds TC, and 0xf9 keeps QR and RD with opcode
  // 15.
  uint8_t banderas = 0x81;  // QR, opcode QUERY, RD
  uint8_t rcode = 0;
  std::vector<Bytes> preguntas = {nombre("WWW.ejemplo.ES") + n16(1) + n16(1)};
  std::vector<Bytes> respuestas;
  std::vector<Bytes> autoridad;

  // The counts come from the vectors, so header and sections agree; a false count has to be
  // patched into the result afterwards.
  Bytes bytes() const {
    Bytes m = n16(id) + Bytes{banderas, uint8_t(0x80 | rcode)} + n16(uint16_t(preguntas.size())) +
              n16(uint16_t(respuestas.size())) + n16(uint16_t(autoridad.size())) + n16(0);
    for (const auto* seccion : {&preguntas, &respuestas, &autoridad})
      for (const auto& x : *seccion) m = m + x;
    return m;
  }
};

TEST(RespuestaDns, ConsultaConEdns0) {
  // RD is the only flag set, with one question and one additional record. That record is the OPT:
  // root name, type 41, a UDP size of 0x04d0 = 1232 in the class field, then zero TTL and no data.
  const Bytes esperado = n16(ID) + Bytes{1, 0, 0, 1, 0, 0, 0, 0, 0, 1} + PREGUNTADO + n16(1) + n16(1) +
                         Bytes{0, 0, 41, 0x04, 0xd0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(CONSULTA, esperado);
  // A name of more than 255 bytes on the wire cannot be asked.
  std::string largo;
  // Four labels of 63 take 4 × 64 + 1 = 257 bytes on the wire. Cut to 253 characters, the last
  // label has 61, giving 3 × 64 + 62 + 1 = 255, the longest name allowed.
  for (int i = 0; i < 4; ++i) largo += std::string(63, 'x') + ".";
  EXPECT_FALSE(consulta_dns(1, largo));
  EXPECT_TRUE(consulta_dns(1, largo.substr(0, 253)));
}

TEST(RespuestaDns, TablaDeRespuestas) {
  const RespuestaDns ajena{}, negativa{.veredicto = Veredicto::negativa},
      truncada{.veredicto = Veredicto::truncada}, fallo{.veredicto = Veredicto::fallo_servidor};
  auto direccion = [](Ipv4 ip, uint32_t ttl) { return RespuestaDns{.veredicto = Veredicto::direccion, .ip = ip, .ttl = ttl}; };
  auto con_soa = [](uint32_t ttl) { return RespuestaDns{.veredicto = Veredicto::negativa, .ttl = ttl, .con_soa = true}; };
  const Bytes asked = nombre("www.ejemplo.es");
  struct Caso {
    const char* que;
    Mensaje m;
    RespuestaDns esperada;
  };
  // OTRA marks an address that must never be returned. Answer order does not matter: the chain
  // case lists its A first and still yields min(300, 100, 50) = 50, and an A on a name that also
  // has a CNAME is passed over. TC decides before the answers are parsed, so cut answers still
  // give `truncada`. Header and question take 12 + 20 bytes, so the first answer starts at 32 =
  // 0x20, which is why that pointer refers to itself. Negative replies take the lower of the SOA's
  // TTL and minimum; a cut SOA leaves the verdict negative, without a TTL.
  const Caso casos[] = {
      {"A of the asked name, other letter case", {.respuestas = {a(nombre("www.EJEMPLO.es"), IP)}}, direccion(IP, 300)},
      {"A through a compression pointer", {.respuestas = {a(PUNTERO, IP, 77)}}, direccion(IP, 77)},
      {"CNAME chain, lowest TTL", {.respuestas = {a(nombre("b.cdn.net"), IP, 300), cname(asked, "a.cdn.net", 100),
                                                  cname(nombre("a.cdn.net"), "b.cdn.net", 50)}},
       direccion(IP, 50)},
      {"the first A of the chain's end", {.respuestas = {a(asked, OTRA), cname(asked, "a.cdn.net"), a(nombre("a.cdn.net"), IP)}},
       direccion(IP, 300)},
      {"record of another name skipped", {.respuestas = {a(nombre("otro.es"), OTRA), a(asked, IP)}}, direccion(IP, 300)},
      // Hostile or broken replies.
      {"QR clear (a query)", {.banderas = 0x01, .respuestas = {a(PUNTERO, OTRA)}}, ajena},
      {"TC set", {.banderas = 0x83, .respuestas = {a(PUNTERO, OTRA)}}, truncada},
      {"TC set, answers cut", {.banderas = 0x83, .respuestas = {Bytes{0xc0, 0x0c, 0, 1}}}, truncada},
      {"A owned by another name", {.respuestas = {a(nombre("otro.es"), OTRA)}}, negativa},
      {"A of class CHAOS", {.respuestas = {a(asked, OTRA, 300, 3)}}, negativa},
      {"opcode 15", {.banderas = 0xf9, .respuestas = {a(PUNTERO, OTRA)}}, ajena},
      {"question naming another name", {.preguntas = {nombre("otro.es") + n16(1) + n16(1)}, .respuestas = {a(PUNTERO, OTRA)}}, ajena},
      {"question of class CHAOS", {.preguntas = {asked + n16(1) + n16(3)}, .respuestas = {a(PUNTERO, OTRA)}}, ajena},
      {"question of type AAAA", {.preguntas = {asked + n16(28) + n16(1)}, .respuestas = {a(PUNTERO, OTRA)}}, ajena},
      {"no question", {.preguntas = {}, .respuestas = {a(asked, OTRA)}}, ajena},
      {"two questions", {.preguntas = {asked + n16(1) + n16(1), asked + n16(1) + n16(1)}}, ajena},
      {"question with a longer name", {.preguntas = {nombre("www.ejemplo.es.x") + n16(1) + n16(1)}}, ajena},
      {"CNAME chain not starting at the asked name", {.respuestas = {cname(nombre("otro.es"), "a.cdn.net"),
                                                                     a(nombre("a.cdn.net"), OTRA)}},
       negativa},
      {"CNAME loop", {.respuestas = {cname(asked, "a.cdn.net"), cname(nombre("a.cdn.net"), "www.ejemplo.es")}}, ajena},
      {"another ID", {.id = ID + 1, .respuestas = {a(PUNTERO, OTRA)}}, ajena},
      {"A data cut off", {.respuestas = {Bytes{0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 9, 0, 4, 1, 2}}}, ajena},
      {"pointer forwards", {.respuestas = {Bytes{0xc0, 0xf0} + a(PUNTERO, OTRA)}}, ajena},
      {"pointer to itself", {.respuestas = {Bytes{0xc0, 0x20, 0, 1, 0, 1, 0, 0, 0, 9, 0, 4, 1, 2, 3, 4}}}, ajena},
      {"label type 0x40", {.respuestas = {Bytes{0x41, 'x', 0, 0, 1, 0, 1, 0, 0, 0, 9, 0, 4, 1, 2, 3, 4}}}, ajena},
      {"SERVFAIL", {.rcode = 2}, fallo},
      {"REFUSED with an A", {.rcode = 5, .respuestas = {a(PUNTERO, OTRA)}}, fallo},
      {"NXDOMAIN with an A", {.rcode = 3, .respuestas = {a(PUNTERO, OTRA)}}, negativa},
      {"NXDOMAIN: SOA minimum lower", {.rcode = 3, .autoridad = {soa(3600, 60)}}, con_soa(60)},
      {"NODATA: SOA TTL lower", {.autoridad = {soa(20, 300)}}, con_soa(20)},
      {"NODATA without SOA", {}, negativa},
      {"SOA cut", {.rcode = 3, .autoridad = {registro(nombre("es"), 6, 1, 60, nombre("ns.es") + n32(1))}}, negativa},
  };
  for (const auto& caso : casos) EXPECT_EQ(leer_respuesta_dns(caso.m.bytes(), CONSULTA), caso.esperada) << caso.que;

  // Too short for a header; an answer count past the end.
  EXPECT_EQ(leer_respuesta_dns(Bytes(11, 0), CONSULTA), ajena);
  Bytes de_mas = Mensaje{.respuestas = {a(PUNTERO, IP)}}.bytes();
  // Byte 7 is the low half of the answer count: it now promises two records where the message
  // holds one.
  de_mas[7] = 2;
  EXPECT_EQ(leer_respuesta_dns(de_mas, CONSULTA), ajena);
}

TEST(RespuestaDns, TramasTcp) {
  const Bytes trama = trama_tcp_dns(CONSULTA);
  EXPECT_EQ(trama, n16(uint16_t(CONSULTA.size())) + CONSULTA);
  // Arriving in pieces: incomplete until the last byte, then one frame, whatever follows.
  for (size_t n = 0; n < trama.size(); ++n)
    EXPECT_EQ(leer_trama_tcp(std::span(trama).first(n)).estado, EstadoTrama::faltan) << n;
  // The second input carries the start of another frame, which must not be counted in `largo`.
  for (const Bytes& datos : {trama, trama + Bytes{0, 5, 1}}) {
    const auto l = leer_trama_tcp(datos);
    EXPECT_EQ(l.estado, EstadoTrama::completa);
    EXPECT_EQ(l.largo, trama.size());
  }
  // A zero length is an error, not an empty frame.
  EXPECT_EQ(leer_trama_tcp(Bytes{0, 0, 1}).estado, EstadoTrama::error);
  // The longest frame.
  Bytes grande = n16(0xffff) + Bytes(0xffff, 7);
  // `largo` includes the two length bytes: 0xffff + 2 = 0x10001, which no longer fits in 16 bits.
  EXPECT_EQ(leer_trama_tcp(grande).largo, 0x10001u);
}

}  // namespace
}  // namespace duvanta
