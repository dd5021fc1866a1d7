#include "tarjetas/encender_tarjeta.hpp"

#include <gtest/gtest.h>

#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/sistema_guionizado.hpp"

namespace duvanta {
namespace {

using namespace std::chrono_literals;
using Registro = std::vector<std::string>;

const std::string REGLA_1 =
    "Tu conexión principal «Ethernet» no tiene internet ahora. No enciendo «Wi-Fi» porque todo el "
    "equipo saldría por ella.";
const std::string REGLA_2 =
    "La tarjeta «Wi-Fi» se encendió, pero no se conectó a internet. Revisa que el Wi-Fi o el cable "
    "de esa red estén disponibles.";
const std::string REGLA_3 =
    "El sistema empezó a usar «Wi-Fi» como conexión principal, así que la apagué para que no "
    "pierdas la conexión del equipo. Revisa en Conexiones cuál es tu conexión principal.";

Tarjeta eth(std::string estado = "Up", std::string puerta = "192.168.1.1") {
  return {"Ethernet", "Realtek",       "192.168.1.20",
          puerta,     {"192.168.1.1"}, puerta.empty() ? 9999 : 25,
          false,      estado};
}
Tarjeta wifi(std::string estado, std::string ip = "", std::string puerta = "",
             int32_t metrica = 9999) {
  return {"Wi-Fi", "Intel", ip, puerta, {}, metrica, false, estado};
}
const Tarjeta WIFI_LISTA = wifi("Up", "10.0.0.7", "10.0.0.1", 9025);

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
  EXPECT_EQ(p.sistema.registro(), Registro{"tareas_listas"});
}

TEST(EncenderTarjeta, LaMismaTarjetaEnAmbosPapelesNoSeEnciende) {
  Prueba p;
  p.sistema.inventarios = {{eth(), wifi("Disabled")}};
  EXPECT_EQ(encender_tarjeta(p.sistema, p.reloj, "Ethernet", "Ethernet"),
            Resultado<Tarjeta>(fallo(
                "La tarjeta «Ethernet» está elegida como conexión principal y también como tarjeta "
                "del navegador. Elige otra tarjeta para el navegador; hasta entonces no la enciendo "
                "ni la apago.")));
  EXPECT_TRUE(p.sistema.registro().empty());
}

TEST(EncenderTarjeta, ConexionPrincipalSinInternetNoEnciendeNada) {
  const std::vector<Tarjeta> inventarios[] = {
      {eth("Disconnected", ""), wifi("Disabled")},
      {eth("Up", ""), wifi("Disabled")},  // up but without a gateway
      {eth("Disabled"), WIFI_LISTA},
      {wifi("Disabled")},  // main adapter gone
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
    int inventarios_hasta_conectar;
  };
  const Caso casos[] = {
      {"apagada: se enciende",
       {{eth(), wifi("Disabled")},
        {eth(), wifi("Disconnected")},
        {eth(), wifi("Up", "10.0.0.7")},
        {eth(), WIFI_LISTA}},
       "encender",
       3},
      {"ya conectada: solo se ajusta",
       {{eth(), wifi("Up", "169.254.3.3")}, {WIFI_LISTA, eth()}},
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
    EXPECT_EQ(p.sistema.registro(), esperado) << c.nombre;
    EXPECT_EQ(p.reloj.dormidas,
              std::vector<std::chrono::milliseconds>(c.inventarios_hasta_conectar - 1, 1s))
        << c.nombre;
  }
}

TEST(EncenderTarjeta, NuncaSeConectaTras45Pasadas) {
  Prueba p;
  p.sistema.inventarios = {{eth(), wifi("Disabled")}, {eth(), wifi("Up", "10.0.0.7", "")}};
  EXPECT_EQ(p.encender(), Resultado<Tarjeta>(fallo(REGLA_2)));
  Registro esperado = {"tareas_listas", "inventario", "tarea_elevada_y_esperar encender"};
  esperado.insert(esperado.end(), 45, "inventario");
  EXPECT_EQ(p.sistema.registro(), esperado);  // left on: no "apagar"
  EXPECT_EQ(p.reloj.transcurrido(), 44s);
}

TEST(EncenderTarjeta, SiElSistemaLaHacePrincipalSeApaga) {
  Prueba p;
  // Connected with a lower metric than the main adapter: it becomes the system's route.
  p.sistema.inventarios = {{eth(), wifi("Disabled")},
                           {eth(), wifi("Up", "10.0.0.7", "10.0.0.1", 20)}};
  EXPECT_EQ(p.encender(), Resultado<Tarjeta>(fallo(REGLA_3)));
  EXPECT_EQ(p.sistema.registro(),
            (Registro{"tareas_listas", "inventario", "tarea_elevada_y_esperar encender",
                      "inventario", "tarea_elevada apagar"}));
}

}  // namespace
}  // namespace duvanta
