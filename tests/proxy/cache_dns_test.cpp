#include <gtest/gtest.h>

#include <string>

#include "proxy/cache_dns.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;
using Instante = CacheDns::Instante;

constexpr Ipv4 IP = {10, 0, 0, 1};
const Instante T0{};

TEST(CacheDns, ClaveSinMayusculasYCaducidad) {
  CacheDns cache;
  cache.guardar("Www.Ejemplo.ES", IP, T0 + 30s, T0);
  for (const char* nombre : {"www.ejemplo.es", "WWW.EJEMPLO.ES", "Www.Ejemplo.ES"}) {
    auto e = cache.buscar(nombre, T0 + 29s);
    ASSERT_TRUE(e) << nombre;
    EXPECT_EQ(e->ip, IP);
  }
  EXPECT_FALSE(cache.buscar("www.ejemplo.es.", T0));  // a trailing dot is a key of its own
  EXPECT_FALSE(cache.buscar("www.ejemplo.es", T0 + 30s));
  // Only ASCII letters fold: other bytes stay as they are.
  cache.guardar("\xc3\x91u.es", IP, T0 + 30s, T0);
  EXPECT_FALSE(cache.buscar("\xc3\xb1u.es", T0));
  EXPECT_EQ(cache.entradas(), 2u);

  // A negative answer is an entry without an address; a new answer replaces it.
  cache.guardar("NoHay.es", std::nullopt, T0 + 10s, T0);
  auto e = cache.buscar("nohay.es", T0);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->ip);
  cache.guardar("nohay.es", IP, T0 + 60s, T0);
  EXPECT_EQ(cache.buscar("NOHAY.ES", T0 + 20s)->ip, IP);
  EXPECT_EQ(cache.entradas(), 3u);
}

TEST(CacheDns, AcotadaEnEntradasYBytes) {
  // Entries: expired ones go first, then those that expire soonest; the newest stays.
  CacheDns por_entradas(CacheDns::Limites{.entradas = 16, .bytes = 1 << 20});
  for (int i = 0; i < 4; ++i) por_entradas.guardar("viejo" + std::to_string(i), IP, T0 + 1s, T0);
  for (int i = 0; i < 12; ++i) por_entradas.guardar("n" + std::to_string(i), IP, T0 + std::chrono::seconds(100 + i), T0);
  EXPECT_EQ(por_entradas.entradas(), 16u);
  por_entradas.guardar("nuevo", IP, T0 + 50s, T0 + 2s);
  EXPECT_EQ(por_entradas.entradas(), 13u);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(por_entradas.buscar("n" + std::to_string(i), T0 + 2s)) << i;
  for (int i = 0; i < 1000; ++i) {
    por_entradas.guardar("m" + std::to_string(i), IP, T0 + std::chrono::seconds(1000 + i), T0 + 2s);
    ASSERT_LE(por_entradas.entradas(), 16u);
  }
  EXPECT_TRUE(por_entradas.buscar("m999", T0 + 2s));
  EXPECT_FALSE(por_entradas.buscar("n0", T0 + 2s));  // the soonest to expire went

  // Bytes: long names fill it before the entry bound does.
  CacheDns por_bytes(CacheDns::Limites{.entradas = 1000, .bytes = 4096});
  const std::string largo(200, 'x');
  for (int i = 0; i < 500; ++i) {
    por_bytes.guardar(std::to_string(i) + largo, IP, T0 + std::chrono::seconds(100 + i), T0);
    ASSERT_LE(por_bytes.bytes(), 4096u);
  }
  EXPECT_GE(por_bytes.entradas(), 10u);
  EXPECT_EQ(por_bytes.bytes(), por_bytes.entradas() * (largo.size() + 3 + CacheDns::COSTE_ENTRADA));
  EXPECT_TRUE(por_bytes.buscar("499" + largo, T0));
  // A name larger than the whole bound is not kept.
  por_bytes.guardar(std::string(5000, 'y'), IP, T0 + 100s, T0);
  EXPECT_FALSE(por_bytes.buscar(std::string(5000, 'y'), T0));
}

}  // namespace
}  // namespace duvanta
