#pragma once
// Options of the bridge's sockets, set as each is opened: the port must be ours alone, so that
// another program holding it makes our bind fail instead of sharing or stealing it, and no
// program that Borvant starts (Tdx above all) may keep a socket of the bridge open after it.
#include <cstdint>

namespace borvant::platform {

// `socket` is the native handle (a file descriptor or a SOCKET). Windows: SO_EXCLUSIVEADDRUSE
// (SO_REUSEADDR there would let another program take the port over). Linux: SO_REUSEADDR,
// which lets a restart bind past old connections in TIME_WAIT but never lets two sockets
// listen on one port; SO_REUSEPORT, which would, is not set.
void keepPortExclusive(std::uintptr_t socket);

// Not inherited by started programs: close-on-exec on Linux (the library opens its sockets
// without it); on Windows not inheritable.
void keepFromChildren(std::uintptr_t socket);

}  // namespace borvant::platform
