#include "proxy/traspaso_linux.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "proxy/red_prueba.hpp"

namespace duvanta::relevo {
namespace {

using namespace prueba;
using namespace std::chrono_literals;

size_t descriptores_abiertos() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// One direction between two real connections, driven by hand: the test writes into the
// source, tells the direction what the events would have said, and reads the destination.
struct Direccion : ::testing::Test {
  std::pair<Fd, Fd> origen = par_tcp(), destino = par_tcp();
  Extremo de, a;
  Sentido s{&de, &a};
  Traspaso traspaso;
  std::atomic<uint64_t> datos{0};
  uint64_t enviados = 0, recibidos = 0;
  bool en_orden = true;

  void SetUp() override {
    ASSERT_GE(origen.second.fd, 0);
    ASSERT_GE(destino.first.fd, 0);
    de.fd = origen.second.fd;
    a.fd = destino.first.fd;
    fcntl(de.fd, F_SETFL, O_RDWR | O_NONBLOCK);
    fcntl(a.fd, F_SETFL, O_RDWR | O_NONBLOCK);
    traspaso.abrir();
  }
  void TearDown() override { traspaso.olvidar(s); }

  // Writes `n` bytes of a counting pattern into the source.
  void escribir(size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(enviados++ % 251);
    ASSERT_TRUE(enviar(origen.first.fd, b));
  }
  // Moves with the destination marked writable (or not) and reads what arrived.
  void mover(bool destino_libre = true) {
    de.leer = true;
    a.escribir = destino_libre;
    traspaso.mover_y_anotar(s, datos);
    leer_destino();
  }
  void leer_destino() {
    uint8_t b[65536];
    ssize_t r;
    while ((r = recv(destino.second.fd, b, sizeof b, MSG_DONTWAIT)) > 0)
      for (ssize_t i = 0; i < r; ++i) en_orden &= b[i] == static_cast<uint8_t>(recibidos++ % 251);
  }
  // Passes `n` more bytes through in pieces the socket buffers hold.
  void pasar(size_t n) {
    const uint64_t meta = enviados + n;
    while (enviados < meta) {
      escribir(std::min<uint64_t>(32768, meta - enviados));
      for (int i = 0; i < 100 && recibidos < enviados; ++i) {
        mover();
        if (recibidos < enviados) std::this_thread::sleep_for(1ms);
      }
      ASSERT_EQ(recibidos, enviados);
    }
  }
};

// A short or idle direction holds no pipe; a busy one gets one; one unused for a whole sweep
// period gives it back (two descriptors fewer) and copies on, byte for byte, until it has
// moved enough to get one again.
TEST_F(Direccion, LaTuberiaLlegaConElVolumenSeDevuelveSinUsoYSeRecupera) {
  const auto t0 = std::chrono::steady_clock::now();
  pasar(64 * 1024);
  EXPECT_LT(s.tubo_lectura, 0);
  pasar(256 * 1024);
  ASSERT_GE(s.tubo_lectura, 0);
  const size_t con_tubo = descriptores_abiertos();

  traspaso.barrer(t0);  // it moved in this period
  traspaso.barrer(t0 + 4s);  // too early for the next sweep
  EXPECT_GE(s.tubo_lectura, 0);
  traspaso.barrer(t0 + 5s);  // a whole period without a byte
  EXPECT_LT(s.tubo_lectura, 0);
  EXPECT_EQ(descriptores_abiertos(), con_tubo - 2);
  EXPECT_FALSE(traspaso.proximo_barrido());

  pasar(64 * 1024);
  EXPECT_LT(s.tubo_lectura, 0);
  pasar(256 * 1024);
  EXPECT_GE(s.tubo_lectura, 0);
  EXPECT_TRUE(en_orden);
  EXPECT_EQ(datos.load(), enviados);
}

// Bytes waiting in the pipe for a full destination keep the pipe through any sweep.
TEST_F(Direccion, LaTuberiaConBytesNoSeDevuelve) {
  const auto t0 = std::chrono::steady_clock::now();
  pasar(256 * 1024);
  ASSERT_GE(s.tubo_lectura, 0);
  escribir(20000);
  std::this_thread::sleep_for(20ms);
  mover(false);
  ASSERT_GT(s.en_tubo, 0u);
  for (int i = 0; i < 4; ++i) traspaso.barrer(t0 + i * 5s);
  EXPECT_GE(s.tubo_lectura, 0);
  for (int i = 0; i < 100 && recibidos < enviados; ++i) {
    mover();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(recibidos, enviados);
  EXPECT_TRUE(en_orden);
  EXPECT_EQ(datos.load(), enviados);
}

}  // namespace
}  // namespace duvanta::relevo
