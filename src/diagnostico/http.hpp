#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostico/conexion.hpp"
#include "lib/reloj.hpp"
#include "lib/resultado.hpp"

namespace duvanta {

inline constexpr std::string_view TEXTO_SIN_INTERNET = "Sin internet por esa tarjeta";

// The result of one exchange: the body kept (when asked), the body bytes received and the
// seconds from the complete header to the end of the transfer (at least 0.001).
struct RespuestaHttp {
  std::string cuerpo;
  uint64_t bytes = 0;
  double segundos = 0.001;
};

// The time rules of the diagnostics; tests shorten them.
struct Plazos {
  std::chrono::milliseconds espera{15000};  // receive time-out of every read
  std::chrono::milliseconds corte{20000};   // a transfer stops after this long
};

// A connection to the local proxy on `puerto` with a tunnel to `host` port 80.
Resultado<Conexion> conectar_socks(uint16_t puerto, std::string_view host, Plazos plazos = {});

// "GET recurso HTTP/1.1" with Host, User-Agent, identity coding and Connection: close.
std::string peticion_http(std::string_view host, std::string_view recurso);

// One GET over `conexion` (closed on return), timing the body. Only a 200 status line is
// accepted; Content-Length and chunked coding are not read: the body ends with the stream.
Resultado<RespuestaHttp> intercambio_http(Conexion conexion, std::string_view host,
                                          std::string_view recurso, bool guardar_cuerpo,
                                          Reloj& reloj = reloj_real(), Plazos plazos = {});

}  // namespace duvanta
