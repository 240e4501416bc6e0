#include "platform/process/exit_process.h"

#include <windows.h>

#include <cstdio>

namespace borvant::platform {

void exitProcess(int status) {
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace borvant::platform
