/*
 * Checks the text exchanged with the WebView2 window and the size of that window, as plain
 * functions that need no window. A request's address is first matched to the page's origin and
 * reduced to a path, messages arrive in an envelope with an id, and answers carry the same id back
 * so that the page can pair them.
 */
#include "bandeja/comun/mensajes_webview2.hpp"

#include <gtest/gtest.h>

#include "bandeja/comun/pagina.hpp"
#include "bandeja/comun/ventana_windows_calculo.hpp"

namespace duvanta {
namespace {

TEST(MensajesWebView2, SoloElOrigenDeLaPagina) {
  const std::pair<std::string_view, std::optional<std::string>> casos[] = {
      {"https://duvanta.example/index.html", "/index.html"},
      {"https://duvanta.example/", "/"},
      {"https://duvanta.example", "/"},
      {"https://duvanta.example/app.js?v=2#x", "/app.js"},
      {"https://duvanta.example.evil.com/index.html", std::nullopt},
      {"https://duvanta.examplex/", std::nullopt},
      {"http://duvanta.example/index.html", std::nullopt},
      {"https://otro.example/index.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"file:///C:/index.html", std::nullopt},
  };
  for (const auto& [uri, ruta] : casos) {
    EXPECT_EQ(ruta_de_uri(uri), ruta) << uri;
    EXPECT_EQ(es_de_la_pagina(uri), ruta.has_value()) << uri;
  }
  EXPECT_TRUE(es_de_la_pagina(URI_INICIO_WEBVIEW2));
}

// The id must be a JSON integer that fits in a signed 64-bit number; 9223372036854775808 is one
// too many. `mensaje` must be a string, which loses one level of escaping and is not parsed
// further here.
TEST(MensajesWebView2, SobreDelPuente) {
  auto m = leer_mensaje_webview2(R"({"id":7,"mensaje":"{\"comando\":\"estado\",\"args\":{}}"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->id, 7);
  EXPECT_EQ(m->mensaje, R"({"comando":"estado","args":{}})");
  for (const char* malo : {"", "[]", "{\"id\":\"7\",\"mensaje\":\"x\"}", "{\"id\":1.5,\"mensaje\":\"x\"}",
                           "{\"id\":1}", "{\"id\":1,\"mensaje\":{}}", "{\"id\":1,\"mensaje\":\"x\"} basura",
                           "{\"id\":9223372036854775808,\"mensaje\":\"x\"}"})
    EXPECT_FALSE(leer_mensaje_webview2(malo)) << malo;

  // The answer carries Puente's text as a string; invalid UTF-8 from the system is replaced.
  EXPECT_EQ(nlohmann::ordered_json::parse(respuesta_webview2(7, R"({"ok":null})")),
            (nlohmann::ordered_json{{"id", 7}, {"respuesta", R"({"ok":null})"}}));
  // The byte 0xff never occurs in valid UTF-8, and the JSON library's default is to throw on it
  // when writing.
  EXPECT_TRUE(nlohmann::ordered_json::accept(respuesta_webview2(1, "{\"error\":\"\xff\"}")));
  EXPECT_EQ(nlohmann::ordered_json::parse(evento_webview2("bandeja-boton", nullptr)),
            (nlohmann::ordered_json{{"evento", "bandeja-boton"}, {"payload", nullptr}}));
}

TEST(MensajesWebView2, CabecerasConLaPoliticaDeContenido) {
  EXPECT_EQ(cabeceras_webview2("index.html"),
            "Content-Type: text/html; charset=utf-8\r\nContent-Security-Policy: " + std::string(POLITICA_CONTENIDO) +
                "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n");
  // A name that is not one of the page's resources gives no headers at all.
  EXPECT_EQ(cabeceras_webview2("../secreto.txt"), "");
}

TEST(VentanaWindows, TamanoSegunDpiYCentrada) {
  struct Caso {
    unsigned dpi;
    Rectangulo area, esperado;
  };
  // At 144 dpi the 720 x 680 window grows by 1.5 to 1080 x 1020, and (2560 - 1080) / 2 = 740 gives
  // its left edge. In the last row 1440 x 1360 does not fit, so the window starts at the area's
  // corner (0, 40) instead of at negative offsets, and keeps its full size.
  const Caso casos[] = {
      {96, {0, 0, 1920, 1040}, {600, 180, 1320, 860}},
      {144, {0, 0, 2560, 1400}, {740, 190, 1820, 1210}},     // 150 %: 1080 x 1020
      {96, {1920, 0, 3200, 1024}, {2200, 172, 2920, 852}},   // work area on a second screen
      {192, {0, 40, 1366, 728}, {0, 40, 1440, 1400}},        // larger than the screen
  };
  for (const auto& [dpi, area, esperado] : casos)
    EXPECT_EQ(rectangulo_centrado(area, escalar_dpi(ANCHO_VENTANA, dpi), escalar_dpi(ALTO_VENTANA, dpi)), esperado)
        << dpi;
  // 120 dpi is 125 %, so the minimum of 520 x 560 becomes 650 x 700.
  EXPECT_EQ(escalar_dpi(ANCHO_MINIMO_VENTANA, 120), 650);
  EXPECT_EQ(escalar_dpi(ALTO_MINIMO_VENTANA, 120), 700);
}

}  // namespace
}  // namespace duvanta
