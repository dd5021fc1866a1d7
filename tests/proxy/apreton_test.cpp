#include "proxy/apreton.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace duvanta {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr Ipv4 ORIGEN = {10, 2, 0, 2};
constexpr Ipv4 DESTINO = {10, 9, 0, 1};

Bytes bytes(const Accion& a) { return Bytes(a.respuesta.begin(), a.respuesta.end()); }
Bytes respuesta(uint8_t codigo) { return {5, codigo, 0, 1, 0, 0, 0, 0, 0, 0}; }

Accion recibir(ApretonSocks& m, const Bytes& b) {
  auto hueco = m.hueco();
  EXPECT_GE(hueco.size(), b.size());
  std::memcpy(hueco.data(), b.data(), b.size());
  return m.recibidos(b.size());
}

// A machine that has read a greeting and a CONNECT to DESTINO:443 and asked to connect.
ApretonSocks conectando(unsigned enlace) {
  ApretonSocks m(ORIGEN, enlace);
  Accion a = recibir(m, Bytes{5, 1, 0, 5, 1, 0, 1, DESTINO[0], DESTINO[1], DESTINO[2], DESTINO[3], 1, 0xBB});
  EXPECT_EQ(bytes(a), (Bytes{5, 0}));
  EXPECT_EQ(a.orden, Orden::conectar);
  EXPECT_EQ(m.plazo(), TIEMPO_CONEXION);
  return m;
}

// How each failed connect is answered, and when the link is looked up again.
TEST(ApretonSocks, FallosDeLaConexionSaliente) {
  struct Caso {
    const char* nombre;
    unsigned enlace;            // the route's link
    ErrorSalida error;          // the first connect's failure
    unsigned hallado;           // the link found afterwards
    Bytes esperado;             // reply once it gives up
  };
  const Caso casos[] = {
      {"rechazada, mismo enlace", 3, ErrorSalida::rechazada, 3, respuesta(5)},
      {"inalcanzable", 3, ErrorSalida::inalcanzable, 3, respuesta(5)},
      {"sin respuesta a tiempo", 3, ErrorSalida::agotada, 3, respuesta(5)},
      {"otro error", 3, ErrorSalida::otro, 3, respuesta(5)},
      {"no se pudo ligar", 3, ErrorSalida::ligado, 3, respuesta(4)},
      {"la direccion ya no esta en ningun enlace", 3, ErrorSalida::rechazada, 0, respuesta(4)},
      {"ruta sin enlace conocido ni hallado", 0, ErrorSalida::ligado, 0, respuesta(4)},
  };
  for (const auto& c : casos) {
    ApretonSocks m = conectando(c.enlace);
    EXPECT_EQ(m.enlace(), c.enlace) << c.nombre;
    Accion a = c.error == ErrorSalida::agotada ? m.vencido() : m.fallo_conexion(c.error);
    EXPECT_EQ(a.orden, Orden::buscar_enlace) << c.nombre;
    EXPECT_TRUE(a.respuesta.empty()) << c.nombre;
    a = m.enlace_hallado(c.hallado);
    EXPECT_EQ(bytes(a), c.esperado) << c.nombre;
    EXPECT_EQ(a.orden, Orden::cerrar) << c.nombre;
  }
}

