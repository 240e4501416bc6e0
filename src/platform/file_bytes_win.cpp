#include "platform/file_bytes.h"

#include <algorithm>

#include "platform/system_error_win.h"

namespace borvant::platform {
namespace {

Error systemError(const char* operation, const std::string& path, DWORD code) {
    return fail(std::string(operation) + " " + path + ": " + systemErrorText(code));
}

}  // namespace

Result<std::string> readFileBytes(const std::string& path) {
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return systemError("open", path, GetLastError());
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            DWORD code = GetLastError();
            CloseHandle(file);
            return systemError("read", path, code);
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    CloseHandle(file);
    return bytes;
}

Result<void> writeNewFile(const std::string& path, const std::string& bytes) {
    std::wstring wide = widen(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return systemError("open", path, GetLastError());
    Result<void> outcome;
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) {
            outcome = systemError("write", path, GetLastError());
            break;
        }
        done += n;
    }
    if (outcome && !FlushFileBuffers(file)) outcome = systemError("flush", path, GetLastError());
    CloseHandle(file);
    if (!outcome) DeleteFileW(wide.c_str());
    return outcome;
}

}  // namespace borvant::platform
