#pragma once
// Options of the bridge's listening socket, set before it binds: the port must be ours alone,
// so that another program holding it makes our bind fail instead of sharing or stealing it.
#include <cstdint>

namespace borvant::platform {

// `socket` is the native handle (a file descriptor or a SOCKET). Windows: SO_EXCLUSIVEADDRUSE
// (SO_REUSEADDR there would let another program take the port over). Linux: SO_REUSEADDR,
// which lets a restart bind past old connections in TIME_WAIT but never lets two sockets
// listen on one port; SO_REUSEPORT, which would, is not set.
void keepPortExclusive(std::uintptr_t socket);

}  // namespace borvant::platform
