// The connection test's two downloads in the network lab (root): the proxy on the second
// adapter's route, then `probar` run round after round. Prints each round's speeds and their
// ratio, then the medians with their ranges. The second adapter's line runs at the lab's rate,
// or at the one given ("200mbit"), or, with "sin", as fast as this machine copies memory.
//   velocidad_bench [rounds] [rate|sin]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostico/prueba_conexion.hpp"
#include "lab/lab.hpp"

using namespace duvanta;

namespace {

struct Cifras {
  std::vector<double> v;
  void informe(const char* nombre) {
    std::ranges::sort(v);
    if (v.empty()) return;
    std::printf("%-8s median %.3f (min %.3f, max %.3f) over %zu rounds\n", nombre, v[v.size() / 2], v.front(),
                v.back(), v.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rondas = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::string tasa = argc > 2 ? argv[2] : "";
  if (auto motivo = prueba::Lab::motivo_para_saltar()) {
    std::fprintf(stderr, "%s\n", motivo->c_str());
    return 2;
  }
  prueba::Lab lab;
  const std::string orden = tasa == "sin" ? "tc qdisc del dev gw2 root"
                            : "tc qdisc replace dev gw2 root tbf rate " + tasa + " burst 256kb latency 50ms";
  if (!tasa.empty() && !lab.en("ns_internet", orden)) {
    std::fprintf(stderr, "cannot shape the lab's link to %s\n", tasa.c_str());
    return 2;
  }
  std::printf("line: %s\n", tasa.empty() ? lab.dato("linea").c_str() : tasa.c_str());
  Cifras proxy, directo, razon;
  bool fallo = false;
  lab.en_computadora([&] {
    const RutaProxy ruta{lab.ip("segunda_ip"), {lab.ip("segunda_gw")}};
    auto p = iniciar_proxy(ruta);
    if (!p) {
      std::fprintf(stderr, "proxy: %s\n", p.error().c_str());
      fallo = true;
      return;
    }
    for (int r = 0; r < rondas; ++r) {
      const auto j = probar(ruta, (*p)->puerto);
      if (!j["proxy_mbps"].is_number() || !j["directo_mbps"].is_number()) {
        std::fprintf(stderr, "round %d: %s\n", r + 1, j.dump().c_str());
        fallo = true;
        continue;
      }
      const double a = j["proxy_mbps"], b = j["directo_mbps"];
      proxy.v.push_back(a);
      directo.v.push_back(b);
      razon.v.push_back(a / b);
      std::printf("round %d proxy %.1f Mbit/s direct %.1f Mbit/s ratio %.3f\n", r + 1, a, b, a / b);
    }
    (*p)->detener();
  });
  proxy.informe("proxy");
  directo.informe("direct");
  razon.informe("ratio");
  return fallo ? 1 : 0;
}
