/*
 * Drives the HTTP exchange and the SOCKS handshake over real loopback sockets against a scripted
 * peer, and checks the parsing of location answers and the speed arithmetic with plain tables. For
 * HTTP, pedir connects and hands the socket to intercambio_http together with a fake clock, so the
 * 20-second limit is reached without waiting for it. Receive timeouts do run in real time and are
 * therefore set short.
 */
#include "diagnostico/http.hpp"

#include <gtest/gtest.h>

#include "diagnostico/prueba_conexion.hpp"
#include "diagnostico/servidor_guion.hpp"
#include "diagnostico/ubicacion.hpp"
#include "fakes/reloj_falso.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;
using namespace prueba;

// Moves one second at every look: the 20-second cut comes after twenty body reads.
class RelojPorLectura final : public Reloj {
 public:
  std::chrono::steady_clock::time_point ahora() override { return t_ += 1s; }
  void dormir(std::chrono::milliseconds) override {}

 private:
  std::chrono::steady_clock::time_point t_{};
};

// A failed connection comes back as the same kind of error as a failed exchange. On success the
// socket moves into intercambio_http.
Resultado<RespuestaHttp> pedir(const ServidorGuion& s, bool guardar, Reloj& reloj, Plazos plazos = {}) {
  auto c = conectar_local(s.puerto());
  if (!c) return fallo(c.error());
  return intercambio_http(std::move(*c), "ejemplo.prueba", "/json/?a=1", guardar, reloj, plazos);
}

TEST(IntercambioHttp, EnviaLaPeticionExacta) {
  ServidorGuion s({leer_peticion(), enviar("HTTP/1.1 200 OK\r\n\r\n")});
  RelojFalso reloj;
  ASSERT_TRUE(pedir(s, false, reloj));
  // The reply is sent only after the whole request has been read, so once pedir returns the peer
  // no longer writes to this text.
  EXPECT_EQ(s.recibido(),
            "GET /json/?a=1 HTTP/1.1\r\nHost: ejemplo.prueba\r\nUser-Agent: Duvanta\r\n"
            "Accept-Encoding: identity\r\nConnection: close\r\n\r\n");
}

TEST(IntercambioHttp, RespuestasDelServidor) {
  struct Caso {
    const char* nombre;
    std::vector<Paso> respuesta;
    std::string error;  // "" = success
    std::string cuerpo;
  };
  // Any status other than 200 is an error that quotes the status line, and redirects are not
  // followed. The 404 row expects the first 40 characters, ending at "nothing w"; the invalid byte
  // becomes the UTF-8 replacement character. A connection closed before the blank line still
  // counts as success with an empty body.
  const Caso casos[] = {
      {"HTTP/1.0", {enviar("HTTP/1.0 200 OK\r\nX: y\r\n\r\nhola")}, "", "hola"},
      {"redirect", {enviar("HTTP/1.1 301 Moved Permanently\r\nLocation: /otra\r\n\r\n")},
       "el servidor respondió HTTP/1.1 301 Moved Permanently", ""},
      {"long status line",
       {enviar("HTTP/1.1 404 Not Found because nothing was ever here\r\n\r\n")},
       "el servidor respondió HTTP/1.1 404 Not Found because nothing w", ""},
      {"invalid UTF-8", {enviar("HTTP/1.1 500 \xff\r\n\r\n")}, "el servidor respondió HTTP/1.1 500 \xEF\xBF\xBD", ""},
      {"short header", {enviar("HTTP/1.1\r\n\r\n")}, "el servidor respondió HTTP/1.1", ""},
      {"end split over reads",
       {enviar("HTTP/1.1 200 OK\r\n\r"), enviar("\nabc", 50ms), enviar("def", 50ms)}, "", "abcdef"},
      {"closed before the header", {enviar("HTTP/1.1 200 OK\r\n")}, "", ""},
  };
  for (const auto& c : casos) {
    // The request is consumed first: closing a socket with unread input can reset the connection
    // and lose the reply.
    std::vector<Paso> guion = {leer_peticion()};
    guion.insert(guion.end(), c.respuesta.begin(), c.respuesta.end());
    ServidorGuion s(guion);
    RelojFalso reloj;
    auto r = pedir(s, true, reloj);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error(), c.error) << c.nombre;
      continue;
    }
    ASSERT_TRUE(r) << c.nombre << ": " << r.error();
    EXPECT_EQ(r->cuerpo, c.cuerpo) << c.nombre;
    EXPECT_EQ(r->bytes, c.cuerpo.size()) << c.nombre;
    EXPECT_EQ(r->segundos, 0.001) << c.nombre;  // the fake clock stands still: the floor
  }
}

