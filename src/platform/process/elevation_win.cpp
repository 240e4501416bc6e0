#include "platform/process/elevation.h"

#include <windows.h>

namespace borvant::platform {
namespace {

// The token's own answer: an administrator without "run as administrator" holds a filtered,
// unelevated token, and so does every process started from it.
std::optional<bool> tokenIsElevated(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    if (!read) return std::nullopt;
    return elevation.TokenIsElevated != 0;
}

}  // namespace

bool runsElevated() { return tokenIsElevated(GetCurrentProcess()).value_or(false); }

// An unelevated process may open an elevated one of the same account with
// PROCESS_QUERY_LIMITED_INFORMATION, and its token for TOKEN_QUERY.
std::optional<bool> processRunsElevated(ProcessId id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return std::nullopt;
    const auto elevated = tokenIsElevated(process);
    CloseHandle(process);
    return elevated;
}

}  // namespace borvant::platform
