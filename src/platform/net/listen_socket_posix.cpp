#include "platform/net/listen_socket.h"

#include <fcntl.h>
#include <sys/socket.h>

namespace borvant::platform {

void keepPortExclusive(std::uintptr_t socket) {
    int on = 1;
    setsockopt(int(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void keepFromChildren(std::uintptr_t socket) {
    const int flags = fcntl(int(socket), F_GETFD);
    if (flags >= 0) fcntl(int(socket), F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace borvant::platform
