#include "aplicacion/sesion.hpp"

#include <gtest/gtest.h>

#include "fakes/banco.hpp"

namespace duvanta {
namespace {

using Llamadas = std::vector<std::string>;
using Banco = prueba::Banco<>;

TEST(DetenerSesion, ParaElProxyYApagaSegunQuienPara) {
  struct Caso {
    Apagado apagado;
    bool con_proxy;
    std::optional<uint32_t> pid;
    Llamadas esperadas;
  };
  // Closing the window switches the adapter off only after a launch; "Parar" always does.
  const Caso casos[] = {
      {Apagado::con_navegador, true, 4321u, {"cerrar_navegador", "tarea_elevada apagar"}},
      {Apagado::con_navegador, true, std::nullopt, {}},
      {Apagado::con_navegador, false, 77u, {"cerrar_navegador", "tarea_elevada apagar"}},
      {Apagado::con_navegador, false, std::nullopt, {}},
      {Apagado::siempre, true, 4321u, {"cerrar_navegador", "tarea_elevada apagar"}},
      {Apagado::siempre, true, std::nullopt, {"tarea_elevada apagar"}},
      {Apagado::siempre, false, std::nullopt, {"tarea_elevada apagar"}},
  };
  for (const auto& [apagado, con_proxy, pid, esperadas] : casos) {
    Banco b;
    auto proxy = std::make_shared<ProxyLocal>();
    ASSERT_TRUE(b.estado.usar([&](Estado& e) {
      e.tarjeta = "Wi-Fi";
      if (con_proxy) e.sesion = proxy;
      e.navegador_pid = pid;
    }));
    EXPECT_TRUE(detener_sesion(b.estado, b.sistema, apagado));
    EXPECT_EQ(proxy->detenido(), con_proxy);
    EXPECT_EQ(b.sistema.registro(), esperadas);
    auto despues = b.estado.usar([](Estado& e) {
      return std::tuple(e.tarjeta, e.sesion == nullptr, e.navegador_pid.has_value());
    });
    ASSERT_TRUE(despues);
    EXPECT_EQ(*despues, std::tuple(std::string("Wi-Fi"), true, false));
  }
}

TEST(DetenerSesion, LockRotoNoHaceNadaYLoDice) {
  Banco b;
  auto proxy = std::make_shared<ProxyLocal>();
  ASSERT_TRUE(b.estado.usar([&](Estado& e) {
    e.sesion = proxy;
    e.navegador_pid = 9u;
  }));
  EXPECT_THROW(b.estado.usar([](Estado&) { throw std::runtime_error("fallo"); }), std::runtime_error);
  for (Apagado apagado : {Apagado::siempre, Apagado::con_navegador}) {
    auto r = detener_sesion(b.estado, b.sistema, apagado);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  }
  EXPECT_FALSE(proxy->detenido());
  EXPECT_TRUE(b.sistema.registro().empty());
}

}  // namespace
}  // namespace duvanta
