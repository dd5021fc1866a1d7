#include "lib/proceso.hpp"

namespace duvanta {

// Windows has no SIGPIPE: a write to a closed socket fails with an error.
void preparar_proceso() {}

}  // namespace duvanta
