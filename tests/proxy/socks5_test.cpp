/*
 * Checks the SOCKS5 decoders for the greeting and the request, and the encoder of the ten-byte
 * reply. Both decoders are driven through one helper that replays a message cut at each length,
 * since a TCP read may end anywhere or run into the next message. Each table row gives the
 * expected progress and the bytes consumed; complete requests are then decoded again to compare
 * their fields.
 */
#include "proxy/socks5.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace duvanta {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds `bytes` to a codec in pieces cut at every position, as split reads would deliver
// them: every prefix shorter than the message asks for more, and the message is complete at
// exactly `usados`, whatever follows it (merged reads).
template <class Leer>
void por_trozos(Leer leer, const Bytes& bytes, Avance esperado, size_t usados, const std::string& caso) {
  for (size_t k = 0; k < bytes.size(); ++k) {
    auto parcial = leer(std::span(bytes).first(k));
    // Rows expecting an error have `usados` 0, so their prefixes go unchecked: the decoder may
    // refuse as soon as it sees the bad byte. For complete messages only prefixes below `usados`
    // must ask for more.
    if (k < usados || esperado == Avance::falta)
      EXPECT_EQ(parcial.avance, Avance::falta) << caso << " prefix " << k;
  }
  auto todo = leer(std::span(bytes));
  EXPECT_EQ(todo.avance, esperado) << caso;
  if (esperado == Avance::hecho) EXPECT_EQ(todo.usados, usados) << caso;
}

TEST(Socks5, SaludoPartidoYJunto) {
  struct Caso {
    std::string nombre;
    Bytes bytes;
    Avance avance;
    size_t usados;
  };
  // A complete greeting takes two bytes plus one per method, so three methods use 5 and none use
  // 2.
  const Caso casos[] = {
      {"one method", {5, 1, 0}, Avance::hecho, 3},
      {"three methods", {5, 3, 0, 1, 2}, Avance::hecho, 5},
      {"no methods", {5, 0}, Avance::hecho, 2},
      {"request right behind", {5, 1, 0, 5, 1, 0, 1, 1, 2, 3, 4, 0, 80}, Avance::hecho, 3},
      {"short", {5, 2, 0}, Avance::falta, 0},
      {"SOCKS4", {4, 1, 0, 80, 1, 2, 3, 4, 0}, Avance::error, 0},
      {"HTTP", {'G', 'E', 'T', ' '}, Avance::error, 0},
  };
  for (const auto& c : casos) por_trozos(leer_saludo, c.bytes, c.avance, c.usados, c.nombre);
}

TEST(Socks5, PeticionPartidaYJunta) {
  struct Caso {
    std::string nombre;
    Bytes bytes;
    Avance avance;
    size_t usados;
    Destino destino;
    uint16_t puerto;
  };
  // Sizes are 4 bytes of header, the address and 2 of port: 4 + 4 + 2 = 10 for IPv4, 4 + 1 + 3 + 2
  // = 10 for "a.b". An IPv6 request is consumed whole, 22 bytes, but yields no destination.
  const Caso casos[] = {
      {"IPv4", {5, 1, 0, 1, 10, 0, 0, 7, 0x01, 0xBB}, Avance::hecho, 10, Ipv4{10, 0, 0, 7}, 443},
      {"name", {5, 1, 0, 3, 3, 'a', '.', 'b', 0, 80}, Avance::hecho, 10, std::string("a.b"), 80},
      {"name, data behind", {5, 1, 0, 3, 1, 'x', 0, 80, 'G', 'E', 'T'}, Avance::hecho, 8,
       std::string("x"), 80},
      {"empty name", {5, 1, 0, 3, 0, 0, 80}, Avance::hecho, 7, std::string(), 80},
      {"IPv6", {5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 80}, Avance::hecho, 22,
       std::monostate{}, 80},
      {"short name", {5, 1, 0, 3, 9, 'a'}, Avance::falta, 0, std::monostate{}, 0},
  };
  for (const auto& c : casos) {
    por_trozos(leer_peticion, c.bytes, c.avance, c.usados, c.nombre);
    if (c.avance != Avance::hecho) continue;
    auto r = leer_peticion(c.bytes);
    EXPECT_EQ(r.peticion.comando, COMANDO_CONNECT) << c.nombre;
    EXPECT_EQ(r.peticion.destino, c.destino) << c.nombre;
    EXPECT_EQ(r.peticion.puerto, c.puerto) << c.nombre;
  }
}

TEST(Socks5, OtroComandoCompletoTrasCuatroBytes) {
  // A command other than CONNECT is complete without its address, so these four bytes suffice;
  // three do not.
  auto r = leer_peticion(Bytes{5, 2, 0, 1});
  EXPECT_EQ(r.avance, Avance::hecho);
  EXPECT_EQ(r.usados, 4u);
  EXPECT_EQ(r.peticion.comando, 2);
  EXPECT_EQ(leer_peticion(Bytes{5, 3, 0}).avance, Avance::falta);
}

TEST(Socks5, Respuestas) {
  EXPECT_EQ(respuesta_socks(CodigoSocks::exito, Ipv4{10, 2, 0, 2}, 0x1234),
            (std::array<uint8_t, 10>{5, 0, 0, 1, 10, 2, 0, 2, 0x12, 0x34}));
  // Without an address and port, both are sent as zeros, keeping the reply at ten bytes.
  EXPECT_EQ(respuesta_socks(CodigoSocks::inalcanzable),
            (std::array<uint8_t, 10>{5, 4, 0, 1, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace duvanta
