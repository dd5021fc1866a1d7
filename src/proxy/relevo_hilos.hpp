#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "proxy/trafico.hpp"

namespace duvanta {

// Relays an established tunnel on the calling thread until it ends, as relevar_tunel says:
// both directions until both have ended (each destination half-closed as its source ends),
// a reset to both sides when a read or write fails on either, and a close when one direction
// has ended and nothing moved for `medio_cerrado`. Takes and closes both sockets.
void relevar_en_hilo(int cliente, int remoto, std::vector<uint8_t> adelantados, Trafico& datos,
                     std::chrono::milliseconds medio_cerrado);

}  // namespace duvanta
