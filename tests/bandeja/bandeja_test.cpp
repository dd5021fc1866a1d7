#include "bandeja/comun/bandeja.hpp"

#include <gtest/gtest.h>

#include "fakes/banco.hpp"
#include "fakes/shell_grabador.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "lib/comandos.hpp"
#include "proxy/proxy_local.hpp"

namespace duvanta {
namespace {

using nlohmann::json;
using Llamadas = std::vector<std::string>;

using Banco = prueba::Banco<>;

TEST(BandejaEstado, ImagenTooltipYMenuSegunLaPagina) {
  struct Caso {
    json args;
    Llamadas esperadas;
  };
  const Caso casos[] = {
      {{{"activo", true}, {"texto", "Firefox sale por «Wi-Fi»"}, {"navegador", "Firefox"}},
       {"bandeja activo Duvanta · Firefox sale por «Wi-Fi»", "menu Parar|Abrir Firefox|si"}},
      {{{"activo", false}, {"texto", "Detenido"}, {"navegador", "Brave"}},
       {"bandeja detenido Duvanta · Detenido", "menu Iniciar|Abrir Brave|no"}},
      {{{"activo", false}, {"texto", "Detenido"}, {"navegador", nullptr}},
       {"bandeja detenido Duvanta · Detenido", "menu Iniciar|Abrir el navegador|no"}},
  };
  for (const auto& [args, esperadas] : casos) {
    Banco b;
    auto r = despachar("bandeja_estado", b.ctx, args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, nullptr);
    EXPECT_EQ(b.shell.llamadas(), esperadas) << args;
  }
}

TEST(BandejaEstado, ArgumentosMalosNoTocanLaBandeja) {
  const json casos[] = {
      {{"activo", true}, {"texto", "x"}},                          // navegador missing
      {{"activo", "si"}, {"texto", "x"}, {"navegador", nullptr}},  // wrong type
      {{"activo", true}, {"texto", nullptr}, {"navegador", "F"}},
  };
  for (const auto& args : casos) {
    Banco b;
    EXPECT_FALSE(despachar("bandeja_estado", b.ctx, args)) << args;
    EXPECT_TRUE(b.shell.llamadas().empty());
  }
}

TEST(MostrarVentana, TraeLaVentanaYContestaNull) {
  Banco b;
  auto r = despachar("mostrar_ventana", b.ctx, json::object());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nullptr);
  EXPECT_EQ(b.shell.llamadas(), Llamadas{"mostrar"});
}

TEST(MenuBandeja, CadaItemHaceLoSuyo) {
  struct Caso {
    std::string id;
    Llamadas esperadas;
  };
  const Caso casos[] = {
      {"abrir", {"mostrar"}},
      {"boton", {"emitir bandeja-boton null"}},
      {"navegador", {"emitir bandeja-navegador null"}},
      {"salir", {"cerrar"}},
      {"otro", {}},
      {"", {}},
  };
  for (const auto& [id, esperadas] : casos) {
    prueba::ShellGrabador shell;
    elegir_item_bandeja(id, shell);
    EXPECT_EQ(shell.llamadas(), esperadas) << id;
  }
}

TEST(LimpiarAlCerrar, ParaElProxyYApagaSoloSiHuboNavegador) {
  struct Caso {
    bool con_proxy;
    std::optional<uint32_t> pid;
    Llamadas esperadas;
  };
  const Caso casos[] = {
      {true, 4321u, {"cerrar_navegador", "tarea_elevada apagar"}},
      {true, std::nullopt, {}},
      {false, 77u, {"cerrar_navegador", "tarea_elevada apagar"}},
      {false, std::nullopt, {}},
  };
  for (const auto& [con_proxy, pid, esperadas] : casos) {
    Banco b;
    auto proxy = std::make_shared<ProxyLocal>();
    ASSERT_TRUE(b.estado.usar([&](Estado& e) {
      e.tarjeta = "Wi-Fi";
      if (con_proxy) e.sesion = proxy;
      e.navegador_pid = pid;
    }));
    limpiar_al_cerrar(b.estado, b.sistema);
    EXPECT_EQ(proxy->parar->load(), con_proxy);
    EXPECT_EQ(b.sistema.registro(), esperadas);
    auto despues = b.estado.usar([](Estado& e) {
      return std::tuple(e.tarjeta, e.sesion == nullptr, e.navegador_pid.has_value());
    });
    ASSERT_TRUE(despues);
    EXPECT_EQ(*despues, std::tuple(std::string("Wi-Fi"), true, false));
  }
}

TEST(LimpiarAlCerrar, LockRotoNoHaceNada) {
  Banco b;
  auto proxy = std::make_shared<ProxyLocal>();
  ASSERT_TRUE(b.estado.usar([&](Estado& e) {
    e.sesion = proxy;
    e.navegador_pid = 9u;
  }));
  EXPECT_THROW(b.estado.usar([](Estado&) { throw std::runtime_error("fallo"); }), std::runtime_error);
  limpiar_al_cerrar(b.estado, b.sistema);
  EXPECT_FALSE(proxy->parar->load());
  EXPECT_TRUE(b.sistema.registro().empty());
}

}  // namespace
}  // namespace duvanta
