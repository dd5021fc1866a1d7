// Starts the proxy on the route given on the command line, prints its port and serves until
// its standard input ends.
//   proxy_bench BIND_ADDRESS [NAME_SERVER...]
#include <unistd.h>

#include <cstdio>

#include "lib/proceso.hpp"
#include "proxy/proxy_local.hpp"

int main(int argc, char** argv) {
  using namespace duvanta;
  preparar_proceso();  // as the program does
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BIND_ADDRESS [NAME_SERVER...]\n", argv[0]);
    return 2;
  }
  RutaProxy ruta;
  ruta.ip = leer_ipv4(argv[1]);
  if (!ruta.ip) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", argv[1]);
    return 2;
  }
  for (int i = 2; i < argc; ++i)
    if (auto d = leer_ipv4(argv[i])) ruta.dns.push_back(*d);
  auto proxy = iniciar_proxy(ruta);
  if (!proxy) {
    std::fprintf(stderr, "%s\n", proxy.error().c_str());
    return 1;
  }
  std::printf("%u\n", (*proxy)->puerto);
  std::fflush(stdout);
  char b[64];
  while (read(0, b, sizeof b) > 0) {
  }
  (*proxy)->detener();
  return 0;
}
