#pragma once
#include <functional>

namespace duvanta {

// Marks the calling thread as the one that runs the GTK main loop.
void fijar_hilo_principal();

// Runs `f` now when called on the main loop's thread, else queues it on the main loop.
void en_principal(std::function<void()> f);

// Always queues `f` on the main loop.
void encolar_principal(std::function<void()> f);

}  // namespace duvanta
