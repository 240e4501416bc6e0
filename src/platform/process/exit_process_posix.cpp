#include "platform/process/exit_process.h"

#include <unistd.h>

#include <cstdio>

namespace borvant::platform {

void exitProcess(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace borvant::platform
