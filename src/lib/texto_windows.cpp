/*
 * Converts between the program's UTF-8 and the wide strings of the Windows API. Decoding is left
 * to utf8_a_utf16, while the way back is encoded here so that lone surrogates survive. System
 * error messages pass through that lenient encoder and then a strict clean-up, so they end as
 * valid UTF-8.
 */
#include "lib/texto_windows.hpp"

#include <windows.h>

#include "lib/utf8.hpp"

namespace duvanta {

std::wstring ancho(std::string_view texto) {
  const std::u16string u16 = utf8_a_utf16(texto);
  return std::wstring(u16.begin(), u16.end());
}

std::string estrecho(std::wstring_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (size_t i = 0; i < texto.size(); ++i) {
    uint32_t c = static_cast<uint16_t>(texto[i]);
    // A high surrogate with no low one after it keeps its own value and falls to the three-byte
    // branch below: 0xD800 becomes ED A0 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < texto.size()) {
      uint32_t baja = static_cast<uint16_t>(texto[i + 1]);
      if (baja >= 0xDC00 && baja <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (baja - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if (c < 0x800) {
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      r += static_cast<char>(0xE0 | (c >> 12));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      r += static_cast<char>(0xF0 | (c >> 18));
      r += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      r += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      r += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return r;
}

std::string texto_error_windows(unsigned long codigo) {
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system writes a pointer into `buf`, hence the cast; that memory is
  // released with LocalFree once the text is copied.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  if (n == 0 || !buf) return "error " + std::to_string(codigo);
  std::wstring texto(buf, n);
  LocalFree(buf);
  while (!texto.empty() && (texto.back() == L'\r' || texto.back() == L'\n' || texto.back() == L' '))
    texto.pop_back();
  return utf8_con_reemplazo(estrecho(texto));
}

}  // namespace duvanta