// A link that moved gets one more connect through it; a second failure is answered at once.
TEST(ApretonSocks, EnlaceMovidoUnSoloReintento) {
  for (ErrorSalida segundo : {ErrorSalida::rechazada, ErrorSalida::ligado}) {
    ApretonSocks m = conectando(3);
    EXPECT_EQ(m.fallo_conexion(ErrorSalida::ligado).orden, Orden::buscar_enlace);
    Accion a = m.enlace_hallado(7);
    EXPECT_EQ(a.orden, Orden::conectar);
    EXPECT_EQ(m.enlace(), 7u);
    EXPECT_EQ(m.destino(), DESTINO);
    EXPECT_EQ(m.puerto(), 443);
    a = m.fallo_conexion(segundo);
    EXPECT_EQ(bytes(a), segundo == ErrorSalida::ligado ? respuesta(4) : respuesta(5));
    EXPECT_EQ(a.orden, Orden::cerrar);
  }
  ApretonSocks m = conectando(0);
  EXPECT_EQ(m.fallo_conexion(ErrorSalida::ligado).orden, Orden::buscar_enlace);
  EXPECT_EQ(m.enlace_hallado(5).orden, Orden::conectar);
  Accion a = m.conectado({10, 2, 0, 2}, 0x4000);
  EXPECT_EQ(bytes(a), (Bytes{5, 0, 0, 1, 10, 2, 0, 2, 0x40, 0x00}));
  EXPECT_EQ(a.orden, Orden::tunel);
}

// Bytes one at a time; the wait of each step; what the client sent behind its request.
TEST(ApretonSocks, PasoAPasoConNombreYBytesAdelantados) {
  ApretonSocks m(ORIGEN, 3);
  EXPECT_EQ(m.empezar().orden, Orden::leer);
  EXPECT_EQ(m.plazo(), ESPERA_SALUDO);
  const Bytes entrada = Bytes{5, 2, 0, 2, 5, 1, 0, 3, 3, 'a', 0xff, 'b', 0, 80};
  Bytes respuestas;
  Accion a;
  for (size_t i = 0; i < entrada.size(); ++i) {
    a = recibir(m, Bytes{entrada[i]});
    respuestas.insert(respuestas.end(), a.respuesta.begin(), a.respuesta.end());
    if (i + 1 < entrada.size()) {
      EXPECT_EQ(a.orden, Orden::leer) << i;
    }
  }
  EXPECT_EQ(respuestas, (Bytes{5, 0}));
  EXPECT_EQ(a.orden, Orden::resolver);
  EXPECT_EQ(m.nombre(), "a\xEF\xBF\xBD" "b");  // invalid UTF-8 replaced
  EXPECT_EQ(m.plazo(), std::nullopt);
  a = m.resuelto(DESTINO);
  EXPECT_EQ(a.orden, Orden::conectar);
  EXPECT_EQ(m.puerto(), 80);
  EXPECT_EQ(m.conectado(ORIGEN, 1).orden, Orden::tunel);
  EXPECT_TRUE(m.pendientes().empty());

  ApretonSocks n(ORIGEN, 3);
  recibir(n, Bytes{5, 1, 0, 5, 1, 0, 1, 1, 2, 3, 4, 0, 80, 'G', 'E', 'T'});
  n.conectado(ORIGEN, 1);
  EXPECT_EQ(Bytes(n.pendientes().begin(), n.pendientes().end()), (Bytes{'G', 'E', 'T'}));
}

TEST(ApretonSocks, SinRespuestaOSinNombre) {
  ApretonSocks callado(ORIGEN, 3);
  Accion a = callado.vencido();
  EXPECT_TRUE(a.respuesta.empty());
  EXPECT_EQ(a.orden, Orden::cerrar);

  ApretonSocks m(ORIGEN, 3);
  EXPECT_EQ(recibir(m, Bytes{5, 1, 0, 5, 1, 0, 3, 1, 'x', 0, 80}).orden, Orden::resolver);
  a = m.resuelto(std::nullopt);
  EXPECT_EQ(bytes(a), respuesta(4));
  EXPECT_EQ(a.orden, Orden::cerrar);

  // Without an adapter address not even a name is looked up.
  ApretonSocks sin_ip(std::nullopt, 0);
  a = recibir(sin_ip, Bytes{5, 1, 0, 5, 1, 0, 3, 1, 'x', 0, 80});
  EXPECT_EQ(bytes(a), (Bytes{5, 0, 5, 4, 0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(a.orden, Orden::cerrar);
}

}  // namespace
}  // namespace duvanta
