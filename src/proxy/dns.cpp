#include "proxy/dns.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace duvanta {
namespace {

constexpr uint16_t TIPO_A = 1, TIPO_CNAME = 5, TIPO_SOA = 6, TIPO_OPT = 41;
constexpr uint16_t CLASE_IN = 1;
constexpr uint8_t RCODE_NXDOMAIN = 3;
// Longest CNAME chain followed; a longer one (or a loop) makes the reply unusable.
constexpr int MAXIMO_SALTOS = 16;
constexpr size_t MAXIMO_NOMBRE = 255;

uint16_t leer16(std::span<const uint8_t> d, size_t pos) {
  return static_cast<uint16_t>((d[pos] << 8) | d[pos + 1]);
}
uint32_t leer32(std::span<const uint8_t> d, size_t pos) {
  return (uint32_t{d[pos]} << 24) | (uint32_t{d[pos + 1]} << 16) | (uint32_t{d[pos + 2]} << 8) | uint32_t{d[pos + 3]};
}

uint8_t minuscula(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c; }

// The name at `pos` in wire form (length-prefixed labels and the final zero), ASCII letters
// lower-cased, so that two names compare as equal bytes. Compression pointers are followed
// only backwards, each before the last, so a loop cannot hold the reader. `pos` ends after
// the name as it sits in the message. Nothing when it is malformed or runs past the end.
std::optional<std::string> leer_nombre(std::span<const uint8_t> d, size_t& pos) {
  std::string nombre;
  size_t p = pos, tramo = pos;
  bool saltado = false;
  while (true) {
    if (p >= d.size()) return std::nullopt;
    const uint8_t b = d[p];
    if (b == 0) {
      nombre.push_back('\0');
      if (!saltado) pos = p + 1;
      return nombre;
    }
    if ((b & 0xc0) == 0xc0) {
      if (p + 1 >= d.size()) return std::nullopt;
      const size_t destino = (size_t{b & 0x3fu} << 8) | d[p + 1];
      if (destino >= tramo) return std::nullopt;
      if (!saltado) pos = p + 2;
      saltado = true;
      p = tramo = destino;
      continue;
    }
    if (b & 0xc0) return std::nullopt;  // label types other than plain ones
    if (p + 1 + b > d.size() || nombre.size() + 1 + b + 1 > MAXIMO_NOMBRE) return std::nullopt;
    nombre.push_back(static_cast<char>(b));
    for (size_t i = p + 1; i <= p + b; ++i) nombre.push_back(static_cast<char>(minuscula(d[i])));
    p += size_t{b} + 1;
  }
}

struct Registro {
  std::string dueno;
  uint16_t tipo = 0;
  uint16_t clase = 0;
  uint32_t ttl = 0;
  size_t datos = 0;  // offset of RDATA
  uint16_t largo = 0;
};

std::optional<Registro> leer_registro(std::span<const uint8_t> d, size_t& pos) {
  Registro r;
  auto dueno = leer_nombre(d, pos);
  if (!dueno || pos + 10 > d.size()) return std::nullopt;
  r.dueno = std::move(*dueno);
  r.tipo = leer16(d, pos);
  r.clase = leer16(d, pos + 2);
  r.ttl = leer32(d, pos + 4);
  r.largo = leer16(d, pos + 8);
  r.datos = pos + 10;
  if (r.datos + r.largo > d.size()) return std::nullopt;
  pos = r.datos + r.largo;
  return r;
}

// A name that fills a record's data exactly.
std::optional<std::string> nombre_de_datos(std::span<const uint8_t> d, const Registro& r) {
  size_t pos = r.datos;
  auto nombre = leer_nombre(d.first(r.datos + r.largo), pos);
  if (!nombre || pos != r.datos + r.largo) return std::nullopt;
  return nombre;
}

// RFC 2308: a negative answer lives as long as the lower of its SOA's TTL and minimum field.
std::optional<uint32_t> ttl_negativo(std::span<const uint8_t> d, const std::vector<Registro>& autoridad) {
  for (const auto& r : autoridad) {
    if (r.tipo != TIPO_SOA || r.clase != CLASE_IN) continue;
    const auto datos = d.first(r.datos + r.largo);
    size_t pos = r.datos;
    if (!leer_nombre(datos, pos) || !leer_nombre(datos, pos) || pos + 20 != datos.size()) return std::nullopt;
    return std::min(r.ttl, leer32(d, pos + 16));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> consulta_dns(uint16_t id, std::string_view nombre) {
  while (!nombre.empty() && nombre.back() == '.') nombre.remove_suffix(1);
  if (nombre.empty()) return std::nullopt;
  std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xff),
                            0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  size_t inicio = 0;
  while (true) {
    size_t punto = nombre.find('.', inicio);
    std::string_view parte =
        nombre.substr(inicio, punto == std::string_view::npos ? std::string_view::npos : punto - inicio);
    if (parte.empty() || parte.size() > 63) return std::nullopt;
    q.push_back(static_cast<uint8_t>(parte.size()));
    q.insert(q.end(), parte.begin(), parte.end());
    if (punto == std::string_view::npos) break;
    inicio = punto + 1;
  }
  if (q.size() - 12 + 1 > MAXIMO_NOMBRE) return std::nullopt;
  q.insert(q.end(), {0x00, 0x00, TIPO_A, 0x00, CLASE_IN});
  // EDNS0: root owner, type OPT, the payload size as class, no extended flags, no options.
  q.insert(q.end(), {0x00, 0x00, TIPO_OPT, static_cast<uint8_t>(CARGA_EDNS >> 8), static_cast<uint8_t>(CARGA_EDNS & 0xff),
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  return q;
}

RespuestaDns leer_respuesta_dns(std::span<const uint8_t> d, std::span<const uint8_t> consulta) {
  const RespuestaDns ajena{};
  if (d.size() < 12 || consulta.size() < 12 || leer16(d, 0) != leer16(consulta, 0)) return ajena;
  const bool qr = d[2] & 0x80, tc = d[2] & 0x02;
  const unsigned opcode = (d[2] >> 3) & 0x0f, rcode = d[3] & 0x0f;
  if (!qr || opcode != 0 || leer16(d, 4) != 1) return ajena;

  size_t pos = 12, pos_consulta = 12;
  const auto pregunta = leer_nombre(d, pos);
  const auto preguntado = leer_nombre(consulta, pos_consulta);
  if (!pregunta || !preguntado || *pregunta != *preguntado || pos + 4 > d.size()) return ajena;
  if (leer16(d, pos) != TIPO_A || leer16(d, pos + 2) != CLASE_IN) return ajena;
  pos += 4;
  // What follows may be cut: only the header and the question are checked.
  if (tc) return {.veredicto = Veredicto::truncada};

  std::vector<Registro> respuestas, autoridad;
  for (unsigned i = 0, n = leer16(d, 6); i < n; ++i) {
    auto r = leer_registro(d, pos);
    if (!r) return ajena;
    respuestas.push_back(std::move(*r));
  }
  for (unsigned i = 0, n = leer16(d, 8); i < n; ++i) {
    auto r = leer_registro(d, pos);
    if (!r) return ajena;
    autoridad.push_back(std::move(*r));
  }
  if (rcode != 0 && rcode != RCODE_NXDOMAIN) return {.veredicto = Veredicto::fallo_servidor};

  RespuestaDns negativa{.veredicto = Veredicto::negativa};
  if (auto ttl = ttl_negativo(d, autoridad)) {
    negativa.ttl = *ttl;
    negativa.con_soa = true;
  }
  // The chain from the asked name: each step is the CNAME owned by the name reached so far.
  std::string actual = *pregunta;
  uint32_t ttl = std::numeric_limits<uint32_t>::max();
  for (int saltos = 0;; ++saltos) {
    auto cname = std::ranges::find_if(respuestas, [&](const Registro& r) {
      return r.tipo == TIPO_CNAME && r.clase == CLASE_IN && r.dueno == actual;
    });
    if (cname == respuestas.end()) break;
    if (saltos == MAXIMO_SALTOS) return ajena;
    auto destino = nombre_de_datos(d, *cname);
    if (!destino) return ajena;
    actual = std::move(*destino);
    ttl = std::min(ttl, cname->ttl);
  }
  if (rcode == RCODE_NXDOMAIN) return negativa;
  for (const auto& r : respuestas) {
    if (r.tipo != TIPO_A || r.clase != CLASE_IN || r.dueno != actual || r.largo != 4) continue;
    return {.veredicto = Veredicto::direccion,
            .ip = {d[r.datos], d[r.datos + 1], d[r.datos + 2], d[r.datos + 3]},
            .ttl = std::min(ttl, r.ttl)};
  }
  return negativa;
}

std::vector<uint8_t> trama_tcp_dns(std::span<const uint8_t> mensaje) {
  std::vector<uint8_t> trama = {static_cast<uint8_t>(mensaje.size() >> 8), static_cast<uint8_t>(mensaje.size() & 0xff)};
  trama.insert(trama.end(), mensaje.begin(), mensaje.end());
  return trama;
}

LecturaTrama leer_trama_tcp(std::span<const uint8_t> datos) {
  if (datos.size() < 2) return {};
  const size_t largo = leer16(datos, 0);
  if (largo == 0) return {.estado = EstadoTrama::error};
  if (datos.size() < 2 + largo) return {};
  return {.estado = EstadoTrama::completa, .largo = 2 + largo};
}

}  // namespace duvanta
