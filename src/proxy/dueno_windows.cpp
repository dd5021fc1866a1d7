#include "proxy/dueno_windows.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <map>
#include <optional>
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

// The system's table of connections with their owners; empty when it cannot be read.
std::vector<uint8_t> leer_tabla() {
  std::vector<uint8_t> tabla;
  DWORD largo = 0;
  for (int vez = 0; vez < 4; ++vez) {
    DWORD r = GetExtendedTcpTable(tabla.empty() ? nullptr : tabla.data(), &largo, FALSE, AF_INET,
                                  TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (r == NO_ERROR) {
      tabla.resize(largo);
      return tabla;
    }
    if (r != ERROR_INSUFFICIENT_BUFFER) return {};
    // New connections may come between the two calls: some room to spare.
    tabla.resize(largo + 16 * sizeof(MIB_TCPROW_OWNER_PID));
    largo = static_cast<DWORD>(tabla.size());
  }
  return {};
}

// The client's socket as the table lists it: its own address is our peer's.
std::optional<ExtremosTcp> extremos_de(int cliente) {
  SOCKET s = static_cast<SOCKET>(static_cast<unsigned>(cliente));
  sockaddr_in propia{}, ajena{};
  int lp = sizeof propia, la = sizeof ajena;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&propia), &lp) != 0 ||
      getpeername(s, reinterpret_cast<sockaddr*>(&ajena), &la) != 0 || propia.sin_family != AF_INET ||
      ajena.sin_family != AF_INET)
    return std::nullopt;
  ExtremosTcp extremos;
  std::memcpy(extremos.local.data(), &ajena.sin_addr, 4);
  extremos.puerto_local = ntohs(ajena.sin_port);
  std::memcpy(extremos.remoto.data(), &propia.sin_addr, 4);
  extremos.puerto_remoto = ntohs(propia.sin_port);
  return extremos;
}

bool proceso_del_usuario(uint32_t pid, std::vector<uint8_t>& mio) {
  Asa proceso;
  proceso.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!proceso.h) return false;
  auto suyo = usuario_de(proceso.h);
  return !suyo.empty() && !mio.empty() && EqualSid(sid_de(suyo), sid_de(mio));
}

}  // namespace

std::vector<bool> clientes_del_usuario(std::span<const int> clientes) {
  std::vector<bool> suyos(clientes.size(), false);
  std::vector<std::optional<ExtremosTcp>> extremos;
  for (int c : clientes) extremos.push_back(extremos_de(c));
  // Read after every one of them was accepted: all are listed.
  const auto tabla = leer_tabla();
  if (tabla.empty()) return suyos;
  auto mio = usuario_de(GetCurrentProcess());
  std::map<uint32_t, bool> por_proceso;
  for (size_t i = 0; i < clientes.size(); ++i) {
    if (!extremos[i]) continue;
    const Veredicto v = juzgar_tabla(tabla, *extremos[i], GetCurrentProcessId());
    if (v.que == Veredicto::servir) suyos[i] = true;
    if (v.que != Veredicto::comprobar) continue;
    auto [it, nuevo] = por_proceso.try_emplace(v.pid, false);
    if (nuevo) it->second = proceso_del_usuario(v.pid, mio);
    suyos[i] = it->second;
  }
  return suyos;
}

}  // namespace duvanta
