#include "platform/elevation.h"

#include <windows.h>

namespace borvant::platform {

// The token's own answer: an administrator without "run as administrator" holds a filtered,
// unelevated token, and so does every process started from it.
bool runsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                    elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

}  // namespace borvant::platform
