#pragma once
// Whether an accepted loopback connection was opened by this process's user: the system's
// TCP table names the process owning the client's socket, and that process's token its user.

#include <span>
#include <vector>

namespace duvanta {

// For each accepted connection, whether this process's user opened it; one reading of the
// table answers them all (it is slow to read where many sockets are open). False also when
// it cannot be told (then the connection is to be refused).
std::vector<bool> clientes_del_usuario(std::span<const int> clientes);

}  // namespace duvanta
