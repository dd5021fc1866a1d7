/*
 * Takes both ends of an accepted socket, turns them round to the client's point of view and looks
 * that connection up in the system's TCP table. The verdict either settles the matter or names a
 * process, whose token user is then compared with this process's own. A failed socket, process or
 * token call ends in false.
 */
#include "proxy/dueno_windows.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <memory>
#include <vector>

#include "proxy/tabla_tcp.hpp"

namespace duvanta {
namespace {

struct Asa {
  HANDLE h = nullptr;
  ~Asa() {
    if (h) CloseHandle(h);
  }
};

// The user of a process's token, as bytes of its TOKEN_USER (the SID points inside them).
std::vector<uint8_t> usuario_de(HANDLE proceso) {
  Asa token;
  if (!OpenProcessToken(proceso, TOKEN_QUERY, &token.h)) return {};
  DWORD largo = 0;
  // Called without a buffer just to learn the size, so its result is ignored; a size still zero
  // means failure.
  GetTokenInformation(token.h, TokenUser, nullptr, 0, &largo);
  if (largo == 0) return {};
  std::vector<uint8_t> b(largo);
  if (!GetTokenInformation(token.h, TokenUser, b.data(), largo, &largo)) return {};
  return b;
}

PSID sid_de(std::vector<uint8_t>& b) { return reinterpret_cast<TOKEN_USER*>(b.data())->User.Sid; }

// What the system's table of connections says of the client's socket.
Veredicto juzgar(const ExtremosTcp& cliente) {
  std::vector<uint8_t> tabla;
  DWORD largo = 0;
  // The first pass has no buffer and learns the size, leaving three to catch a table that keeps
  // growing.
  for (int vez = 0; vez < 4; ++vez) {
    DWORD r = GetExtendedTcpTable(tabla.empty() ? nullptr : tabla.data(), &largo, FALSE, AF_INET,
                                  TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (r == NO_ERROR) {
      tabla.resize(largo);
      return juzgar_tabla(tabla, cliente, GetCurrentProcessId());
    }
    if (r != ERROR_INSUFFICIENT_BUFFER) return {};
    // New connections may come between the two calls: some room to spare.
    tabla.resize(largo + 16 * sizeof(MIB_TCPROW_OWNER_PID));
    largo = static_cast<DWORD>(tabla.size());
  }
  return {};
}

}  // namespace

bool cliente_del_usuario(int cliente) {
  // Through unsigned first, so that a negative int is not sign-extended into a wider SOCKET.
  SOCKET s = static_cast<SOCKET>(static_cast<unsigned>(cliente));
  sockaddr_in propia{}, ajena{};
  int lp = sizeof propia, la = sizeof ajena;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&propia), &lp) != 0 ||
      getpeername(s, reinterpret_cast<sockaddr*>(&ajena), &la) != 0 || propia.sin_family != AF_INET ||
      ajena.sin_family != AF_INET)
    return false;
  ExtremosTcp extremos;
  // The peer's end is the client's local one: a client on port 50000 reaching 10808 gives
  // puerto_local 50000 and puerto_remoto 10808.
  std::memcpy(extremos.local.data(), &ajena.sin_addr, 4);
  extremos.puerto_local = ntohs(ajena.sin_port);
  std::memcpy(extremos.remoto.data(), &propia.sin_addr, 4);
  extremos.puerto_remoto = ntohs(propia.sin_port);
  Veredicto v = juzgar(extremos);
  if (v.que != Veredicto::comprobar) return v.que == Veredicto::servir;
  Asa proceso;
  proceso.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, v.pid);
  if (!proceso.h) return false;
  auto suyo = usuario_de(proceso.h);
  auto mio = usuario_de(GetCurrentProcess());
  // The emptiness checks come first because sid_de dereferences the bytes, and both vectors must
  // outlive EqualSid.
  return !suyo.empty() && !mio.empty() && EqualSid(sid_de(suyo), sid_de(mio));
}

}  // namespace duvanta
