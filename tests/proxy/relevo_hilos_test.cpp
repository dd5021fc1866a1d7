// The relay of the blocking proxy (Windows), run here on real loopback connections, where a
// reset can be made and seen (wine closes every socket gracefully, whatever its linger).
#include "proxy/relevo_hilos.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "proxy/red_prueba.hpp"

namespace duvanta {
namespace {

using namespace prueba;
using namespace std::chrono_literals;

// A browser and a server joined by the relay on a thread of its own.
struct Tunel {
  std::pair<Fd, Fd> lado_cliente = par_tcp(), lado_remoto = par_tcp();
  Trafico datos;
  std::promise<void> acabado;
  std::future<void> fin = acabado.get_future();
  std::thread hilo;

  explicit Tunel(Bytes adelantados = {}, std::chrono::milliseconds medio_cerrado = 60s) {
    int cliente = std::exchange(lado_cliente.second.fd, -1), remoto = std::exchange(lado_remoto.first.fd, -1);
    hilo = std::thread([this, cliente, remoto, adelantados = std::move(adelantados), medio_cerrado]() mutable {
      relevar_en_hilo(cliente, remoto, std::move(adelantados), datos, medio_cerrado);
      acabado.set_value();
    });
  }
  ~Tunel() { hilo.join(); }
  int navegador() const { return lado_cliente.first.fd; }
  int servidor() const { return lado_remoto.second.fd; }
};

void cortar(Fd& fd) {
  const linger ya{1, 0};
  setsockopt(fd.fd, SOL_SOCKET, SO_LINGER, &ya, sizeof ya);
  fd = Fd();
}

// Reads to the end: 0 at a normal end, else -1 with the error.
std::pair<ssize_t, int> leer_hasta_el_final(int fd) {
  uint8_t b[65536];
  ssize_t r;
  while ((r = recv(fd, b, sizeof b, 0)) > 0) {
  }
  return {r, r < 0 ? errno : 0};
}

Bytes patron(size_t n, uint8_t semilla) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + semilla) % 251);
  return b;
}

// Both directions at once, more than any socket buffer holds, each ended by a half-close.
TEST(RelevoEnHilo, AmbosSentidosLleganEnterosHastaElFinal) {
  const Bytes subida = patron(3 << 20, 1), bajada = patron(5 << 20, 2);
  Tunel t(texto("hola"));
  auto servidor = std::async(std::launch::async, [&] {
    bool enviado = enviar(t.servidor(), bajada);
    shutdown(t.servidor(), SHUT_WR);
    Bytes recibido = recibir_todo(t.servidor());
    return std::pair(enviado, recibido);
  });
  ASSERT_TRUE(enviar(t.navegador(), subida));
  shutdown(t.navegador(), SHUT_WR);
  EXPECT_TRUE(recibir_todo(t.navegador()) == bajada);
  auto [enviado, recibido] = servidor.get();
  EXPECT_TRUE(enviado);
  EXPECT_TRUE(recibido == texto("hola") + subida);
  t.fin.wait();
  EXPECT_EQ(t.datos.enviados.load(), 4 + subida.size());
  EXPECT_EQ(t.datos.recibidos.load(), bajada.size());
}

// A reset on either side reaches the other as a reset, never as a normal end: a download cut
// short must not look complete.
TEST(RelevoEnHilo, UnCorteLlegaComoCorte) {
  for (bool corta_el_servidor : {true, false}) {
    Tunel t;
    Fd& corta = corta_el_servidor ? t.lado_remoto.second : t.lado_cliente.first;
    const int otro = corta_el_servidor ? t.navegador() : t.servidor();
    ASSERT_TRUE(enviar(corta.fd, Bytes(300000, 'd')));
    cortar(corta);
    EXPECT_EQ(leer_hasta_el_final(otro), (std::pair<ssize_t, int>(-1, ECONNRESET))) << corta_el_servidor;
  }
}

// A client that gives up (half-closes) on a server that never answers: once quiet for the
// limit, the tunnel is closed, which the client sees as the end, and the relay is over.
TEST(RelevoEnHilo, MedioCerradoYCalladoSeCierra) {
  Tunel t({}, 300ms);
  ASSERT_TRUE(enviar(t.navegador(), texto("GET")));
  shutdown(t.navegador(), SHUT_WR);
  EXPECT_EQ(recibir_todo(t.servidor()), texto("GET"));
  // The end comes from the relay; the safety time-out would fail the read.
  EXPECT_EQ(leer_hasta_el_final(t.navegador()), (std::pair<ssize_t, int>(0, 0)));
  EXPECT_EQ(t.fin.wait_for(20s), std::future_status::ready);
}

}  // namespace
}  // namespace duvanta
