#include "proxy/dns.hpp"

namespace duvanta {

std::optional<std::vector<uint8_t>> consulta_dns(uint16_t id, std::string_view nombre) {
  while (!nombre.empty() && nombre.back() == '.') nombre.remove_suffix(1);
  if (nombre.empty()) return std::nullopt;
  std::vector<uint8_t> q = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xff),
                            0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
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
  q.insert(q.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
  return q;
}

namespace {

// Moves past one encoded name; false when it runs past the end.
bool saltar_nombre(std::span<const uint8_t> d, size_t& pos) {
  while (pos < d.size()) {
    uint8_t b = d[pos];
    if (b == 0) {
      pos += 1;
      return true;
    }
    if (b >= 192) {
      pos += 2;
      return true;
    }
    pos += size_t{b} + 1;
  }
  return false;
}

uint16_t leer16(std::span<const uint8_t> d, size_t pos) {
  return static_cast<uint16_t>((d[pos] << 8) | d[pos + 1]);
}

}  // namespace

std::optional<RespuestaDns> leer_respuesta_dns(std::span<const uint8_t> d, uint16_t id) {
  const size_t n = d.size();
  if (n < 12 || leer16(d, 0) != id || (d[3] & 0x0f) != 0) return std::nullopt;
  unsigned preguntas = leer16(d, 4);
  unsigned respuestas = leer16(d, 6);
  size_t pos = 12;
  for (unsigned i = 0; i < preguntas; ++i) {
    if (!saltar_nombre(d, pos)) return std::nullopt;
    pos += 4;
  }
  for (unsigned i = 0; i < respuestas; ++i) {
    if (!saltar_nombre(d, pos)) return std::nullopt;
    if (pos + 9 >= n) return std::nullopt;
    uint16_t tipo = leer16(d, pos);
    uint16_t largo = leer16(d, pos + 8);
    if (tipo == 1 && largo == 4) {
      if (pos + 13 >= n) return std::nullopt;
      RespuestaDns r;
      r.ip = {d[pos + 10], d[pos + 11], d[pos + 12], d[pos + 13]};
      r.ttl = (uint32_t{d[pos + 4]} << 24) | (uint32_t{d[pos + 5]} << 16) |
              (uint32_t{d[pos + 6]} << 8) | uint32_t{d[pos + 7]};
      return r;
    }
    pos += 10 + size_t{largo};
  }
  return std::nullopt;
}

}  // namespace duvanta
