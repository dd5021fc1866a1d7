#include "proxy/proxy_local.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <future>
#include <sstream>
#include <thread>

#include "fakes/esperar.hpp"
#include "lib/proceso.hpp"
#include "proxy/ruta.hpp"
#include "proxy/salida.hpp"

#include "proxy/dns_prueba.hpp"

namespace duvanta {
namespace {

using namespace prueba;

const Bytes CEROS6 = {0, 0, 0, 0, 0, 0};

Bytes recibir_todo_de(int fd) {
  Bytes b;
  uint8_t tmp[4096];
  ssize_t n;
  while ((n = read(fd, tmp, sizeof tmp)) > 0) b.insert(b.end(), tmp, tmp + n);
  return b;
}
const Bytes METODO = {5, 0};
Bytes respuesta(uint8_t codigo) { return Bytes{5, codigo, 0, 1} + CEROS6; }

// A client whose tunnel through the proxy on `proxy` to LOCAL:`destino` is open; -1 in fd when
// the proxy did not answer its greeting and request in full.
Fd tunel_hacia(uint16_t proxy, uint16_t destino) {
  Fd c = conectar_tcp(LOCAL, proxy);
  if (!enviar(c.fd, Bytes{5, 1, 0} + connect_ipv4(LOCAL, destino)) || recibir(c.fd, 12).size() != 12) return Fd();
  return c;
}

// A listener whose queue is full: the system drops further connection attempts to it, so a
// connect to `puerto` gets no answer.
struct ColaLlena {
  Fd lleno{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  Fd en_cola;
  uint16_t puerto = 0;
  ColaLlena() {
    sockaddr_in a = direccion(LOCAL, 0);
    socklen_t largo = sizeof a;
    if (bind(lleno.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lleno.fd, 0) != 0)
      throw std::runtime_error("listener");
    getsockname(lleno.fd, reinterpret_cast<sockaddr*>(&a), &largo);
    puerto = ntohs(a.sin_port);
    en_cola = conectar_tcp(LOCAL, puerto);
    if (en_cola.fd < 0) throw std::runtime_error("first connection");
  }
};

// Whether a connect to LOCAL:`puerto` is under way (its SYN sent, no answer yet).
bool conectando_a(uint16_t puerto) {
  std::ifstream tcp("/proc/thread-self/net/tcp");  // this thread may have a namespace of its own
  char remoto[16];
  std::snprintf(remoto, sizeof remoto, "0100007F:%04X", puerto);
  for (std::string linea; std::getline(tcp, linea);) {
    std::istringstream campos(linea);
    std::string numero, local, destino, estado;
    campos >> numero >> local >> destino >> estado;
    if (destino == remoto && estado == "02") return true;  // SYN_SENT
  }
  return false;
}

// A proxy that is told to stop at the end of the scope.
struct ProxyEnPrueba {
  std::shared_ptr<ProxyLocal> proxy;
  ProxyLocal& p;
  explicit ProxyEnPrueba(RutaProxy ruta = {LOCAL, {}}, LimitesProxy limites = {})
      : proxy(arrancar(std::move(ruta), limites)), p(*proxy) {}
  static std::shared_ptr<ProxyLocal> arrancar(RutaProxy ruta, LimitesProxy limites) {
    auto r = iniciar_proxy(std::move(ruta), limites);
    if (!r) throw std::runtime_error(r.error());
    return *r;
  }
  Fd cliente() { return conectar_tcp(LOCAL, p.puerto); }
};

// Counts what the client sends until it half-closes, then answers that many bytes times five.
void quintuplicar(int c) {
  size_t n = recibir_todo(c).size();
  enviar(c, Bytes(n * 5, 'x'));
}

TEST(ProxyLocal, PrimerPuertoLibreDelRango) {
  NECESITA_ROOT();
  en_red_aislada([] {
    std::vector<Fd> ocupados;
    auto ocupar = [&](uint16_t puerto) {
      Fd s(socket(AF_INET, SOCK_STREAM, 0));
      sockaddr_in a = direccion(LOCAL, puerto);
      ASSERT_EQ(bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(s.fd, 1), 0);
      ocupados.push_back(std::move(s));
    };
    ocupar(10808);
    ocupar(10809);
    {
      ProxyEnPrueba proxy;
      EXPECT_EQ(proxy.p.puerto, 10810);
    }
    for (uint16_t p = 10810; p <= 10827; ++p) ocupar(p);
    auto r = iniciar_proxy({LOCAL, {}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Otro programa ocupa los puertos 10808 a 10827; no puedo abrir el proxy.");
  });
}

// The answers to each kind of greeting and request: comportamiento_test.cpp.

TEST(ProxyLocal, TunelCuentaBytesYRespetaElMedioCierre) {
  NECESITA_ROOT();
  en_red_aislada([] {
    ServidorTcp servidor(quintuplicar);
    ProxyEnPrueba proxy;
    // Greeting, request and the first payload bytes arrive split and merged in odd ways.
    Bytes todo = Bytes{5, 2, 0, 2} + connect_ipv4(LOCAL, servidor.puerto);
    Fd c = proxy.cliente();
    ASSERT_TRUE(enviar(c.fd, {5}));
    ASSERT_TRUE(enviar(c.fd, Bytes(todo.begin() + 1, todo.begin() + 6)));
    EXPECT_EQ(recibir(c.fd, 2), METODO);
    ASSERT_TRUE(enviar(c.fd, Bytes(todo.begin() + 6, todo.end()) + Bytes(400, 'a')));
    Bytes exito = recibir(c.fd, 10);
    ASSERT_EQ(exito.size(), 10u);
    ASSERT_TRUE(enviar(c.fd, Bytes(600, 'b')));
    shutdown(c.fd, SHUT_WR);
    EXPECT_EQ(recibir_todo(c.fd).size(), 5000u);
    // The bound address is the one the server saw the connection come from.
    auto visto = servidor.clientes().at(0);
    EXPECT_EQ(Bytes(exito.begin(), exito.begin() + 4), (Bytes{5, 0, 0, 1}));
    EXPECT_EQ(0, std::memcmp(exito.data() + 4, &visto.sin_addr, 4));
    EXPECT_EQ(0, std::memcmp(exito.data() + 8, &visto.sin_port, 2));
    // Counted apart, the payload only: what the client sent (the bytes behind its request
    // included) and what it received, not the handshake.
    EXPECT_EQ(proxy.p.datos->enviados.load(), 1000u);
    EXPECT_EQ(proxy.p.datos->recibidos.load(), 5000u);
    EXPECT_EQ(proxy.p.conexiones->load(), 1u);
  });
}

// A reset passed on from either side: comportamiento_test.cpp.

// Descriptors of this process now.
long descriptores_del_proceso() {
  return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Clients that give up (half-close) on a server that never answers: once the tunnels have been
// quiet for the proxy's limit they are closed, and the descriptors are back where they were.
TEST(ProxyLocal, TunelesMedioCerradosYCalladosSeCierran) {
  NECESITA_ROOT();
  en_red_aislada([] {
    // A server that never accepts: the kernel completes the connections, nobody answers.
    Fd mudo(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = direccion(LOCAL, 0);
    ASSERT_EQ(bind(mudo.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(mudo.fd, 64), 0);
    socklen_t l = sizeof a;
    getsockname(mudo.fd, reinterpret_cast<sockaddr*>(&a), &l);
    ProxyEnPrueba proxy({LOCAL, {}}, {.medio_cerrado = std::chrono::milliseconds(300)});
    {
      // What the proxy opens once, at its first connection: a client it closes at once.
      Fd primero = proxy.cliente();
      ASSERT_TRUE(enviar(primero.fd, texto("GET / HTTP/1.1\r\n\r\n")));
      ASSERT_EQ(recibir_todo(primero.fd), Bytes{});
    }
    const long antes = descriptores_del_proceso();
    {
      std::vector<Fd> clientes;
      for (int i = 0; i < 20; ++i) {
        clientes.push_back(proxy.cliente());
        ASSERT_TRUE(enviar(clientes.back().fd, Bytes{5, 1, 0} + connect_ipv4(LOCAL, ntohs(a.sin_port)) + texto("GET")));
        ASSERT_EQ(recibir(clientes.back().fd, 12).size(), 12u);
        shutdown(clientes.back().fd, SHUT_WR);
      }
      // The end comes from the proxy (the safety time-out would answer -1).
      for (auto& c : clientes) {
        uint8_t b[16];
        EXPECT_EQ(recv(c.fd, b, sizeof b, 0), 0);
      }
    }
    long despues = descriptores_del_proceso();
    for (int vez = 0; vez < 100 && despues != antes; ++vez) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      despues = descriptores_del_proceso();
    }
    EXPECT_EQ(despues, antes);
  });
}

// The route follows the kernel's notices: an address added to a link is read at once, long
// before the refresher's period would come round.
TEST(ProxyLocal, LaRutaSigueLosAvisosDelKernel) {
  NECESITA_ROOT();
  en_red_aislada([] {
    ASSERT_EQ(std::system("ip link add d0 type veth peer name d1 && ip link set d0 up"), 0);
    std::mutex m;
    std::condition_variable cv;
    int lecturas = 0;
    LeerTarjeta leer = [&] {
      std::lock_guard g(m);
      ++lecturas;
      cv.notify_all();
      return std::optional<Tarjeta>(
          Tarjeta{.nombre = "d0", .ip = "10.9.0.1", .estado = EstadoTarjeta::arriba});
    };
    auto proxy = std::make_shared<ProxyLocal>();
    ASSERT_TRUE(lanzar_refresco_ruta(leer, *proxy, {}, std::chrono::hours(1)));
    ASSERT_EQ(std::system("ip addr add 10.9.0.1/24 dev d0"), 0);
    {
      std::unique_lock g(m);
      EXPECT_TRUE(cv.wait_for(g, std::chrono::seconds(30), [&] { return lecturas > 0; }));
    }
    // The route is written right after the read.
    for (int vez = 0; vez < 100 && !proxy->ruta->copia().ip; ++vez) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(proxy->ruta->copia().ip, (Ipv4{10, 9, 0, 1}));
    proxy->detener();
  });
}

TEST(ProxyLocal, TrasPararSiguenLosTunelesYSeRechazanLosNuevos) {
  NECESITA_ROOT();
  en_red_aislada([] {
    ServidorEco eco;
    auto r = iniciar_proxy({LOCAL, {}});
    ASSERT_TRUE(r);
    std::shared_ptr<ProxyLocal> proxy = *r;
    r = fallo("");
    Fd c = tunel_hacia(proxy->puerto, eco.puerto);
    ASSERT_NE(c.fd, -1);

    proxy->detener();
    Fd nuevo = conectar_tcp(LOCAL, proxy->puerto);
    EXPECT_EQ(nuevo.fd, -1);
    EXPECT_EQ(errno, ECONNREFUSED);

    auto datos = proxy->datos;
    proxy.reset();
    ASSERT_TRUE(enviar(c.fd, texto("sigue vivo")));
    shutdown(c.fd, SHUT_WR);
    EXPECT_EQ(recibir_todo(c.fd), texto("sigue vivo"));
    EXPECT_EQ(datos->total(), 20u);
  });
}

// Cut off (its link gone), an established tunnel reaches the client as a reset at once, not
// as a stall nor as an end of stream that would look complete; a connect under way is
// answered as failed at once, not after its 12 s.
TEST(ProxyLocal, CortarLosTunelesLosReinicia) {
  NECESITA_ROOT();
  en_red_aislada([] {
    using namespace std::chrono_literals;
    ServidorEco eco;
    ColaLlena lleno;
    auto r = iniciar_proxy({LOCAL, {}});
    ASSERT_TRUE(r);
    std::shared_ptr<ProxyLocal> proxy = *r;
    Fd c = tunel_hacia(proxy->puerto, eco.puerto);
    ASSERT_NE(c.fd, -1);
    ASSERT_TRUE(enviar(c.fd, texto("hola")));
    EXPECT_EQ(recibir(c.fd, 4), texto("hola"));
    Fd conectando = conectar_tcp(LOCAL, proxy->puerto);
    ASSERT_TRUE(enviar(conectando.fd, Bytes{5, 1, 0} + connect_ipv4(LOCAL, lleno.puerto)));
    EXPECT_EQ(recibir(conectando.fd, 2), METODO);
    ASSERT_TRUE(prueba::esperar_hasta([&] { return conectando_a(lleno.puerto); }, 20s));

    cortar_tuneles(proxy->datos);
    timeval t{5, 0};
    for (int fd : {c.fd, conectando.fd}) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    char b;
    EXPECT_EQ(recv(c.fd, &b, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_EQ(recibir_todo(conectando.fd), respuesta(5));
    proxy->detener();
  });
}

// A client silent during its handshake is closed after 30 s; a connect that gets no answer is
// answered with code 05 after 12 s. Other connections are served meanwhile.
TEST(ProxyLocal, EsperasDelSaludoYDeLaConexion) {
  NECESITA_ROOT();
  en_red_aislada([] {
    using namespace std::chrono_literals;
    ColaLlena lleno;
    ServidorEco eco;
    ProxyEnPrueba proxy;
    auto largo_plazo = [](const Fd& c) {
      timeval t{45, 0};
      setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    };
    const auto inicio = std::chrono::steady_clock::now();
    auto pasado = [&] { return std::chrono::steady_clock::now() - inicio; };
    Fd callado = proxy.cliente();
    Fd sin_respuesta = proxy.cliente();
    largo_plazo(callado);
    largo_plazo(sin_respuesta);
    ASSERT_TRUE(enviar(sin_respuesta.fd, Bytes{5, 1, 0} + connect_ipv4(LOCAL, lleno.puerto)));
    EXPECT_EQ(recibir(sin_respuesta.fd, 2), METODO);
    {
      Fd c = proxy.cliente();
      ASSERT_TRUE(enviar(c.fd, Bytes{5, 1, 0} + connect_ipv4(LOCAL, eco.puerto) + texto("eco")));
      EXPECT_EQ(recibir(c.fd, 12).size(), 12u);
      EXPECT_EQ(recibir(c.fd, 3), texto("eco"));
    }
    EXPECT_EQ(recibir_todo(sin_respuesta.fd), respuesta(5));
    EXPECT_GE(pasado(), 12s);
    EXPECT_LT(pasado(), 25s);
    EXPECT_EQ(recibir_todo(callado.fd), Bytes{});
    EXPECT_GE(pasado(), 30s);
    EXPECT_LT(pasado(), 40s);  // closed by the proxy, not ended by the client's own time-out
    EXPECT_EQ(proxy.p.conexiones->load(), 3u);
  });
}

// The route carries the index of the link that owns its address. A stale index (the link
// went away) makes the bind fail; the link is then found again and kept for later connections.
TEST(ProxyLocal, ElEnlaceViajaConLaRutaYSeBuscaDeNuevoSiFalla) {
  NECESITA_ROOT();
  en_red_aislada([] {
    ServidorEco eco;
    ProxyEnPrueba proxy;
    const unsigned lo = if_nametoindex("lo");
    EXPECT_EQ(proxy.p.ruta->copia().enlace, lo);
    (void)proxy.p.ruta->usar([](RutaProxy& r) { r.enlace = 999; });
    Fd c = proxy.cliente();
    ASSERT_TRUE(enviar(c.fd, Bytes{5, 1, 0} + connect_ipv4(LOCAL, eco.puerto) + texto("eco")));
    Bytes respuesta = recibir(c.fd, 12);
    ASSERT_EQ(respuesta.size(), 12u);
    EXPECT_EQ(Bytes(respuesta.begin(), respuesta.begin() + 8), (METODO + Bytes{5, 0, 0, 1, 127, 0}));
    EXPECT_EQ(recibir(c.fd, 3), texto("eco"));
    EXPECT_EQ(proxy.p.ruta->copia().enlace, lo);
  });
}

TEST(ProxyLocal, NombresResueltosPorLosServidoresDeLaRuta) {
  NECESITA_ROOT();
  en_red_aislada([] {
    constexpr Ipv4 A = {127, 0, 0, 2};
    Guion guion{[](const Bytes& q) { return respuesta_dns(q, {registro_a(LOCAL)}, q[13] == 'w' ? 0 : 3); }, {}};
    ServidoresDns dns({{A, guion}, {DNS_PUBLICO_1, guion}, {DNS_PUBLICO_2, guion}});
    ServidorTcp servidor(quintuplicar);
    ProxyEnPrueba proxy({LOCAL, {A}});
    for (int vez = 0; vez < 2; ++vez) {
      Fd c = proxy.cliente();
      ASSERT_TRUE(enviar(c.fd, Bytes{5, 1, 0} + connect_nombre("web.prueba", servidor.puerto) + Bytes(3, 'a')));
      EXPECT_EQ(recibir(c.fd, 4), (Bytes{5, 0, 5, 0}));
      recibir(c.fd, 8);
      shutdown(c.fd, SHUT_WR);
      EXPECT_EQ(recibir_todo(c.fd).size(), 15u);
    }
    Fd c = proxy.cliente();
    ASSERT_TRUE(enviar(c.fd, Bytes{5, 1, 0} + connect_nombre("no.existe", servidor.puerto)));
    EXPECT_EQ(recibir_todo(c.fd), METODO + respuesta(4));
    // The second tunnel used the cache; the unknown name was asked everywhere.
    EXPECT_EQ(dns.consultas().size(), 4u);
    EXPECT_EQ(proxy.p.datos->enviados.load(), 6u);
    EXPECT_EQ(proxy.p.datos->recibidos.load(), 30u);
  }, {"1.1.1.1/32", "8.8.8.8/32"});
}

// A request sent by a child process running as `uid`: what it received before the proxy
// closed the connection.
Bytes pedir_como(uid_t uid, uint16_t puerto, const Bytes& pedido) {
  int tubo[2];
  if (pipe(tubo) != 0) return {};
  pid_t hijo = fork();
  if (hijo == 0) {
    // The socket is the child's account's: made after the switch.
    if (setresuid(uid, uid, uid) != 0) _exit(2);
    Fd c = conectar_tcp(LOCAL, puerto);
    enviar(c.fd, pedido);
    shutdown(c.fd, SHUT_WR);
    Bytes r = recibir_todo(c.fd);
    (void)!write(tubo[1], r.data(), r.size());
    _exit(0);
  }
  close(tubo[1]);
  Bytes r = recibir_todo_de(tubo[0]);
  close(tubo[0]);
  int st = 0;
  waitpid(hijo, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  return r;
}

TEST(ProxyLocal, SoloSirveAlUsuarioDeLaSesion) {
  NECESITA_ROOT();
  en_red_aislada([] {
    ServidorEco eco;
    ProxyEnPrueba proxy;
    const Bytes pedido = Bytes{5, 1, 0} + connect_ipv4(LOCAL, eco.puerto) + texto("hola");
    struct Caso {
      uid_t uid;
      Bytes recibido;
    } casos[] = {
        {65534, {}},          // nothing at all: not even the method selection
        {1000, {}},
        {geteuid(), METODO + Bytes{5, 0, 0, 1, 127, 0, 0, 1}},
    };
    for (const auto& c : casos) {
      Bytes r = pedir_como(c.uid, proxy.p.puerto, pedido);
      // The served client's reply ends in the bound port, then the echo.
      if (!c.recibido.empty()) {
        ASSERT_EQ(r.size(), c.recibido.size() + 2 + 4) << c.uid;
        EXPECT_EQ(Bytes(r.begin(), r.begin() + c.recibido.size()), c.recibido);
        EXPECT_EQ(Bytes(r.end() - 4, r.end()), texto("hola"));
      } else {
        EXPECT_EQ(r, Bytes{}) << c.uid;
      }
    }
    // Only the session user's connection counts.
    EXPECT_EQ(proxy.p.conexiones->load(), 1u);
  });
}

// Threads of this process now.
long hilos_del_proceso() {
  return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

TEST(ProxyLocal, BusquedasAcotadasConServidoresMudos) {
  NECESITA_ROOT();
  en_red_aislada([] {
    constexpr Ipv4 A = {127, 0, 0, 2};
    std::atomic<bool> mudos = true;
    ServidoresDns dns({{A, Guion{[&](const Bytes& q) {
                         return mudos ? Bytes{} : respuesta_dns(q, {registro_a(LOCAL)});
                       }, {}}}});
    ServidorEco eco;
    ProxyEnPrueba proxy({LOCAL, {A}});
    Fd tunel = proxy.cliente();
    ASSERT_TRUE(enviar(tunel.fd, Bytes{5, 1, 0} + connect_ipv4(LOCAL, eco.puerto)));
    ASSERT_EQ(recibir(tunel.fd, 12).size(), 12u);
    const long antes = hilos_del_proceso();
    long mas_hilos = 0;
    for (int i = 0; i < 2000; ++i) {
      Fd c = proxy.cliente();
      ASSERT_GE(c.fd, 0);
      enviar(c.fd, Bytes{5, 1, 0} + connect_nombre("n" + std::to_string(i) + ".prueba", eco.puerto));
      if (i % 100 == 0) {
        // The tunnel keeps moving data while lookups wait.
        Bytes dato = texto("dato" + std::to_string(i));
        ASSERT_TRUE(enviar(tunel.fd, dato));
        ASSERT_EQ(recibir(tunel.fd, dato.size()), dato) << i;
      }
      mas_hilos = std::max(mas_hilos, hilos_del_proceso() - antes);
    }
    // The loop's pool of lookups, at most eight.
    EXPECT_LE(mas_hilos, 8);
    EXPECT_GE(dns.consultas().size(), 1u);
    // Once the servers answer, names resolve again (after the lookups already queued).
    mudos = false;
    bool servido = false;
    for (int vez = 0; vez < 300 && !servido; ++vez) {
      Fd c = proxy.cliente();
      enviar(c.fd, Bytes{5, 1, 0} + connect_nombre("fin" + std::to_string(vez) + ".prueba", eco.puerto));
      Bytes r = recibir(c.fd, 4);
      servido = r == Bytes{5, 0, 5, 0};
      if (!servido) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(servido);
    Bytes dato = texto("sigue");
    ASSERT_TRUE(enviar(tunel.fd, dato));
    EXPECT_EQ(recibir(tunel.fd, dato.size()), dato);
  });
}

// A proxy in a fresh process: this test binary again, running only the current test with
// PAPEL_HIJO set. The child prepares itself (`preparar`), starts the proxy, sends its port
// and serves until the parent ends it; in the child, en_hijo never returns.
constexpr const char* PAPEL_HIJO = "DUVANTA_PROXY_HIJO";

void en_hijo(const std::function<void()>& preparar) {
  const char* papel = std::getenv(PAPEL_HIJO);
  if (!papel) return;
  int escribir_fd = 0, leer_fd = 0;
  std::sscanf(papel, "%d,%d", &escribir_fd, &leer_fd);
  preparar();
  auto r = iniciar_proxy({LOCAL, {}});
  uint16_t puerto = r ? (*r)->puerto : 0;
  (void)!write(escribir_fd, &puerto, sizeof puerto);
  char x;
  (void)!read(leer_fd, &x, 1);
  _exit(0);
}

struct ProxyEnHijo {
  pid_t pid = -1;
  uint16_t puerto = 0;  // 0 when the child did not start its proxy
  int puerto_tubo[2] = {-1, -1}, fin_tubo[2] = {-1, -1};

  ProxyEnHijo() {
    if (pipe(puerto_tubo) != 0 || pipe(fin_tubo) != 0) return;
    const auto* prueba = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string papel = std::string(PAPEL_HIJO) + "=" + std::to_string(puerto_tubo[1]) + "," +
                        std::to_string(fin_tubo[0]);
    std::string filtro = std::string("--gtest_filter=") + prueba->test_suite_name() + "." + prueba->name();
    std::string programa = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {programa.data(), filtro.data(), nullptr};
    char* envp[] = {papel.data(), nullptr};
    if (posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, envp) != 0) return;
    if (read(puerto_tubo[0], &puerto, sizeof puerto) != sizeof puerto) puerto = 0;
  }
  // Ends the child; true when it exited normally with 0.
  bool terminar() {
    (void)!write(fin_tubo[1], "x", 1);
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }
  ~ProxyEnHijo() {
    if (pid > 0) terminar();
    for (int fd : {puerto_tubo[0], puerto_tubo[1], fin_tubo[0], fin_tubo[1]})
      if (fd >= 0) close(fd);
  }
};

// Started under a soft descriptor limit of 64, the proxy takes the hard limit at start (as
// the program does) and holds more tunnels than 64 descriptors would allow. Runs in a fresh
// process (this test binary again), so that the limit is only the proxy's.
TEST(ProxyLocal, LimiteBlandoDeDescriptoresSeElevaAlArrancar) {
  en_hijo([] {
    rlimit limite{};
    getrlimit(RLIMIT_NOFILE, &limite);
    limite.rlim_cur = 64;
    if (setrlimit(RLIMIT_NOFILE, &limite) != 0) _exit(3);
    preparar_proceso();
  });
  NECESITA_ROOT();
  en_red_aislada([] {
    ServidorEco eco;
    ProxyEnHijo hijo;
    ASSERT_NE(hijo.puerto, 0);
    const uint16_t puerto = hijo.puerto;
    // Two sockets per tunnel: 50 tunnels need 100 descriptors.
    constexpr int TUNELES = 50;
    std::vector<Fd> tuneles;
    // Without the raise the proxy runs out of descriptors here and closes tunnels unanswered.
    for (int i = 0; i < TUNELES; ++i) {
      Fd c = conectar_tcp(LOCAL, puerto);
      timeval espera{5, 0};
      setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
      if (!enviar(c.fd, Bytes{5, 1, 0} + connect_ipv4(LOCAL, eco.puerto)) || recibir(c.fd, 12).size() != 12) break;
      tuneles.push_back(std::move(c));
    }
    EXPECT_EQ(tuneles.size(), static_cast<size_t>(TUNELES));
    int vivos = 0;
    for (auto& c : tuneles) vivos += enviar(c.fd, texto("hola")) && recibir(c.fd, 4) == texto("hola");
    EXPECT_EQ(vivos, TUNELES);
    tuneles.clear();
    EXPECT_TRUE(hijo.terminar());
  });
}

#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's own mappings do not fit under a tight limit
// A name that is neither a literal nor cached is looked up on a thread of its own. The proxy
// runs in a fresh process (this test binary again, in the role set by the environment), so
// that no cached thread stack lets a new thread start anyway.
TEST(ProxyLocal, SinHiloParaLaConexionLaCierraYSigueSirviendo) {
  en_hijo([] {});
  NECESITA_ROOT();
  en_red_aislada([] {
    ProxyEnHijo hijo;
    ASSERT_NE(hijo.puerto, 0);
    const uint16_t puerto = hijo.puerto;
    // An unsupported command is answered by the loop itself, with no thread.
    auto sin_hilo = [&] {
      Fd c = conectar_tcp(LOCAL, puerto);
      enviar(c.fd, Bytes{5, 1, 0} + Bytes{5, 2, 0, 1, 127, 0, 0, 1, 0, 80});
      EXPECT_EQ(recibir_todo(c.fd), METODO + respuesta(7));
    };
    // Once first: the loop's thread sets up its heap on its first connection, and the size
    // read below must not include what it maps and trims on the way.
    sin_hilo();
    // No room left for another thread's stack in the proxy's process.
    std::ifstream estado("/proc/" + std::to_string(hijo.pid) + "/status");
    std::string linea;
    rlim_t tamano = 0;
    while (std::getline(estado, linea))
      if (linea.rfind("VmSize:", 0) == 0) tamano = std::stoull(linea.substr(7)) * 1024;
    rlimit justo{tamano + 16 * 1024, RLIM_INFINITY}, libre{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(hijo.pid, RLIMIT_AS, &justo, nullptr), 0);
    {
      Fd c = conectar_tcp(LOCAL, puerto);
      enviar(c.fd, Bytes{5, 1, 0} + connect_nombre("web.prueba", 80));
      // Closed without a reply, not left waiting for the lookup.
      EXPECT_EQ(recibir_todo(c.fd), METODO);
    }
    ASSERT_EQ(prlimit(hijo.pid, RLIMIT_AS, &libre, nullptr), 0);
    sin_hilo();
    EXPECT_TRUE(hijo.terminar());
  });
}
#endif

}  // namespace
}  // namespace duvanta
