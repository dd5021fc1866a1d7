#pragma once
#include <string>
#include <string_view>

namespace duvanta {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool es_utf8_valido(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string utf8_con_reemplazo(std::string_view bytes);

// UTF-8 (decoded with replacement) to UTF-16 code units, surrogate pairs included.
std::u16string utf8_a_utf16(std::string_view texto);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_a_utf8(std::u16string_view texto);

}  // namespace duvanta
