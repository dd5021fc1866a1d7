#pragma once
#include <chrono>
#include <cstddef>

namespace duvanta {

// How much a proxy holds on to.
struct LimitesProxy {
  // Handshakes under way at once (name lookups included); connections beyond are closed at
  // once, and the established tunnels go on.
  size_t en_arranque = 1024;
  // A tunnel one side of which has ended is closed after this long without a byte moved.
  std::chrono::milliseconds medio_cerrado = std::chrono::seconds(60);
};

}  // namespace duvanta
