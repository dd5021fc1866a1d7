#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace duvanta {

// A Windows command line split into its arguments as CommandLineToArgvW splits it: the
// program runs to the next quote (when it starts with one) or to the first blank, without
// escapes; then blanks (space, tab) outside quotes separate, 2n backslashes before a quote
// give n and the quote opens or closes quoting, 2n+1 give n and a literal quote, other
// backslashes stay, and inside quotes a quote right after the closing one is literal. UTF-8
// in, UTF-8 out (every byte that matters is ASCII).
std::vector<std::string> argumentos_de_linea_windows(std::string_view linea);

}  // namespace duvanta
