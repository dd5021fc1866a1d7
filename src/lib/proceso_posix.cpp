#include <signal.h>
#include <sys/resource.h>

#include "lib/proceso.hpp"

namespace duvanta {

void preparar_proceso() {
  ::signal(SIGPIPE, SIG_IGN);
  // Every tunnel holds descriptors; a desktop session's soft limit (often 1024) would cap
  // the browser at a few hundred. The hard limit is ours to take; failing that, keep going.
  rlimit limite{};
  if (::getrlimit(RLIMIT_NOFILE, &limite) == 0 && limite.rlim_cur < limite.rlim_max) {
    limite.rlim_cur = limite.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limite);
  }
}

}  // namespace duvanta
