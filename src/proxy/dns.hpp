#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "proxy/ipv4.hpp"

namespace duvanta {

// UDP payload size announced in the query's EDNS0 record.
inline constexpr uint16_t CARGA_EDNS = 1232;

// A standard recursive query for the A record of `nombre` (trailing dots removed, labels
// as received), with an EDNS0 record. Nothing for a name the servers would reject anyway:
// no labels, an empty label or one longer than 63 bytes.
std::optional<std::vector<uint8_t>> consulta_dns(uint16_t id, std::string_view nombre);

// What a reply means for the lookup that sent `consulta`.
enum class Veredicto {
  ajena,           // not a reply to this query (wrong ID, not a response, another question,
                   // malformed): ignored, the lookup keeps waiting
  direccion,       // an A record of the asked name, or of the end of its CNAME chain
  negativa,        // no such name, or no A record for it
  truncada,        // TC set: ask again over TCP
  fallo_servidor,  // the server answered with an error (SERVFAIL, REFUSED...)
};

struct RespuestaDns {
  Veredicto veredicto = Veredicto::ajena;
  Ipv4 ip{};
  // direccion: the lowest TTL along the chain and the A record. negativa: how long the
  // answer may be cached (RFC 2308: SOA TTL and minimum, the lower), when it carries an SOA.
  uint32_t ttl = 0;
  bool con_soa = false;

  bool operator==(const RespuestaDns&) const = default;
};

// Checks a reply against the query that was sent, as a careful stub resolver does: the same
// ID, QR set, opcode QUERY, exactly the question asked (name without regard to ASCII letter
// case, type A, class IN), every record inside the message. The CNAME chain is followed from
// the asked name and only class-IN A records of its last name count.
RespuestaDns leer_respuesta_dns(std::span<const uint8_t> datos, std::span<const uint8_t> consulta);

// DNS over TCP: every message behind its length in two bytes.
std::vector<uint8_t> trama_tcp_dns(std::span<const uint8_t> mensaje);

enum class EstadoTrama { faltan, completa, error };
struct LecturaTrama {
  EstadoTrama estado = EstadoTrama::faltan;
  size_t largo = 0;  // completa: bytes of the frame, length included; the message follows the two bytes
};
// Reads the first frame of what arrived so far. An empty message is an error.
LecturaTrama leer_trama_tcp(std::span<const uint8_t> datos);

}  // namespace duvanta
