/*
 * Drives encender_tarjeta against a scripted system and a fake clock, checking both its answer and
 * the exact order of calls it makes. Each test queues the inventories the function will read, and
 * in one case the routing reviews, then compares the returned adapter or error with the system's
 * log. A start asks whether the tasks are ready, reads the inventory, runs an elevated task, polls
 * the inventory until the adapter is connected, and finally reviews the routing. The fake clock
 * records the pauses, so the waits can be counted.
 */
#include "tarjetas/encender_tarjeta.hpp"

#include <gtest/gtest.h>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/sistema_guionizado.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;
using Registro = std::vector<std::string>;

// These three texts are compared whole with the returned error, so rewording a message in the code
// under test means changing it here too.
const std::string REGLA_1 =
    "Tu conexión principal «Ethernet» no tiene internet ahora. No enciendo «Wi-Fi» porque todo el "
    "equipo saldría por ella.";
const std::string REGLA_2 =
    "La tarjeta «Wi-Fi» se encendió, pero no se conectó a internet. Revisa que el Wi-Fi o el cable "
    "de esa red estén disponibles.";
const std::string REGLA_3 =
    "El sistema empezó a usar «Wi-Fi» como conexión principal, así que la apagué para que no "
    "pierdas la conexión del equipo. Revisa en Conexiones cuál es tu conexión principal.";

using enum EstadoTarjeta;

// An empty gateway also moves the metric from 25 to 9999, so that adapter differs from the usual
// one in two fields.
Tarjeta eth(EstadoTarjeta estado = arriba, std::string puerta = "192.168.1.1") {
  return {"Ethernet", "Realtek",       "192.168.1.20",
          puerta,     {"192.168.1.1"}, puerta.empty() ? 9999 : 25,
          false,      estado};
}
Tarjeta wifi(EstadoTarjeta estado, std::string ip = "", std::string puerta = "",
             int32_t metrica = 9999) {
  return {"Wi-Fi", "Intel", ip, puerta, {}, metrica, false, estado};
}
// Metric 9025 stays above the 25 of eth(), so Ethernet remains the system's route while this
// adapter is connected.
const Tarjeta WIFI_LISTA = wifi(arriba, "10.0.0.7", "10.0.0.1", 9025);

// `tmp` must stay declared before `sistema`, which is built from its path. Tests with several
// cases make a new one for each, so logs and pauses do not add up between them.
struct Prueba {
  prueba::CarpetaTemporal tmp;
  prueba::SistemaGuionizado sistema{tmp.ruta};
  prueba::RelojFalso reloj;

  Resultado<Tarjeta> encender() { return encender_tarjeta(sistema, reloj, "Ethernet", "Wi-Fi"); }
};

TEST(EncenderTarjeta, SinTareasPidePreparar) {
  Prueba p;
  p.sistema.listas = false;
  EXPECT_EQ(p.encender(), Resultado<Tarjeta>(fallo("PREPARAR")));
  // The refusal comes before the inventory is read.
  EXPECT_EQ(p.sistema.registro(), Registro{"tareas_listas"});
}

TEST(EncenderTarjeta, LaMismaTarjetaEnAmbosPapelesNoSeEnciende) {
  Prueba p;
  p.sistema.inventarios = {{eth(), wifi(apagada)}};
  EXPECT_EQ(encender_tarjeta(p.sistema, p.reloj, "Ethernet", "Ethernet"),
            Resultado<Tarjeta>(fallo(
                "La tarjeta «Ethernet» está elegida como conexión principal y también como tarjeta "
                "del navegador. Elige otra tarjeta para el navegador; hasta entonces no la enciendo "
                "ni la apago.")));
  // The names are compared before anything else: not even tareas_listas is asked.
  EXPECT_TRUE(p.sistema.registro().empty());
}

