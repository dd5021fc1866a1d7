#pragma once
// Loopback socket helpers shared by the benchmark programs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace bench {

inline sockaddr_in local(uint16_t puerto) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(puerto);
  return a;
}

// Prints the system's error for `que` and ends the program with `codigo`.
[[noreturn]] inline void morir(const char* que, int codigo = 1) {
  std::perror(que);
  std::exit(codigo);
}

inline bool leer_exacto(int fd, void* b, size_t n) {
  auto* p = static_cast<uint8_t*>(b);
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool escribir(int fd, const void* b, size_t n) {
  auto* p = static_cast<const uint8_t*>(b);
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace bench
