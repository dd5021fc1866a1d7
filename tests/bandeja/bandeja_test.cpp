/*
 * Checks the tray from both ends. Page state goes through the command table into a recording
 * shell, whose calls are compared as strings in order, and a chosen menu item goes back out as a
 * shell call. The menu model is also tested alone, from its texts to the numbers a toolkit
 * reports, which become ids for the same click handler.
 */
#include "bandeja/comun/bandeja.hpp"

#include <gtest/gtest.h>

#include "fakes/banco.hpp"
#include "fakes/shell_grabador.hpp"
#include "fakes/carpeta_temporal.hpp"
#include "fakes/reloj_falso.hpp"
#include "fakes/sistema_guionizado.hpp"
#include "aplicacion/comandos.hpp"

namespace duvanta {
namespace {

using json = nlohmann::ordered_json;
using Llamadas = std::vector<std::string>;

using Banco = prueba::Banco<>;

TEST(BandejaEstado, ImagenTooltipYMenuSegunLaPagina) {
  struct Caso {
    json args;
    Llamadas esperadas;
  };
  // "salida" is optional and counts as true when left out: the first row gets the "activo" image
  // without it. It matters only while "activo" is true, so the last row stays "detenido" despite a
  // false "salida". The final si/no of the menu call, whether the browser item is enabled, follows
  // "activo" alone.
  const Caso casos[] = {
      {{{"activo", true}, {"texto", "Firefox sale por «Wi-Fi»"}, {"navegador", "Firefox"}},
       {"bandeja activo Duvanta · Firefox sale por «Wi-Fi»", "menu Parar|Abrir Firefox|si"}},
      {{{"activo", false}, {"texto", "Detenido"}, {"navegador", "Brave"}},
       {"bandeja detenido Duvanta · Detenido", "menu Iniciar|Abrir Brave|no"}},
      {{{"activo", false}, {"texto", "Detenido"}, {"navegador", nullptr}},
       {"bandeja detenido Duvanta · Detenido", "menu Iniciar|Abrir el navegador|no"}},
      // A running session without its way out has the third image; stopped is stopped.
      {{{"activo", true}, {"texto", "Sin conexión por «Wi-Fi»"}, {"navegador", "Firefox"}, {"salida", false}},
       {"bandeja sin-salida Duvanta · Sin conexión por «Wi-Fi»", "menu Parar|Abrir Firefox|si"}},
      {{{"activo", true}, {"texto", "Firefox sale por «Wi-Fi»"}, {"navegador", "Firefox"}, {"salida", true}},
       {"bandeja activo Duvanta · Firefox sale por «Wi-Fi»", "menu Parar|Abrir Firefox|si"}},
      {{{"activo", false}, {"texto", "Detenido"}, {"navegador", "Brave"}, {"salida", false}},
       {"bandeja detenido Duvanta · Detenido", "menu Iniciar|Abrir Brave|no"}},
  };
  for (const auto& [args, esperadas] : casos) {
    // A new bench for each case, so the recorded calls are that case's alone.
    Banco b;
    auto r = despachar("bandeja_estado", b.ctx, args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, nullptr);
    EXPECT_EQ(b.shell.llamadas(), esperadas) << args;
  }
}

TEST(BandejaEstado, ArgumentosMalosNoTocanLaBandeja) {
  // "navegador" may be null but must be present, while "texto" must be a string.
  const json casos[] = {
      {{"activo", true}, {"texto", "x"}},                          // navegador missing
      {{"activo", "si"}, {"texto", "x"}, {"navegador", nullptr}},  // wrong type
      {{"activo", true}, {"texto", nullptr}, {"navegador", "F"}},
  };
  for (const auto& args : casos) {
    Banco b;
    EXPECT_FALSE(despachar("bandeja_estado", b.ctx, args)) << args;
    // Arguments have to be checked before the first shell call, or a bad one could change the
    // image and leave the old menu.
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
  // "boton" and "navegador" only emit an event with a null payload; no session starts or stops
  // here. Unknown and empty ids do nothing.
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

// Flattens each item to id|text|enabled. The separator shows as "||si": no id and no text, yet
// enabled.
std::vector<std::string> vista(const MenuBandeja& m) {
  std::vector<std::string> v;
  for (const auto& i : m.items()) v.push_back(i.id + "|" + i.texto + "|" + (i.activo ? "si" : "no"));
  return v;
}

TEST(MenuBandeja, TextosYEstadosSiguenALaPagina) {
  MenuBandeja m(100);
  const std::vector<std::string> inicial = {"abrir|Abrir Duvanta|si", "navegador|Abrir el navegador|no",
                                            "boton|Iniciar|si", "||si", "salir|Salir (detiene todo)|si"};
  EXPECT_EQ(vista(m), inicial);

  // The button's text comes first here although the browser item stands above it in the menu; the
  // flag enables the browser item only.
  m.fijar("Parar", "Abrir Firefox", true);
  EXPECT_EQ(vista(m), (std::vector<std::string>{"abrir|Abrir Duvanta|si", "navegador|Abrir Firefox|si",
                                                "boton|Parar|si", "||si", "salir|Salir (detiene todo)|si"}));
  m.fijar("Iniciar", "Abrir el navegador", false);
  EXPECT_EQ(vista(m), inicial);
}

TEST(MenuBandeja, NumeroElegidoAId) {
  MenuBandeja m(100);
  // A number is the base plus the item's position: 102 - 100 = 2, "boton". With five items 105 is
  // past the end, and 0 and 99 lie below the base, where an unsigned subtraction would wrap.
  const std::pair<unsigned, std::optional<std::string>> casos[] = {
      {100, "abrir"}, {101, "navegador"}, {102, "boton"}, {103, std::nullopt},  // separator
      {104, "salir"}, {105, std::nullopt}, {0, std::nullopt},                 // menu dismissed
      {99, std::nullopt},
  };
  for (const auto& [numero, id] : casos) EXPECT_EQ(m.id_de(numero), id) << numero;
  // The separator has a number too, 103, though it maps back to no id.
  for (size_t i = 0; i < m.items().size(); ++i) EXPECT_EQ(m.comando(i), 100 + i);

  // The number the toolkit hands back reaches the same handler a click does.
  prueba::ShellGrabador shell;
  // A number without an id becomes "", which the handler ignores.
  elegir_item_bandeja(m.id_de(m.comando(2)).value_or(""), shell);
  EXPECT_EQ(shell.llamadas(), Llamadas{"emitir bandeja-boton null"});
}

}  // namespace
}  // namespace duvanta
