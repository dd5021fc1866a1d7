// `estado` as the page polls it, on the real Linux system: with a launched browser recorded
// (the /proc scan runs) and without (no scan), alternated A B A B. Prints one line per round
// and the medians with their ranges. Start a browser with a profile under the settings folder
// first (bench/estado.sh does).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "aplicacion/comandos.hpp"
#include "lib/reloj.hpp"
#include "lib/shell.hpp"
#include "plataforma/sistema_actual.hpp"

using namespace duvanta;

namespace {

class ShellMudo final : public Shell {
 public:
  void emitir(const std::string&, const nlohmann::ordered_json&) override {}
  void mostrar_ventana() override {}
  void fijar_bandeja(EstadoBandeja, const std::string&) override {}
  void fijar_menu(const std::string&, const std::string&, bool) override {}
  void fijar_tema(Tema) override {}
  void cerrar_ventana() override {}
};

double mediana(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rondas = argc > 1 ? std::atoi(argv[1]) : 7;
  const int llamadas = argc > 2 ? std::atoi(argv[2]) : 100;
  ShellMudo shell;
  Ajustes ajustes(sistema_actual().carpeta_ajustes());
  Contexto ctx{sistema_actual(), ajustes, estado_proceso(), shell, reloj_real()};
  std::vector<double> con, sin;
  bool abierto = false;
  for (int r = 0; r < rondas; ++r) {
    for (bool recordado : {true, false}) {
      (void)ctx.estado.usar([&](Estado& e) {
        e.navegador_pid = recordado ? std::optional<uint32_t>(1) : std::nullopt;
      });
      std::vector<double> ms;
      for (int i = 0; i < llamadas; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        auto respuesta = despachar("estado", ctx, nullptr);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (recordado && respuesta) abierto = abierto || (*respuesta)["firefox"].get<bool>();
      }
      const double m = mediana(ms);
      (recordado ? con : sin).push_back(m);
      std::printf("round %d %-16s median %.3f ms\n", r + 1, recordado ? "browser recorded" : "none recorded", m);
    }
  }
  auto informe = [](const char* nombre, std::vector<double> v) {
    std::ranges::sort(v);
    std::printf("%-16s median %.3f ms (min %.3f, max %.3f) over %zu rounds\n", nombre, v[v.size() / 2],
                v.front(), v.back(), v.size());
  };
  informe("browser recorded", con);
  informe("none recorded", sin);
  std::printf("browser seen open: %s\n", abierto ? "yes" : "no");
  return abierto ? 0 : 1;
}
