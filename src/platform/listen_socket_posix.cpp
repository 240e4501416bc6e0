#include "platform/listen_socket.h"

#include <sys/socket.h>

namespace borvant::platform {

void keepPortExclusive(std::uintptr_t socket) {
    int on = 1;
    setsockopt(int(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

}  // namespace borvant::platform
