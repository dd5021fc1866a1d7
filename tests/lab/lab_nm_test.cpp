#include "lab/lab_nm.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "fakes/esperar.hpp"

namespace duvanta {
namespace {

using namespace prueba;

std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(LaboratorioNm, NetworkManagerLlevaAmbosEnlacesYElUsuarioLosControla) {
  NECESITA_LAB_NM();
  std::string id;
  {
    LabNm lab;
    id = lab.id();
    const std::string estado = "GENERAL.STATE,IP4.ADDRESS,IP4.GATEWAY";
    // NetworkManager shows `enlace` connected with this lease (within 10 s: it reports the
    // device connected, and the kernel holds the lease, a moment before it shows the lease;
    // 1.52 does).
    auto conectado = [&](const std::string& enlace, const std::string& ip,
                         const std::string& gw) -> testing::AssertionResult {
      const std::string esperado = "100 (connected)\n" + ip + "/24\n" + gw;
      std::string visto;
      if (esperar_hasta([&] { return (visto = lab.dispositivo(enlace, estado)) == esperado; },
                        std::chrono::seconds(10)))
        return testing::AssertionSuccess();
      return testing::AssertionFailure() << enlace << " shows \"" << visto << "\", not \"" << esperado << "\"";
    };
    auto ruta_por_defecto = [&](const std::string& enlace) {
      return lab.como_root("ip -4 route show default dev " + enlace).texto;
    };
    // Addresses and default routes from DHCP.
    for (const auto& [enlace, ip, gw] : {std::tuple{"principal", "principal_ip", "principal_gw"},
                                        {"segunda", "segunda_ip", "segunda_gw"}}) {
      SCOPED_TRACE(enlace);
      EXPECT_TRUE(conectado(enlace, lab.dato(ip), lab.dato(gw)));
      EXPECT_NE(ruta_por_defecto(enlace).find("via " + lab.dato(gw) + " proto dhcp"), std::string::npos)
          << ruta_por_defecto(enlace);
    }
    const std::string principal = leer(lab.perfil("principal")), segunda = leer(lab.perfil("segunda"));
    ASSERT_NE(segunda.find("method=auto"), std::string::npos);

    // The test user, through the private bus and polkit, does what an active desktop user
    // may: control the network, not change the saved profiles.
    EXPECT_EQ(lab.como_prueba("id -u").texto, lab.dato("usuario_id") + "\n");
    auto r = lab.como_prueba("nmcli device disconnect segunda");
    EXPECT_EQ(r.estado, 0) << r.texto;
    EXPECT_EQ(lab.dispositivo("segunda", "GENERAL.STATE"), "30 (disconnected)");
    EXPECT_EQ(ruta_por_defecto("segunda"), "");
    r = lab.como_prueba("nmcli connection up segunda");
    EXPECT_EQ(r.estado, 0) << r.texto;
    EXPECT_TRUE(conectado("segunda", lab.dato("segunda_ip"), lab.dato("segunda_gw")));
    r = lab.como_prueba("nmcli connection modify segunda ipv4.route-metric 5");
    EXPECT_NE(r.estado, 0) << r.texto;
    EXPECT_NE(r.texto.find("Insufficient privileges"), std::string::npos) << r.texto;

    // A thread as the test user reaches the same bus.
    bool en_bus = false;
    lab.en_computadora_nm([&] {
      en_bus = getuid() == 4242 && access("/run/dbus/system_bus_socket", W_OK) == 0;
    });
    EXPECT_TRUE(en_bus);

    // Renewals keep the lease; the moved network gives a new one.
    lab.esperar_renovacion();
    EXPECT_TRUE(conectado("segunda", lab.dato("segunda_ip"), lab.dato("segunda_gw")));
    lab.nueva_concesion();
    EXPECT_TRUE(conectado("segunda", lab.nueva_ip(), lab.nueva_gw()));
    EXPECT_NE(ruta_por_defecto("segunda").find("via " + lab.nueva_gw()), std::string::npos);
    EXPECT_TRUE(conectado("principal", lab.dato("principal_ip"), lab.dato("principal_gw")));

    EXPECT_EQ(leer(lab.perfil("principal")), principal);
    EXPECT_EQ(leer(lab.perfil("segunda")), segunda);
  }
  // NetworkManager, polkitd and the bus go with the lab.
  EXPECT_NE(std::system(("ip netns list | grep -q 'dvl-" + id + "-'").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists("/tmp/dvl-" + id));
  EXPECT_NE(std::system(("pgrep -f '[d]vl-" + id + "/' >/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace duvanta
