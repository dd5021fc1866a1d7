// One adapter inventory on Linux with two adapters, in a network namespace of its own (root).
// Prints, per run, the median time of one call, then the median of the runs and their spread.
//   build-bench/inventario_bench [runs] [calls per run]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tarjetas/inventario_linux.hpp"

using namespace duvanta;

int main(int argc, char** argv) {
  const int corridas = argc > 1 ? std::atoi(argv[1]) : 7;
  const int llamadas = argc > 2 ? std::atoi(argv[2]) : 200;
  if (geteuid() != 0) {
    std::fprintf(stderr, "needs root: builds its two adapters in a network namespace of its own\n");
    return 2;
  }
  int codigo = 0;
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      codigo = 1;
      return;
    }
    // The far ends of the two veth adapters sit in a second namespace of the benchmark's own.
    const std::string otro = "dvb-" + std::to_string(getpid());
    const std::string preparar[] = {
        "ip link set lo up", "ip netns add " + otro,
        "ip link add principal type veth peer name q1 netns " + otro,
        "ip link add segunda type veth peer name q2 netns " + otro,
        "ip -n " + otro + " link set q1 up", "ip -n " + otro + " link set q2 up",
        "ip addr add 10.1.0.2/24 dev principal", "ip addr add 10.2.0.2/24 dev segunda",
        "ip link set principal up", "ip link set segunda up",
        "ip route add default via 10.1.0.1 dev principal metric 5",
        "ip route add default via 10.2.0.1 dev segunda metric 9000",
    };
    struct Quitar {
      std::string ns;
      ~Quitar() { (void)std::system(("ip netns del " + ns).c_str()); }
    } quitar{otro};
    for (const auto& orden : preparar)
      if (std::system(orden.c_str()) != 0) {
        codigo = 1;
        return;
      }
    char plantilla[] = "/tmp/inventario-bench-XXXXXX";
    const int fd = mkstemp(plantilla);
    close(fd);
    std::ofstream(plantilla) << "nameserver 10.1.0.1\nnameserver 10.2.0.1\n";
    auto entorno = [](const char* n) -> std::optional<std::string> {
      if (std::string(n) == "DUVANTA_TARJETAS_VIRTUALES") return "1";
      return std::nullopt;
    };
    const FuentesDns fuentes{.resolv_conf = plantilla};  // the system bus is asked too, as in use
    if (leer_tarjetas_linux(entorno, fuentes).size() != 2) {
      std::fprintf(stderr, "expected two adapters\n");
      codigo = 1;
      return;
    }
    std::vector<double> medianas;
    for (int c = 0; c < corridas; ++c) {
      std::vector<double> us;
      for (int i = 0; i < llamadas; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto t = leer_tarjetas_linux(entorno, fuentes);
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
      std::ranges::sort(us);
      medianas.push_back(us[us.size() / 2]);
      std::printf("run %d: median %.1f µs (min %.1f, max %.1f) over %d calls\n", c + 1, us[us.size() / 2],
                  us.front(), us.back(), llamadas);
    }
    std::ranges::sort(medianas);
    std::printf("one inventory, 2 adapters: median %.1f µs, runs %.1f–%.1f µs (%d runs)\n",
                medianas[medianas.size() / 2], medianas.front(), medianas.back(), corridas);
    unlink(plantilla);
  }).join();
  return codigo;
}
