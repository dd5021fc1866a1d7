#include "aplicacion/historial.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "aplicacion/comandos.hpp"
#include "fakes/banco.hpp"
#include "fakes/leer_archivo.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;

SesionTerminada sesion(int i) {
  return {1000 + i * 100, 1050 + i * 100, "wlan" + std::to_string(i), "203.0.113." + std::to_string(i),
          1000u * i + 7, 1000u * i, 7};
}

// The newest first, twenty at most; a file that cannot be used is started anew.
TEST(Historial, LasVeinteMasNuevasPrimero) {
  prueba::CarpetaTemporal tmp;
  const auto carpeta = tmp.ruta / "Duvanta";
  EXPECT_TRUE(leer_historial(carpeta).empty());
  for (int i = 0; i < 22; i++) ASSERT_TRUE(anotar_sesion(carpeta, sesion(i)));
  const auto lista = leer_historial(carpeta);
  ASSERT_EQ(lista.size(), SESIONES_HISTORIAL);
  EXPECT_EQ(lista.front(), sesion(21));
  EXPECT_EQ(lista.back(), sesion(2));
  // Only the file itself is left beside the settings' lock: no temporary copy.
  for (const auto& e : std::filesystem::directory_iterator(carpeta))
    EXPECT_TRUE(e.path().filename() == ARCHIVO_HISTORIAL || e.path().filename() == "config.lock") << e.path();

  for (const char* roto : {"{no es json", "{\"inicio\": 1}", "[{\"inicio\": \"x\"}]"}) {
    std::ofstream(carpeta / ARCHIVO_HISTORIAL) << roto;
    EXPECT_TRUE(leer_historial(carpeta).empty()) << roto;
    ASSERT_TRUE(anotar_sesion(carpeta, sesion(1)));
    EXPECT_EQ(leer_historial(carpeta), std::vector<SesionTerminada>{sesion(1)}) << roto;
  }
}

// Records from before the directions were counted apart keep their total; one with a single
// direction, or a direction that is not a count, is read as a total too.
TEST(Historial, RegistrosConSoloElTotal) {
  prueba::CarpetaTemporal tmp;
  const auto carpeta = tmp.ruta / "Duvanta";
  std::filesystem::create_directories(carpeta);
  const std::string base = R"("inicio": 10, "fin": 70, "tarjeta": "wlan0", "ip": "", "datos": 900)";
  struct Caso {
    std::string campos;
    std::optional<uint64_t> enviados, recibidos;
  };
  const Caso casos[] = {
      {"", {}, {}},
      {R"(, "enviados": 100, "recibidos": 800)", 100, 800},
      {R"(, "enviados": 100)", {}, {}},
      {R"(, "enviados": -1, "recibidos": 800)", {}, {}},
      {R"(, "enviados": "100", "recibidos": 800)", {}, {}},
  };
  for (const auto& caso : casos) {
    std::ofstream(carpeta / ARCHIVO_HISTORIAL) << "[{" << base << caso.campos << "}]";
    const auto lista = leer_historial(carpeta);
    ASSERT_EQ(lista.size(), 1u) << caso.campos;
    EXPECT_EQ(lista[0], (SesionTerminada{10, 70, "wlan0", "", 900, caso.enviados, caso.recibidos})) << caso.campos;
    const json j = lista[0];
    EXPECT_EQ(j.contains("enviados"), caso.enviados.has_value()) << j;
    EXPECT_EQ(j.contains("recibidos"), caso.recibidos.has_value()) << j;
    // Written back beside a new one, the old record stays as it was.
    ASSERT_TRUE(anotar_sesion(carpeta, sesion(3)));
    EXPECT_EQ(leer_historial(carpeta), (std::vector<SesionTerminada>{sesion(3), lista[0]})) << caso.campos;
  }
}

// Parar keeps the session's summary until the next start and adds it to the history.
TEST(Historial, PararLaAnotaHastaElProximoInicio) {
  prueba::Banco<> b;
  b.guardar(Config{.tarjeta = "Wi-Fi", .principal = "Ethernet", .navegador = "chromium"});
  b.sistema.inventarios = {
      {Tarjeta{"Ethernet", "", "192.168.1.20", "192.168.1.1", {}, 25, true, EstadoTarjeta::arriba},
       Tarjeta{"Wi-Fi", "", "10.2.0.2", "10.2.0.1", {}, 9025, false, EstadoTarjeta::arriba}}};
  auto ok = [&](std::string_view c, json a = json::object()) {
    auto r = despachar(c, b.ctx, a);
    EXPECT_TRUE(r) << c << ": " << (r ? "" : r.error());
    return r.value_or(json());
  };
  const auto antes = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  ok("iniciar", {{"abrir", false}});
  EXPECT_EQ(ok("estado")["ultima"], nullptr);
  ok("parar");
  const json ultima = ok("estado")["ultima"];
  ASSERT_TRUE(ultima.is_object()) << ultima;
  EXPECT_EQ(ultima["tarjeta"], "Wi-Fi");
  EXPECT_EQ(ultima["ip"], "");
  EXPECT_EQ(ultima["datos"], 0);
  EXPECT_EQ(ultima["enviados"], 0);
  EXPECT_EQ(ultima["recibidos"], 0);
  EXPECT_GE(ultima["inicio"].get<int64_t>(), antes);
  EXPECT_GE(ultima["fin"].get<int64_t>(), ultima["inicio"].get<int64_t>());
  EXPECT_EQ(ok("historial"), json::array({ultima}));
  // A stop with nothing running records nothing.
  ok("parar");
  EXPECT_EQ(ok("historial").size(), 1u);
  ok("iniciar", {{"abrir", false}});
  EXPECT_EQ(ok("estado")["ultima"], nullptr);
  ok("parar");
  EXPECT_EQ(ok("historial").size(), 2u);
}

}  // namespace
}  // namespace duvanta
