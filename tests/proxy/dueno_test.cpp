/*
 * Checks how the client end of a loopback TCP connection is traced to its owner: to a uid through
 * Linux socket diagnostics, and to a process id through a Windows-style TCP table. The request
 * builder, the answer parser and the table readers are fed bytes assembled here by hand, so
 * malformed and misleading input can be tried without a kernel or Windows. The helper that builds
 * answers copies its socket id from pedido_dueno, so it relies on the layout that the
 * exact-message test pins down. One test goes through DuenoConexiones with real sockets and a
 * forked child.
 */
#include "proxy/dueno_linux.hpp"

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "fakes/omitir.hpp"
#include "proxy/tabla_tcp.hpp"

namespace duvanta {
namespace {

// The connection seen from the client: its own end is local, and the listener is remote. Swapping
// the two gives the accepted end, which is a different socket with its own owner.
const ExtremosTcp CLIENTE{{127, 0, 0, 1}, 40000, {127, 0, 0, 1}, 10808};

TEST(PedidoDueno, MensajeExacto) {
  // Each port has two different bytes, so a port left in host order on a little-endian machine
  // would show: 0x1234 must appear as 12 34, not 34 12.
  auto b = pedido_dueno({{127, 0, 0, 5}, 0x1234, {127, 0, 0, 1}, 0x2a38}, 77);
  nlmsghdr h;
  inet_diag_req_v2 r;
  ASSERT_EQ(b.size(), sizeof h + sizeof r);
  std::memcpy(&h, b.data(), sizeof h);
  std::memcpy(&r, b.data() + sizeof h, sizeof r);
  EXPECT_EQ(h.nlmsg_len, b.size());
  EXPECT_EQ(h.nlmsg_type, SOCK_DIAG_BY_FAMILY);
  EXPECT_EQ(h.nlmsg_flags, NLM_F_REQUEST);  // one socket, not a dump
  EXPECT_EQ(h.nlmsg_seq, 77u);
  EXPECT_EQ(r.sdiag_family, AF_INET);
  EXPECT_EQ(r.sdiag_protocol, IPPROTO_TCP);
  // Ports and addresses in network order, the client's own end as the source.
  const uint8_t* id = b.data() + sizeof h + offsetof(inet_diag_req_v2, id);
  // Two ports take 4 bytes and the source address field takes 16, sized for IPv6, so an IPv4
  // source fills bytes 4 to 7 and zeros follow. The destination therefore starts at 4 + 16 = 20,
  // which the next two checks read.
  EXPECT_EQ(std::vector<uint8_t>(id, id + 12),
            (std::vector<uint8_t>{0x12, 0x34, 0x2a, 0x38, 127, 0, 0, 5, 0, 0, 0, 0}));
  EXPECT_EQ(id[20], 127);
  EXPECT_EQ(id[23], 1);
  // The cookie is not known before asking; this value tells the kernel to match on addresses and
  // ports alone.
  EXPECT_EQ(r.id.idiag_cookie[0], INET_DIAG_NOCOOKIE);
}

// An answer as the kernel writes it.
std::vector<uint8_t> respuesta(uint32_t secuencia, uint32_t uid, ExtremosTcp s = CLIENTE, uint8_t familia = AF_INET,
                               uint16_t tipo = SOCK_DIAG_BY_FAMILY) {
  struct {
    nlmsghdr h;
    inet_diag_msg m;
  } r{};
  r.h.nlmsg_len = sizeof r;
  r.h.nlmsg_type = tipo;
  r.h.nlmsg_seq = secuencia;
  r.m.idiag_family = familia;
  r.m.idiag_uid = uid;
  // The request's id is the answer's id.
  auto pedido = pedido_dueno(s, 0);
  // Takes the id straight from a request for `s`, so ports and addresses are already in network
  // order, and passing other ends yields a well-formed answer about another socket.
  std::memcpy(&r.m.id, pedido.data() + sizeof(nlmsghdr) + offsetof(inet_diag_req_v2, id), sizeof r.m.id);
  std::vector<uint8_t> b(sizeof r);
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}
// Netlink carries errors as negative errno values, and a zero here makes the message a plain
// acknowledgement rather than a failure.
std::vector<uint8_t> error(uint32_t secuencia, int numero) {
  struct {
    nlmsghdr h;
    nlmsgerr e;
  } r{};
  r.h.nlmsg_len = sizeof r;
  r.h.nlmsg_type = NLMSG_ERROR;
  r.h.nlmsg_seq = secuencia;
  r.e.error = -numero;
  std::vector<uint8_t> b(sizeof r);
  std::memcpy(b.data(), &r, sizeof r);
  return b;
}

TEST(LeerDueno, SoloLaRespuestaAEstePedidoYEsteSocket) {
  using R = RespuestaDueno;
  auto cortada = respuesta(5, 1000);
  // The header still states the full length, so the last byte is missing from what it promises.
  cortada.resize(cortada.size() - 1);
  auto larga = respuesta(5, 1000);
  // Raises the low byte of nlmsg_len on a little-endian machine, from 88 (16 of header plus 72 of
  // message) to 96, with no carry into the next byte.
  larga[0] += 8;  // says longer than what came
  ExtremosTcp otro_puerto = CLIENTE;
  otro_puerto.puerto_local = 40001;
  // The accepted end of the same connection. Taking its uid would name the listener's owner
  // instead of the client's.
  ExtremosTcp al_reves{CLIENTE.remoto, CLIENTE.puerto_remoto, CLIENTE.local, CLIENTE.puerto_local};
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> bytes;
    R::Tipo tipo;
    uint32_t valor;
  } casos[] = {
      {"uid", respuesta(5, 1000), R::uid, 1000},
      {"uid 0", respuesta(5, 0), R::uid, 0},
      {"no such socket", error(5, ENOENT), R::error, ENOENT},
      {"acknowledgement", error(5, 0), R::ajena, 0},
      {"earlier request", respuesta(4, 1000), R::ajena, 0},
      {"earlier request's error", error(4, ENOENT), R::ajena, 0},
      {"IPv6 socket", respuesta(5, 1000, CLIENTE, AF_INET6), R::ajena, 0},
      {"another socket", respuesta(5, 1000, otro_puerto), R::ajena, 0},
      {"our own end", respuesta(5, 1000, al_reves), R::ajena, 0},
      {"another message type", respuesta(5, 1000, CLIENTE, AF_INET, NLMSG_DONE), R::ajena, 0},
      {"cut short", cortada, R::ajena, 0},
      {"longer than received", larga, R::ajena, 0},
      {"empty", {}, R::ajena, 0},
  };
  for (const auto& c : casos) {
    auto r = leer_dueno(c.bytes, CLIENTE, 5);
    EXPECT_EQ(r.tipo, c.tipo) << c.nombre;
    // An answer that is not ours has no meaningful value, so the zeros in those rows are
    // placeholders and go unchecked.
    if (r.tipo != R::ajena) {
      EXPECT_EQ(r.valor, c.valor) << c.nombre;
    }
  }
}

// A loopback connection to a fresh listener, opened by a child running as `uid` (or by this
// process), and its accepted end here: the kernel names the child's uid.
TEST(DuenoConexiones, ElKernelNombraAlQueAbrioElSocket) {
  // Bound to port 0 and read back with getsockname, so the address that the forked child inherits
  // in `a` holds the port the system chose.
  int escucha = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  ASSERT_EQ(bind(escucha, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(escucha, 8), 0);
  getsockname(escucha, reinterpret_cast<sockaddr*>(&a), &l);
  DuenoConexiones dueno;
  std::vector<uid_t> uids = {geteuid()};
  // Switching to another uid needs root; otherwise the test covers the current user alone.
  if (geteuid() == 0) uids.push_back(65534);
  for (uid_t uid : uids) {
    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    pid_t hijo = fork();
    if (hijo == 0) {
      // Must come before socket(): the kernel records the owner when the socket is created. Exit
      // codes 2 and 3 tell a failed switch from a failed connect.
      if (setresuid(uid, uid, uid) != 0) _exit(2);
      int c = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
      char x;
      (void)!read(tubo[0], &x, 1);  // holds the connection until asked about
      _exit(0);
    }
    int s = accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(s, 0);
    // Asked while the child is still blocked on the pipe, so its end is open. The byte written
    // next lets it exit.
    EXPECT_EQ(dueno.dueno_del_cliente(s), std::optional<uint32_t>(uid)) << uid;
    (void)!write(tubo[1], "x", 1);
    int st = 0;
    waitpid(hijo, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    close(s);
    close(tubo[0]);
    close(tubo[1]);
  }
  // A socket that is not a connection has no owner to tell.
  EXPECT_EQ(dueno.dueno_del_cliente(escucha), std::nullopt);
  close(escucha);
}

// A table as GetExtendedTcpTable writes it: count, then six words per row.
std::vector<uint8_t> tabla(const std::vector<std::pair<ExtremosTcp, uint32_t>>& filas, uint32_t cuenta = ~0u) {
  std::vector<uint8_t> b;
  auto palabra = [&](uint32_t v) {
    uint8_t x[4];
    std::memcpy(x, &v, 4);
    b.insert(b.end(), x, x + 4);
  };
  auto puerto = [&](uint16_t p) {
    // The port sits in the first two bytes in network order: 40000 is 0x9c40, stored as 9c 40 ee
    // ee. A reader that compares the whole word would never match.
    uint8_t x[4] = {uint8_t(p >> 8), uint8_t(p), 0xee, 0xee};  // high bytes: leftovers
    b.insert(b.end(), x, x + 4);
  };
  palabra(cuenta == ~0u ? static_cast<uint32_t>(filas.size()) : cuenta);
  for (const auto& [e, pid] : filas) {
    palabra(5);  // ESTABLISHED
    b.insert(b.end(), e.local.begin(), e.local.end());
    puerto(e.puerto_local);
    b.insert(b.end(), e.remoto.begin(), e.remoto.end());
    puerto(e.puerto_remoto);
    palabra(pid);
  }
  return b;
}

TEST(TablaTcp, ProcesoDelSocketConEsosExtremosExactos) {
  // Both ends of a loopback connection appear in the table, so the listener's row has the same
  // addresses and ports in swapped places.
  const ExtremosTcp servidor{CLIENTE.remoto, CLIENTE.puerto_remoto, CLIENTE.local, CLIENTE.puerto_local};
  ExtremosTcp otro = CLIENTE;
  otro.puerto_local = 40001;
  ExtremosTcp otra_ip = CLIENTE;
  otra_ip.local = {127, 0, 0, 2};
  auto cortada = tabla({{servidor, 1}, {CLIENTE, 7}});
  // Drops the last byte of the matching row's pid while the count still says 2: 51 bytes remain of
  // 4 + 2 * 24 = 52.
  cortada.pop_back();
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> bytes;
    std::optional<uint32_t> pid;
  } casos[] = {
      {"found among others", tabla({{servidor, 1}, {otro, 2}, {CLIENTE, 7}, {otra_ip, 3}}), 7},
      {"only the server's end", tabla({{servidor, 1}}), std::nullopt},
      {"named twice", tabla({{CLIENTE, 7}, {CLIENTE, 8}}), std::nullopt},
      {"cut short", cortada, std::nullopt},
      {"count beyond the rows", tabla({{CLIENTE, 7}}, 1000000), std::nullopt},
      {"empty table", tabla({}), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  // Two rows with the same ends give no pid rather than the first one, and a count of 1000000 over
  // a single row must be refused instead of read past the end.
  for (const auto& c : casos) EXPECT_EQ(proceso_de_conexion(c.bytes, CLIENTE), c.pid) << c.nombre;
}

TEST(TablaTcp, VeredictoSobreElCliente) {
  const ExtremosTcp nuestro{CLIENTE.remoto, CLIENTE.puerto_remoto, CLIENTE.local, CLIENTE.puerto_local};
  // Passed to juzgar_tabla as this process's own pid; the value just has to differ from 0 and 77.
  constexpr uint32_t YO = 40;
  using V = Veredicto;
  // A pid of 0 in a row means that its owner is not named. That is accepted when both ends are
  // present and both unnamed; if our row has a pid or is absent, an unnamed client is refused. A
  // client owned by another process is not decided here: the verdict carries its pid, 77, for a
  // further check.
  struct Caso {
    const char* nombre;
    std::vector<uint8_t> bytes;
    V esperado;
  } casos[] = {
      {"our own process", tabla({{nuestro, YO}, {CLIENTE, YO}}), {V::servir}},
      {"another process: its user is checked", tabla({{nuestro, YO}, {CLIENTE, 77}}), {V::comprobar, 77}},
      {"client not in the table", tabla({{nuestro, YO}}), {V::negar}},
      {"client unnamed while ours is named", tabla({{nuestro, YO}, {CLIENTE, 0}}), {V::negar}},
      {"client unnamed, ours not in the table", tabla({{CLIENTE, 0}}), {V::negar}},
      {"no owner named at all (wine)", tabla({{nuestro, 0}, {CLIENTE, 0}}), {V::servir}},
      {"unreadable table", {}, {V::negar}},
  };
  for (const auto& c : casos) EXPECT_EQ(juzgar_tabla(c.bytes, CLIENTE, YO), c.esperado) << c.nombre;
}

}  // namespace
}  // namespace duvanta
