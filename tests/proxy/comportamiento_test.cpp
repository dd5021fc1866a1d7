// The proxy's answers to greetings and requests, case by case. Built into the Linux network
// tests and into the Windows tests (run under wine), so both proxies answer every case with
// the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/esperar.hpp"
#include "proxy/entorno_proxy.hpp"
#include "proxy/proxy_local.hpp"
#include "proxy/zocalo.hpp"

namespace duvanta {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr Ipv4 LOCAL = {127, 0, 0, 1};
// A documentation address: on no adapter of any machine.
constexpr Ipv4 AJENA = {192, 0, 2, 1};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes texto(std::string_view t) { return Bytes(t.begin(), t.end()); }

const Bytes METODO = {5, 0};
Bytes respuesta(uint8_t codigo, Ipv4 ip = {}, uint16_t puerto = 0) {
  return {5, codigo, 0, 1, ip[0], ip[1], ip[2], ip[3], uint8_t(puerto >> 8), uint8_t(puerto & 0xff)};
}
Bytes connect_ipv4(Ipv4 ip, uint16_t puerto) {
  return {5, 1, 0, 1, ip[0], ip[1], ip[2], ip[3], uint8_t(puerto >> 8), uint8_t(puerto & 0xff)};
}
Bytes connect_nombre(std::string_view nombre, uint16_t puerto) {
  return Bytes{5, 1, 0, 3, uint8_t(nombre.size())} + texto(nombre) + Bytes{uint8_t(puerto >> 8), uint8_t(puerto & 0xff)};
}

struct Zocalo {
  int s;
  explicit Zocalo(int v) : s(v) {}
  Zocalo(const Zocalo&) = delete;
  ~Zocalo() { cerrar_zocalo(s); }
};

bool enviar(int s, const Bytes& b) {
  for (size_t hecho = 0; hecho < b.size();) {
    long n = enviar_zocalo(s, b.data() + hecho, b.size() - hecho);
    if (n <= 0) return false;
    hecho += static_cast<size_t>(n);
  }
  return true;
}

// Exactly n bytes, fewer when the stream ends first.
Bytes recibir(int s, size_t n) {
  Bytes r(n);
  size_t hecho = 0;
  long leidos;
  while (hecho < n && (leidos = recibir_zocalo(s, r.data() + hecho, n - hecho)) > 0) hecho += static_cast<size_t>(leidos);
  r.resize(hecho);
  return r;
}

Bytes recibir_todo(int s) {
  Bytes r;
  uint8_t buf[4096];
  long n;
  while ((n = recibir_zocalo(s, buf, sizeof buf)) > 0) r.insert(r.end(), buf, buf + n);
  return r;
}

// Port of a socket bound to 127.0.0.1 that never listens: connects to it are refused.
struct PuertoCerrado {
  Zocalo z{zocalo_tcp()};
  uint16_t puerto = 0;
  PuertoCerrado() {
    if (ligar_zocalo(z.s, LOCAL, 0)) puerto = direccion_local(z.s).value().second;
  }
};

// Serves one connection at a time with `atender` (or, `en_paralelo`, each on a thread of its
// own), which may keep the socket until it returns; the socket is then closed, with a reset
// when `atender` says so.
class Servidor {
 public:
  explicit Servidor(std::function<bool(int)> atender, bool en_paralelo = false) {
    if (!ligar_zocalo(escucha_.s, LOCAL, 0) || !escuchar_zocalo(escucha_.s, en_paralelo ? 512 : 8) ||
        !modo_no_bloqueante(escucha_.s, true))
      return;
    puerto = direccion_local(escucha_.s).value().second;
    hilo_ = std::thread([this, atender = std::move(atender), en_paralelo] {
      auto servir = [&atender](int c) {
        espera_recepcion(c, 20s);
        if (atender(c))
          cortar_zocalo(c);
        else
          cerrar_zocalo(c);
      };
      std::vector<std::thread> atendidos;
      while (!fin_) {
        bool vacia = false;
        int c = aceptar_zocalo(escucha_.s, vacia);
        if (c < 0) {
          esperar_lectura(escucha_.s, 20);
          continue;
        }
        if (en_paralelo)
          atendidos.emplace_back(servir, c);
        else
          servir(c);
      }
      for (auto& h : atendidos) h.join();
    });
  }
  ~Servidor() {
    fin_ = true;
    if (hilo_.joinable()) hilo_.join();
  }
  uint16_t puerto = 0;