// Fifty sends of 4000 bytes make 200000, well past the limit for the kept body. The count must
// cover all of them whether or not the body is kept.
TEST(IntercambioHttp, CuerpoGuardadoConTopeYContadoEntero) {
  std::vector<Paso> guion = {leer_peticion(), enviar("HTTP/1.1 200 OK\r\n\r\n")};
  for (int i = 0; i < 50; ++i) guion.push_back(enviar(std::string(4000, 'x')));
  for (bool guardar : {true, false}) {
    ServidorGuion s(guion);
    RelojFalso reloj;
    auto r = pedir(s, guardar, reloj);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->bytes, 200000u);
    if (guardar) {
      // Keeping may stop only after passing 65535, so one more read of up to 65536 bytes is
      // allowed on top.
      EXPECT_GT(r->cuerpo.size(), 65535u);
      EXPECT_LE(r->cuerpo.size(), 65535u + 65536u);
    } else {
      EXPECT_TRUE(r->cuerpo.empty());
    }
  }
}

TEST(IntercambioHttp, CorteALosVeinteSegundos) {
  // A server that trickles one byte at a time; the clock moves a second per read.
  std::vector<Paso> guion = {leer_peticion(), enviar("HTTP/1.1 200 OK\r\n\r\n")};
  for (int i = 0; i < 200; ++i) guion.push_back(enviar("x", 5ms));
  ServidorGuion s(guion);
  RelojPorLectura reloj;
  auto r = pedir(s, false, reloj);
  ASSERT_TRUE(r) << r.error();
  // One read can carry several of the single bytes, hence bounds and not an exact count.
  EXPECT_GE(r->bytes, 21u);   // the first read past the 20 s mark still counts
  EXPECT_LT(r->bytes, 200u);  // and ends the transfer
  // The clock gains one second per look, so this stands for 22 looks after the starting one.
  // Adding or removing a call to ahora in the exchange changes the figure.
  EXPECT_DOUBLE_EQ(r->segundos, 22.0);
}

TEST(IntercambioHttp, EsperaDeRecepcion) {
  RelojFalso reloj;
  const Plazos cortos{.espera = 200ms};
  {  // A stall after part of the body ends the transfer with what came.
    // The false keeps the connection open after the script, so only the receive timeout can end
    // the transfer.
    ServidorGuion s({leer_peticion(), enviar("HTTP/1.1 200 OK\r\n\r\nparte")}, false);
    auto r = pedir(s, true, reloj, cortos);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->cuerpo, "parte");
  }
  for (const char* respuesta : {"", "HTTP/1.1 200 OK\r\n\r\n"}) {  // before any body: an error
    ServidorGuion s({leer_peticion(), enviar(respuesta)}, false);
    auto r = pedir(s, true, reloj, cortos);
    ASSERT_FALSE(r);
    // The system's text for EAGAIN, which a socket read gives when its timeout runs out.
    EXPECT_EQ(r.error(), "Resource temporarily unavailable");
  }
}

