#pragma once
#include <string>
#include <string_view>

namespace duvanta {

// UTF-8 to the system's wide text (decoded with replacement).
std::wstring ancho(std::string_view texto);

// Wide text to UTF-8. An unpaired surrogate is kept as its own three bytes, which no UTF-8
// check accepts, so text that is not valid Unicode stays recognisable as such.
std::string estrecho(std::wstring_view texto);

// The system's message for an error code, without the trailing line break.
std::string texto_error_windows(unsigned long codigo);

}  // namespace duvanta