 private:
  Zocalo escucha_{zocalo_tcp()};
  std::atomic<bool> fin_ = false;
  std::thread hilo_;
};

// Echoes each connection until the client half-closes; `en_paralelo`, all of them at once.
struct Eco : Servidor {
  explicit Eco(bool en_paralelo = false)
      : Servidor(
            [](int c) {
              uint8_t buf[4096];
              long n;
              while ((n = recibir_zocalo(c, buf, sizeof buf)) > 0 && enviar(c, Bytes(buf, buf + n))) {
              }
              cerrar_envio(c);
              return false;
            },
            en_paralelo) {}
};

// Reads until the stream ends or fails: -1 and the error, or 0.
std::pair<long, int> leer_hasta_el_final(int s) {
  uint8_t buf[65536];
  long n;
  while ((n = recibir_zocalo(s, buf, sizeof buf)) > 0) {
  }
  return {n, n < 0 ? codigo_error_zocalo() : 0};
}

// A client whose tunnel to 127.0.0.1:puerto is up, `antes` sent behind its request.
std::unique_ptr<Zocalo> abrir_tunel(uint16_t proxy, uint16_t puerto, const Bytes& antes = {}) {
  auto z = std::make_unique<Zocalo>(zocalo_tcp());
  // A proxy that never answers fails the test instead of hanging it.
  EXPECT_TRUE(espera_recepcion(z->s, 20s));
  EXPECT_EQ(conectar_con_espera(z->s, LOCAL, proxy, 5s), Conectado::si);
  EXPECT_TRUE(enviar(z->s, Bytes{5, 1, 0} + connect_ipv4(LOCAL, puerto) + antes));
  EXPECT_EQ(recibir(z->s, 12).size(), 12u);
  return z;
}

TEST(ComportamientoProxy, RespuestasAlSaludoYALaPeticion) {
  prueba::con_entorno_proxy([](const prueba::EntornoProxy& entorno) {
    PuertoCerrado cerrado;
    Eco eco;
    ASSERT_NE(cerrado.puerto, 0);
    ASSERT_NE(eco.puerto, 0);
    struct Caso {
      const char* nombre;
      RutaProxy ruta;
      Bytes envio;
      Bytes esperado;
      bool solo_red_propia = false;
    };
    const RutaProxy con_ip{LOCAL, {}};
    const Bytes saludo = {5, 1, 0};
    const Caso casos[] = {
        {"HTTP en claro", con_ip, texto("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), {}},
        {"saludo SOCKS4", con_ip, Bytes{4, 1, 0, 80, 127, 0, 0, 1, 0}, {}},
        {"sin metodos + BIND", con_ip, Bytes{5, 0} + Bytes{5, 2, 0, 1, 127, 0, 0, 1, 0, 80}, METODO + respuesta(7)},
        {"solo usuario/clave + UDP ASSOCIATE", con_ip, Bytes{5, 1, 2} + Bytes{5, 3, 0, 1, 127, 0, 0, 1, 0, 80},
         METODO + respuesta(7)},
        {"IPv6", con_ip, saludo + Bytes{5, 1, 0, 4} + Bytes(16, 0) + Bytes{0, 80}, METODO + respuesta(4)},
        {"tipo de direccion desconocido", con_ip, saludo + Bytes{5, 1, 0, 9, 0, 80}, METODO + respuesta(4)},
        {"sin direccion de la tarjeta", RutaProxy{}, saludo + connect_ipv4(LOCAL, eco.puerto), METODO + respuesta(4)},
        // The adapter lost its address: no socket can be bound to it.
        {"direccion que ninguna tarjeta tiene", RutaProxy{AJENA, {}}, saludo + connect_ipv4(LOCAL, eco.puerto),
         METODO + respuesta(4)},
        {"puerto cerrado", con_ip, saludo + connect_ipv4(LOCAL, cerrado.puerto), METODO + respuesta(5)},
        // Served as a literal: a lookup would find no name server and answer 04.
        {"nombre con una IPv4", con_ip, saludo + connect_nombre("127.0.0.1", cerrado.puerto), METODO + respuesta(5)},
        // Refused before any query is sent.
        {"nombre con una etiqueta vacia", con_ip, saludo + connect_nombre("web..prueba", eco.puerto),
         METODO + respuesta(4)},
        {"tunel", con_ip, saludo + connect_ipv4(LOCAL, eco.puerto) + texto("hola"),
         METODO + respuesta(0, LOCAL) + texto("hola")},
        // No TCP connect to a multicast group: refused by the system before anything is sent.
        // Tried only where the test owns the network.
        {"red inalcanzable", con_ip, saludo + connect_ipv4({224, 0, 0, 1}, 80), METODO + respuesta(5), true},
    };
    for (const auto& caso : casos) {
      if (caso.solo_red_propia && !entorno.red_propia) continue;
      auto iniciado = iniciar_proxy(caso.ruta);
      ASSERT_TRUE(iniciado.has_value()) << iniciado.error();
      auto proxy = *iniciado;
      Zocalo cliente(zocalo_tcp());
      // A proxy that never answers fails the case instead of hanging the test.
      ASSERT_TRUE(espera_recepcion(cliente.s, 20s));
      ASSERT_EQ(conectar_con_espera(cliente.s, LOCAL, proxy->puerto, 5s), Conectado::si) << caso.nombre;
      ASSERT_TRUE(enviar(cliente.s, caso.envio)) << caso.nombre;
      const bool exito = caso.esperado.size() >= 4 && caso.esperado[3] == 0;
      Bytes recibido;
      if (exito) {
        // The tunnel ends when the client ends its side, after the echo.
        recibido = recibir(cliente.s, caso.esperado.size());
        cerrar_envio(cliente.s);
        EXPECT_EQ(recibir_todo(cliente.s), Bytes{}) << caso.nombre;
        // The success reply carries the outgoing socket's port, which the system picks.
        if (recibido.size() >= 12) {
          EXPECT_NE(recibido[10] | recibido[11], 0) << caso.nombre;
          recibido[10] = recibido[11] = 0;
        }
      } else {
        recibido = recibir_todo(cliente.s);
      }
      EXPECT_EQ(recibido, caso.esperado) << caso.nombre;
      EXPECT_EQ(proxy->conexiones->load(), 1u) << caso.nombre;
      EXPECT_EQ(proxy->datos->enviados.load(), exito ? 4u : 0u) << caso.nombre;
      EXPECT_EQ(proxy->datos->recibidos.load(), exito ? 4u : 0u) << caso.nombre;
      proxy->detener();
    }
  });
}

// Beyond the handshakes it takes at once, the proxy closes new connections without a byte;
// the tunnel already open keeps moving data, and once the stalled handshakes end new
// connections are served again.
TEST(ComportamientoProxy, ArranquesAcotados) {
  prueba::con_entorno_proxy([](const prueba::EntornoProxy&) {
    Eco eco;
    ASSERT_NE(eco.puerto, 0);
    constexpr size_t TOPE = 3;
    auto iniciado = iniciar_proxy({LOCAL, {}}, {.en_arranque = TOPE});
    ASSERT_TRUE(iniciado.has_value()) << iniciado.error();
    auto proxy = *iniciado;
    auto abrir = [&] {
      auto z = std::make_unique<Zocalo>(zocalo_tcp());
      EXPECT_TRUE(espera_recepcion(z->s, 20s));
      EXPECT_EQ(conectar_con_espera(z->s, LOCAL, proxy->puerto, 5s), Conectado::si);
      return z;
    };
    auto tunel = abrir();
    ASSERT_TRUE(enviar(tunel->s, Bytes{5, 1, 0} + connect_ipv4(LOCAL, eco.puerto) + texto("uno")));
    ASSERT_EQ(recibir(tunel->s, 2 + 10 + 3).size(), 15u);
    // Greetings that never come hold every place.
    std::vector<std::unique_ptr<Zocalo>> callados;
    for (size_t i = 0; i < TOPE; ++i) callados.push_back(abrir());
    auto de_mas = abrir();
    ASSERT_TRUE(enviar(de_mas->s, Bytes{5, 1, 0}));
    EXPECT_EQ(recibir_todo(de_mas->s), Bytes{});
    ASSERT_TRUE(enviar(tunel->s, texto("dos")));
    EXPECT_EQ(recibir(tunel->s, 3), texto("dos"));
    callados.clear();
    // The proxy sees those ends on its own time: ask until a greeting is answered.
    bool servido = false;
    for (int vez = 0; vez < 200 && !servido; ++vez) {
      auto otro = abrir();
      servido = enviar(otro->s, Bytes{5, 1, 0}) && recibir(otro->s, 2) == METODO;
      if (!servido) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(servido);
    proxy->detener();
  });
}

// A reset on either side reaches the other side as a reset, never as a normal end: a
// download cut short must not look complete to the browser.
TEST(ComportamientoProxy, UnCorteLlegaComoCorte) {
  prueba::con_entorno_proxy([](const prueba::EntornoProxy& entorno) {
    // Where no reset can be made, the other side must at least see its stream end.
    auto esperar_corte = [&](std::pair<long, int> visto) {
      if (entorno.error_de_corte != 0)
        EXPECT_EQ(visto, std::pair(-1L, entorno.error_de_corte));
      else
        EXPECT_LE(visto.first, 0);
    };
    auto iniciado = iniciar_proxy({LOCAL, {}});
    ASSERT_TRUE(iniciado.has_value()) << iniciado.error();
    auto proxy = *iniciado;
    {
      // The server sends part of a download, then resets (once the tunnel is up: a reset
      // before it is a failed connect, answered 05).
      Servidor servidor([](int c) {
        if (recibir(c, 1).size() == 1) enviar(c, Bytes(300000, 'd'));
        return true;
      });
      auto c = abrir_tunel(proxy->puerto, servidor.puerto, texto("?"));
      esperar_corte(leer_hasta_el_final(c->s));
    }
    {
      // The client resets half-way through its upload.
      std::promise<std::pair<long, int>> visto;
      Servidor servidor([&](int c) {
        visto.set_value(leer_hasta_el_final(c));
        return false;
      });
      {
        auto c = abrir_tunel(proxy->puerto, servidor.puerto, Bytes(1000, 'u'));
        cortar_zocalo(c->s);
        c->s = -1;
      }
      esperar_corte(visto.get_future().get());
    }
    proxy->detener();
  });
}

// A connection that came while the route had one address and asks to connect once the route
// has lost it is refused with code 4, as when the adapter has no address, not connected from
// the old address.
TEST(ComportamientoProxy, LaRutaPerdidaEntreSaludoYPeticionNoConecta) {
  prueba::con_entorno_proxy([](const prueba::EntornoProxy&) {
    Eco eco;
    auto iniciado = iniciar_proxy({LOCAL, {}});
    ASSERT_TRUE(iniciado.has_value()) << iniciado.error();
    auto proxy = *iniciado;
    Zocalo c{zocalo_tcp()};
    ASSERT_TRUE(espera_recepcion(c.s, 20s));
    ASSERT_EQ(conectar_con_espera(c.s, LOCAL, proxy->puerto, 5s), Conectado::si);
    ASSERT_TRUE(enviar(c.s, Bytes{5, 1, 0}));
    ASSERT_EQ(recibir(c.s, 2), METODO);
    (void)proxy->ruta->usar([](RutaProxy& r) { r = RutaProxy{}; });
    ASSERT_TRUE(enviar(c.s, connect_ipv4(LOCAL, eco.puerto)));
    EXPECT_EQ(recibir_todo(c.s), respuesta(4));
    proxy->detener();
  });
}

// Clients that give up (half-close) on a server that never answers: once their tunnels have
// been quiet for the proxy's limit the proxy closes them, which each client sees as the end.
TEST(ComportamientoProxy, TunelesMedioCerradosYCalladosSeCierran) {
  prueba::con_entorno_proxy([](const prueba::EntornoProxy&) {
    // A server that never accepts: the system completes the connections, nobody answers.
    Zocalo mudo(zocalo_tcp());
    ASSERT_TRUE(ligar_zocalo(mudo.s, LOCAL, 0) && escuchar_zocalo(mudo.s, 16));
    const uint16_t puerto = direccion_local(mudo.s).value().second;
    auto iniciado = iniciar_proxy({LOCAL, {}}, {.medio_cerrado = 300ms});
    ASSERT_TRUE(iniciado.has_value()) << iniciado.error();
    auto proxy = *iniciado;
    std::vector<std::unique_ptr<Zocalo>> clientes;
    for (int i = 0; i < 3; ++i) {
      clientes.push_back(abrir_tunel(proxy->puerto, puerto, texto("GET")));
      ASSERT_TRUE(cerrar_envio(clientes.back()->s));
    }
    // The end comes from the proxy; the clients' own time-out would fail the read.
    for (auto& c : clientes) EXPECT_EQ(leer_hasta_el_final(c->s), std::pair(0L, 0));
    proxy->detener();
  });
}

// Many tunnels opened at once (a browser starting a page full of pictures does this): all
// come up, all are open together, and each carries its own bytes back and forth.
TEST(ComportamientoProxy, DoscientosTunelesALaVez) {
  prueba::con_entorno_proxy([](const prueba::EntornoProxy&) {
    Eco eco(true);
    ASSERT_NE(eco.puerto, 0);
    auto iniciado = iniciar_proxy({LOCAL, {}});
    ASSERT_TRUE(iniciado.has_value()) << iniciado.error();
    auto proxy = *iniciado;
    constexpr int TUNELES = 200;
    std::atomic<int> arriba = 0, ecos = 0;
    std::vector<std::thread> clientes;
    for (int i = 0; i < TUNELES; ++i)
      clientes.emplace_back([&, i] {
        Zocalo z(zocalo_tcp());
        // A proxy that stalls fails the test instead of hanging it. The reply's bound
        // address is the relay's own: only its success is compared.
        if (!espera_recepcion(z.s, 60s) || conectar_con_espera(z.s, LOCAL, proxy->puerto, 60s) != Conectado::si ||
            !enviar(z.s, Bytes{5, 1, 0} + connect_ipv4(LOCAL, eco.puerto)))
          return;
        const Bytes r = recibir(z.s, 12);
        if (r.size() != 12 || !std::equal(r.begin(), r.begin() + 4, Bytes{5, 0, 5, 0}.begin())) return;
        // Every tunnel is open before any of them carries a byte.
        ++arriba;
        if (!prueba::esperar_hasta([&] { return arriba == TUNELES; }, std::chrono::seconds(120))) return;
        const Bytes propio = texto("túnel " + std::to_string(i));
        if (enviar(z.s, propio) && recibir(z.s, propio.size()) == propio && cerrar_envio(z.s) &&
            recibir_todo(z.s).empty())
          ++ecos;
      });
    for (auto& c : clientes) c.join();
    EXPECT_EQ(arriba, TUNELES);
    EXPECT_EQ(ecos, TUNELES);
    proxy->detener();
  });
}

}  // namespace
}  // namespace duvanta
