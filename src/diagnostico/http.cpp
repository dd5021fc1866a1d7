/*
 * Opens a SOCKS5 tunnel through the local proxy and runs a single HTTP GET over a connection.
 * After conectar_socks succeeds, the next bytes on the stream belong to the remote host, so its
 * Conexion can be moved into intercambio_http; a direct connection works there just as well. The
 * exchange collects the header first, then counts and times the body.
 */
#include "diagnostico/http.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "lib/utf8.hpp"

namespace duvanta {
namespace {

constexpr size_t TAMANO_LECTURA = 65536;
constexpr size_t TOPE_CUERPO = 65535;
constexpr std::string_view FIN_CABECERA = "\r\n\r\n";

std::span<const uint8_t> bytes_de(std::string_view texto) {
  return {reinterpret_cast<const uint8_t*>(texto.data()), texto.size()};
}

// Reads exactly destino.size() bytes; the end of the stream before that is an error.
Resultado<void> leer_exacto(Conexion& c, std::span<uint8_t> destino) {
  // A receive may return fewer bytes than asked: a 10-byte reply arriving as 4 and 6 takes two
  // rounds.
  while (!destino.empty()) {
    auto n = c.recibir(destino);
    if (!n) return fallo(n.error());
    if (*n == 0) return fallo("la conexión se cerró antes de tiempo");
    destino = destino.subspan(*n);
  }
  return {};
}

// "el servidor respondió " and the first line of the header's first 40 bytes.
std::string error_de_estado(std::string_view cabecera) {
  // The 40-byte cut may split a character or contain arbitrary bytes, hence the UTF-8 replacement
  // below. "HTTP/1.1 404 Not Found\r\n" ends up as "HTTP/1.1 404 Not Found".
  std::string_view linea = cabecera.substr(0, 40);
  linea = linea.substr(0, linea.find('\n'));
  if (linea.ends_with('\r')) linea.remove_suffix(1);
  return "el servidor respondió " + utf8_con_reemplazo(linea);
}

}  // namespace

Resultado<Conexion> conectar_socks(uint16_t puerto, std::string_view host, Plazos plazos) {
  auto c = conectar_local(puerto);
  if (!c) return fallo(c.error());
  c->fijar_espera(plazos.espera);

  // SOCKS version 5, one method offered, method 0: no authentication.
  constexpr std::array<uint8_t, 3> saludo = {5, 1, 0};
  if (auto e = c->enviar(saludo); !e) return fallo(e.error());
  std::array<uint8_t, 2> eleccion{};
  if (auto e = leer_exacto(*c, eleccion); !e) return fallo(e.error());

  // Version 5, command 1 (connect), a reserved 0, then address type 3: a host name, which the
  // proxy resolves. The length takes one byte, so the name must not exceed 255 bytes. The port
  // follows with its high byte first: 0, 80.
  std::vector<uint8_t> pedido = {5, 1, 0, 3, static_cast<uint8_t>(host.size())};
  pedido.insert(pedido.end(), host.begin(), host.end());
  pedido.push_back(0);
  pedido.push_back(80);
  if (auto e = c->enviar(pedido); !e) return fallo(e.error());
  // Ten bytes fit a reply with an IPv4 address: four of header, four of address, two of port.
  std::array<uint8_t, 10> respuesta{};
  if (auto e = leer_exacto(*c, respuesta); !e) return fallo(e.error());
  if (respuesta[1] != 0) return fallo(std::string(TEXTO_SIN_INTERNET));
  return std::move(*c);
}

std::string peticion_http(std::string_view host, std::string_view recurso) {
  std::string p;
  p += "GET " + std::string(recurso) + " HTTP/1.1\r\n";
  p += "Host: " + std::string(host) + "\r\n";
  p += "User-Agent: Duvanta\r\n";
  p += "Accept-Encoding: identity\r\n";
  p += "Connection: close\r\n\r\n";
  return p;
}

Resultado<RespuestaHttp> intercambio_http(Conexion conexion, std::string_view host,
                                          std::string_view recurso, bool guardar_cuerpo,
                                          Reloj& reloj, Plazos plazos) {
  conexion.fijar_espera(plazos.espera);
  if (auto e = conexion.enviar(bytes_de(peticion_http(host, recurso))); !e) return fallo(e.error());

  RespuestaHttp r;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[TAMANO_LECTURA]);
  std::string cabecera;
  bool en_cuerpo = false;
  std::chrono::steady_clock::time_point inicio{};
  while (true) {
    auto n = conexion.recibir(std::span(buffer.get(), TAMANO_LECTURA));
    if (!n) {
      // A stall or an error after some body is the end of the transfer.
      if (r.bytes > 0) break;
      return fallo(n.error());
    }
    if (*n == 0) break;
    const std::string_view trozo(reinterpret_cast<const char*>(buffer.get()), *n);
    if (!en_cuerpo) {
      cabecera.append(trozo);
      // Searches all the text gathered so far, since the blank line may be split between two
      // reads.
      const size_t fin = cabecera.find(FIN_CABECERA);
      if (fin == std::string::npos) continue;
      const size_t largo = fin + FIN_CABECERA.size();
      if (largo < 12 || !(cabecera.starts_with("HTTP/1.1 200") || cabecera.starts_with("HTTP/1.0 200")))
        return fallo(error_de_estado(std::string_view(cabecera).substr(0, largo)));
      en_cuerpo = true;
      // The clock starts once the header is complete, but body bytes that came in the same read
      // still count.
      inicio = reloj.ahora();
      const std::string_view primeros = std::string_view(cabecera).substr(largo);
      r.bytes = primeros.size();
      if (guardar_cuerpo) r.cuerpo.assign(primeros);
      continue;
    }
    // The size is tested before appending, so the kept body may pass the limit by one read; later
    // bytes are counted but not kept.
    if (guardar_cuerpo && r.cuerpo.size() <= TOPE_CUERPO) r.cuerpo.append(trozo);
    r.bytes += *n;
    // Checked only after a read returns, so a stalled transfer can outlast corte by up to one
    // receive time-out.
    if (reloj.ahora() - inicio > plazos.corte) break;
  }
  if (en_cuerpo)
    r.segundos = std::max(0.001, std::chrono::duration<double>(reloj.ahora() - inicio).count());
  return r;
}

}  // namespace duvanta
