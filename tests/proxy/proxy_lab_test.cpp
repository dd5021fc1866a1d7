// The proxy in the network lab: the browser's traffic and lookups leave through the second
// adapter and nothing of it through the main one.
#include <gtest/gtest.h>

#include "fakes/carpeta_temporal.hpp"
#include "lab/lab.hpp"
#include "proxy/proxy_local.hpp"
#include "proxy/red_prueba.hpp"
#include "proxy/ruta.hpp"

namespace duvanta {
namespace {

using namespace prueba;

// Body of an HTTP/1.0 GET sent over `c`, or "" when there is no answer.
std::string pedir(int c, const std::string& ruta) {
  if (!enviar(c, texto("GET " + ruta + " HTTP/1.0\r\nHost: ubicacion.prueba\r\n\r\n"))) return "";
  Bytes r = recibir_todo(c);
  std::string s(r.begin(), r.end());
  auto fin = s.find("\r\n\r\n");
  return fin == std::string::npos ? "" : s.substr(fin + 4);
}

// A tunnel through the proxy to `destino`: the 10-byte reply (empty when closed without one)
// and the client socket.
std::pair<Bytes, Fd> tunel(uint16_t puerto, const Bytes& destino) {
  Fd c = conectar_tcp(LOCAL, puerto);
  enviar(c.fd, Bytes{5, 1, 0} + destino);
  Bytes metodo = recibir(c.fd, 2);
  return {recibir(c.fd, 10), std::move(c)};
}

TEST(ProxyEnLab, SaleSoloPorLaSegundaTarjeta) {
  NECESITA_LAB();
  Lab lab;
  ASSERT_EQ(lab.como_en_sesion(), RevisionSalida{});
  std::string por_nombre, por_literal;
  size_t descargados = 0;
  lab.en_computadora([&] {
    auto r = iniciar_proxy({lab.ip("segunda_ip"), {lab.ip("segunda_gw")}});
    ASSERT_TRUE(r) << r.error();
    ProxyLocal* proxy = r->get();
    auto [r1, c1] = tunel(proxy->puerto, connect_nombre("ubicacion.prueba", 80));
    ASSERT_EQ(r1.size(), 10u);
    EXPECT_EQ(Bytes(r1.begin(), r1.begin() + 8), (Bytes{5, 0, 0, 1, 10, 2, 0, 2}));
    por_nombre = pedir(c1.fd, "/json/?fields=status,query");
    auto [r2, c2] = tunel(proxy->puerto, connect_ipv4(lab.ip("web"), 443));
    descargados = pedir(c2.fd, "/__down?bytes=6000000").size();
    auto [r3, c3] = tunel(proxy->puerto, connect_nombre("198.51.100.80", 80));
    por_literal = pedir(c3.fd, "/");
    proxy->detener();
  });
  EXPECT_NE(por_nombre.find("\"query\": \"10.2.0.2\""), std::string::npos) << por_nombre;
  EXPECT_EQ(descargados, 6000000u);  // past the size at which a relay pipe grows
  EXPECT_EQ(por_literal, "10.2.0.2");
  EXPECT_NE(lab.registro_dns().find("query[A] ubicacion.prueba from 10.2.0.2"), std::string::npos);
  EXPECT_EQ(lab.lista_en_principal(), "");

  // Meanwhile the rest of the computer keeps the main route.
  std::string directo;
  lab.en_computadora([&] {
    Fd d = conectar_tcp(lab.ip("web"), 80);
    directo = pedir(d.fd, "/");
  });
  EXPECT_EQ(directo, "10.1.0.2");
}

TEST(ProxyEnLab, SinSegundaTarjetaNadaSalePorLaPrincipal) {
  NECESITA_LAB();
  Lab lab;
  ASSERT_EQ(lab.como_en_sesion(), RevisionSalida{});
  lab.en_computadora([&] {
    auto r = iniciar_proxy({lab.ip("segunda_ip"), {lab.ip("segunda_gw")}});
    ASSERT_TRUE(r) << r.error();
    ProxyLocal* proxy = r->get();
    ASSERT_TRUE(lab.en("ns_pc", "ip addr flush dev segunda"));
    // The route still names the lost address: neither lookups nor connects can bind, and
    // both are answered 04, as without an address. Nothing falls back to the main route.
    for (const Bytes& destino : {connect_nombre("ubicacion.prueba", 80), connect_ipv4(lab.ip("web"), 80)})
      EXPECT_EQ(tunel(proxy->puerto, destino).first, (Bytes{5, 4, 0, 1, 0, 0, 0, 0, 0, 0}));
    refrescar_ruta_una_vez([] { return std::optional<Tarjeta>(Tarjeta{.nombre = "segunda", .ip = ""}); },
                           *proxy->ruta);
    for (const Bytes& destino : {connect_nombre("ubicacion.prueba", 80), connect_ipv4(lab.ip("web"), 80)})
      EXPECT_EQ(tunel(proxy->puerto, destino).first, (Bytes{5, 4, 0, 1, 0, 0, 0, 0, 0, 0}));
    proxy->detener();
  });
  EXPECT_EQ(lab.lista_en_principal(), "");
}

// The second adapter carries the browser only: with the main link lost during a session, the
// rest of the computer finds no route to the internet (none by the second adapter either),
// while the browser's connections still leave by the second adapter.
TEST(ProxyEnLab, SinLaPrincipalElRestoNoSalePorLaSegunda) {
  NECESITA_LAB();
  Lab lab;
  ASSERT_EQ(lab.como_en_sesion(), RevisionSalida{});
  auto ruta_a = [&](const std::string& destino) {
    std::string salida;
    lab.en_computadora([&] {
      if (FILE* p = popen(("ip -4 route get " + destino + " 2>&1").c_str(), "re")) {
        char b[512];
        for (size_t n; (n = fread(b, 1, sizeof b, p)) > 0;) salida.append(b, n);
        pclose(p);
      }
    });
    return salida;
  };
  EXPECT_NE(ruta_a(lab.dato("web")).find("dev principal"), std::string::npos);
  ASSERT_TRUE(lab.en("ns_pc", "ip link set principal down"));
  const std::string sin_principal = ruta_a(lab.dato("web"));
  EXPECT_EQ(sin_principal.find("dev segunda"), std::string::npos) << sin_principal;
  EXPECT_NE(sin_principal.find("unreachable"), std::string::npos) << sin_principal;
  std::string por_proxy;
  lab.en_computadora([&] {
    auto r = iniciar_proxy({lab.ip("segunda_ip"), {lab.ip("segunda_gw")}});
    ASSERT_TRUE(r) << r.error();
    auto [respuesta, c] = tunel((*r)->puerto, connect_nombre("ubicacion.prueba", 80));
    ASSERT_EQ(respuesta.size(), 10u);
    por_proxy = pedir(c.fd, "/");
    (*r)->detener();
  });
  EXPECT_EQ(por_proxy, lab.dato("segunda_ip"));
}

// The mistake the lab exists to catch: binding the address alone leaves through the main
// link, where the internet drops it.
TEST(ProxyEnLab, ControlNegativoLigarSoloLaDireccionFalla) {
  NECESITA_LAB();
  Lab lab;
  bool conectado = true;
  lab.en_computadora([&] {
    Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in origen = direccion(lab.ip("segunda_ip"), 0);
    ASSERT_EQ(bind(s.fd, reinterpret_cast<sockaddr*>(&origen), sizeof origen), 0);
    sockaddr_in destino = direccion(lab.ip("web"), 80);
    connect(s.fd, reinterpret_cast<sockaddr*>(&destino), sizeof destino);
    pollfd p{s.fd, POLLOUT, 0};
    int error = 0;
    socklen_t largo = sizeof error;
    conectado = poll(&p, 1, 2000) == 1 && getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &largo) == 0 && error == 0;
  });
  EXPECT_FALSE(conectado);
  EXPECT_GT(lab.paquetes_en_principal(), 0u);
}

}  // namespace
}  // namespace duvanta