TEST(EncenderTarjeta, ConexionPrincipalSinInternetNoEnciendeNada) {
  // The third inventory has Wi-Fi already connected, and the start is still refused because
  // Ethernet is off.
  const std::vector<Tarjeta> inventarios[] = {
      {eth(desconectada, ""), wifi(apagada)},
      {eth(arriba, ""), wifi(apagada)},  // up but without a gateway
      {eth(apagada), WIFI_LISTA},
      {wifi(apagada)},  // main adapter gone
      {},
  };
  for (const auto& inventario : inventarios) {
    Prueba p;
    p.sistema.inventarios = {inventario};
    EXPECT_EQ(p.encender(), Resultado<Tarjeta>(fallo(REGLA_1)));
    EXPECT_EQ(p.sistema.registro(), (Registro{"tareas_listas", "inventario"}));
  }
}

TEST(EncenderTarjeta, EnciendeOAjustaYEsperaLaConexion) {
  struct Caso {
    std::string nombre;
    std::deque<std::vector<Tarjeta>> inventarios;
    std::string tarea;
    // Counts only the reads after the elevated task, including the one that finds the connection.
    // The read that chooses the task is listed apart in `esperado`.
    int inventarios_hasta_conectar;
  };
  // The adapter's state picks the task: one already up gets "ajustar" even with only a 169.254
  // address, while an off or absent one gets "encender". In the first case the reads find it
  // disconnected, then without a gateway, then ready: 3. The second case swaps the order of the
  // adapters, so a lookup by position would fail.
  const Caso casos[] = {
      {"apagada: se enciende",
       {{eth(), wifi(apagada)},
        {eth(), wifi(desconectada)},
        {eth(), wifi(arriba, "10.0.0.7")},
        {eth(), WIFI_LISTA}},
       "encender",
       3},
      {"ya conectada: solo se ajusta",
       {{eth(), wifi(arriba, "169.254.3.3")}, {WIFI_LISTA, eth()}},
       "ajustar",
       1},
      {"ausente al principio: se enciende", {{eth()}, {eth(), WIFI_LISTA}}, "encender", 1},
  };
  for (const auto& c : casos) {
    Prueba p;
    p.sistema.inventarios = c.inventarios;
    auto r = p.encender();
    ASSERT_TRUE(r.has_value()) << c.nombre << ": " << r.error();
    EXPECT_EQ(*r, WIFI_LISTA) << c.nombre;
    Registro esperado = {"tareas_listas", "inventario", "tarea_elevada_y_esperar " + c.tarea};
    esperado.insert(esperado.end(), c.inventarios_hasta_conectar, "inventario");
    esperado.push_back("revisar_salida Ethernet Wi-Fi");
    EXPECT_EQ(p.sistema.registro(), esperado) << c.nombre;
    // Pauses fall only between reads: 3 reads sleep twice for 1 s, and a connection found on the
    // first read sleeps not at all.
    EXPECT_EQ(p.reloj.dormidas,
              std::vector<std::chrono::milliseconds>(c.inventarios_hasta_conectar - 1, 1s))
        << c.nombre;
  }
}

TEST(EncenderTarjeta, NuncaSeConectaTras45Pasadas) {
  Prueba p;
  // An address without a gateway does not count as connected.
  p.sistema.inventarios = {{eth(), wifi(apagada)}, {eth(), wifi(arriba, "10.0.0.7", "")}};
  EXPECT_EQ(p.encender(), Resultado<Tarjeta>(fallo(REGLA_2)));
  Registro esperado = {"tareas_listas", "inventario", "tarea_elevada_y_esperar encender"};
  esperado.insert(esperado.end(), 45, "inventario");
  EXPECT_EQ(p.sistema.registro(), esperado);  // left on: no "apagar"
  // 45 reads have 44 pauses of 1 s between them; there is none after the last.
  EXPECT_EQ(p.reloj.transcurrido(), 44s);
}

TEST(EncenderTarjeta, SiElSistemaLaHacePrincipalSeApaga) {
  Prueba p;
  // Connected with a lower metric than the main adapter: it becomes the system's route.
  p.sistema.inventarios = {{eth(), wifi(apagada)},
                           {eth(), wifi(arriba, "10.0.0.7", "10.0.0.1", 20)}};
  // Metric 20 beats Ethernet's 25, so the first read after the switch-on ends the start: no more
  // polling and no routing review.
  EXPECT_EQ(p.encender(), Resultado<Tarjeta>(fallo(REGLA_3)));
  EXPECT_EQ(p.sistema.registro(),
            (Registro{"tareas_listas", "inventario", "tarea_elevada_y_esperar encender",
                      "inventario", "tarea_elevada apagar"}));
}

