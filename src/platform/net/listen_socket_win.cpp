#include "platform/net/listen_socket.h"

#include <winsock2.h>

namespace borvant::platform {

void keepPortExclusive(std::uintptr_t socket) {
    BOOL on = TRUE;
    setsockopt(SOCKET(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

void keepFromChildren(std::uintptr_t socket) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace borvant::platform
