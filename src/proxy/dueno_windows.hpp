#pragma once
// Whether an accepted loopback connection was opened by this process's user: the system's
// TCP table names the process owning the client's socket, and that process's token its user.

namespace duvanta {

// False also when it cannot be told (then the connection is to be refused).
bool cliente_del_usuario(int cliente);

}  // namespace duvanta