// The routing a session needs is read back after the switch-on. What the system did not take
// is asked for again ("ajustar") and read back until it shows; what never shows stops the
// start with the adapter switched off, naming what is missing.
TEST(EncenderTarjeta, LaSalidaSeCompruebaYSeRepara) {
  // The first list holds what is wrong on the main adapter's side, the second what is wrong on the
  // browser's.
  const RevisionSalida sin_regla{{}, {"falta la regla de origen de 10.0.0.7"}};
  const RevisionSalida sin_prioridad{{"falta la prioridad 5 de «Ethernet»"},
                                     {"sobra la ruta por defecto de «Wi-Fi» en la tabla principal"}};
  {
    Prueba p;
    p.sistema.inventarios = {{eth(), wifi(apagada)}, {eth(), WIFI_LISTA}};
    // The first review finds the rule missing and triggers "ajustar", the second still misses it,
    // and the third is empty. One repair is therefore enough, and the inventory is read once more
    // before the adapter is returned.
    p.sistema.revisiones = {sin_regla, sin_regla, {}};
    auto r = p.encender();
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, WIFI_LISTA);
    EXPECT_EQ(p.sistema.registro(),
              (Registro{"tareas_listas", "inventario", "tarea_elevada_y_esperar encender", "inventario",
                        "revisar_salida Ethernet Wi-Fi", "tarea_elevada_y_esperar ajustar",
                        "revisar_salida Ethernet Wi-Fi", "revisar_salida Ethernet Wi-Fi", "inventario"}));
  }
  {
    Prueba p;
    p.sistema.inventarios = {{eth(), wifi(apagada)}, {eth(), WIFI_LISTA}};
    p.sistema.revisiones = {sin_prioridad};
    // The message names the browser's side first, the reverse of the order of the lists in
    // RevisionSalida.
    EXPECT_EQ(p.encender(),
              Resultado<Tarjeta>(fallo(
                  "No pude dejar lista la salida por «Wi-Fi»: sobra la ruta por defecto de «Wi-Fi» en la "
                  "tabla principal y falta la prioridad 5 de «Ethernet». La apagué para que nada del "
                  "navegador salga por otro lado.")));
    const auto registro = p.sistema.registro();
    EXPECT_EQ(std::ranges::count(registro, "tarea_elevada_y_esperar ajustar"), REPARACIONES_SALIDA);
    // One review finds the fault, then each repair is followed by SONDEOS_SALIDA reviews before
    // the next repair or the final refusal.
    EXPECT_EQ(std::ranges::count(registro, "revisar_salida Ethernet Wi-Fi"), 1 + REPARACIONES_SALIDA * SONDEOS_SALIDA);
    EXPECT_EQ(registro.back(), "tarea_elevada apagar");
  }
}

// The steps are told as they begin; a start given up while it waits switches the adapter off
// (as a stop does) and says so.
TEST(EncenderTarjeta, AvisaCadaPasoYSePuedeCancelar) {
  Prueba p;
  p.sistema.inventarios = {{eth(), wifi(apagada)}, {eth(), wifi(desconectada)}};
  std::vector<PasoEncendido> pasos;
  int preguntas = 0;
  // The first three questions answer false and the fourth cancels, so the start is given up in the
  // middle of the wait.
  const AvanceEncendido avance{[&](PasoEncendido x) { pasos.push_back(x); }, [&] { return ++preguntas > 3; }};
  EXPECT_EQ(encender_tarjeta(p.sistema, p.reloj, "Ethernet", "Wi-Fi", avance),
            Resultado<Tarjeta>(fallo(std::string(TEXTO_INICIO_CANCELADO))));
  EXPECT_EQ(pasos, (std::vector<PasoEncendido>{PasoEncendido::encender, PasoEncendido::direccion}));
  const auto registro = p.sistema.registro();
  // One read before the task and three while waiting.
  EXPECT_EQ(std::ranges::count(registro, "inventario"), 4);
  EXPECT_EQ(registro.back(), "tarea_elevada apagar");
}

}  // namespace
}  // namespace duvanta