TEST(ConectarSocks, SaludoPedidoYRespuesta) {
  // SOCKS5 greeting: version 5, one method, no authentication. The explicit length is needed
  // because the text contains a zero byte.
  const std::string saludo("\x05\x01\x00", 3);
  // Connect request by host name: 0x0e is the length of "ejemplo.prueba", 14, and 0x0050 is port
  // 80. The name is a separate literal, since its first "e" would otherwise be read as part of the
  // hex escape.
  const std::string pedido = std::string("\x05\x01\x00\x03\x0e", 5) + "ejemplo.prueba" + std::string("\x00\x50", 2);
  {
    // The client must take exactly the ten bytes of the connect reply; leftovers would end up in
    // front of the HTTP status line.
    ServidorGuion s({leer(3), enviar(std::string("\x05\x00", 2)), leer(pedido.size()),
                     enviar(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x30\x39", 10)),
                     leer_peticion(), enviar("HTTP/1.1 200 OK\r\n\r\nhola")});
    auto c = conectar_socks(s.puerto(), "ejemplo.prueba");
    ASSERT_TRUE(c) << c.error();
    RelojFalso reloj;
    auto r = intercambio_http(std::move(*c), "ejemplo.prueba", "/", true, reloj);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->cuerpo, "hola");
    EXPECT_TRUE(s.recibido().starts_with(saludo + pedido + "GET / HTTP/1.1\r\n"));
  }
  {  // Host unreachable through the adapter.
    ServidorGuion s({leer(3), enviar(std::string("\x05\x00", 2)), leer(pedido.size()),
                     enviar(std::string("\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00", 10))});
    auto c = conectar_socks(s.puerto(), "ejemplo.prueba");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "Sin internet por esa tarjeta");
  }
  {  // Closed in the middle of the handshake.
    // Half of the two-byte method reply. Only the failure is checked, not its text.
    ServidorGuion s({leer(3), enviar(std::string("\x05", 1))});
    auto c = conectar_socks(s.puerto(), "ejemplo.prueba");
    ASSERT_FALSE(c);
  }
  // The server is destroyed at the end of the inner block, which leaves a port number with no
  // listener behind it.
  uint16_t libre;
  { ServidorGuion s({}); libre = s.puerto(); }
  auto c = conectar_socks(libre, "ejemplo.prueba");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "Connection refused");
}

TEST(Ubicacion, RespuestaDelServicio) {
  const nlohmann::ordered_json completa = {{"ip", "203.0.113.9"}, {"pais", "España"}, {"codigo", "ES"},
                                   {"ciudad", "Sevilla"}, {"proveedor", "Operador"}};
  struct Caso {
    std::string cuerpo;
    Resultado<nlohmann::ordered_json> esperado;
  };
  // Absent fields become null, and a value of another type, such as the 7, passes through
  // unchanged. Valid JSON that is no success object gives one error, and text that does not parse,
  // including the empty one, gives the other.
  const Caso casos[] = {
      {R"({"status":"success","query":"203.0.113.9","country":"España","countryCode":"ES","city":"Sevilla","isp":"Operador"})",
       completa},
      {R"({"status":"success","query":"203.0.113.9","countryCode":7})",
       nlohmann::ordered_json{{"ip", "203.0.113.9"}, {"pais", nullptr}, {"codigo", 7}, {"ciudad", nullptr}, {"proveedor", nullptr}}},
      {R"({"status":"fail","message":"reserved range"})", fallo("el servicio de ubicación no respondió")},
      {R"(["success"])", fallo("el servicio de ubicación no respondió")},
      {R"({"status":"success","query":"203.)", fallo("respuesta de ubicación no válida")},
      {"", fallo("respuesta de ubicación no válida")},
  };
  for (const auto& c : casos) EXPECT_EQ(ubicacion_de_respuesta(c.cuerpo), c.esperado) << c.cuerpo;
}

TEST(PruebaConexion, Mbps) {
  struct Caso {
    uint64_t bytes;
    double segundos;
    double esperado;
  };
  // Bytes times 8, divided by a million and by the seconds, rounded to one decimal: 1234567 bytes
  // in 1 s are 9.876, so 9.9. The last row sits on the half: 0.05 becomes 0.1.
  const Caso casos[] = {{25000000, 10.0, 20.0}, {1234567, 1.0, 9.9}, {0, 0.001, 0.0}, {6250, 0.001, 50.0},
                        {1250, 1.0, 0.0}, {6250, 1.0, 0.1}};
  for (const auto& c : casos) EXPECT_EQ(mbps(c.bytes, c.segundos), c.esperado) << c.bytes << " " << c.segundos;
}

}  // namespace
}  // namespace duvanta
