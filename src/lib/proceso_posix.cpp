#include <signal.h>

#include "lib/proceso.hpp"

namespace duvanta {

void preparar_proceso() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace duvanta
