#include "platform/files/file_bytes.h"

#include <algorithm>

#include "base/path_text.h"
#include "base/text.h"
#include "base/utf16_win.h"
#include "platform/files/files.h"
#include "platform/files/wide_path_win.h"

namespace borvant::platform {
namespace {

Result<void> writeAll(HANDLE file, const std::string& bytes, const std::string& path) {
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &n, nullptr))
            return systemError("write", path, GetLastError());
        done += n;
    }
    if (!FlushFileBuffers(file)) return systemError("flush", path, GetLastError());
    return {};
}

HANDLE openForWriting(const std::string& path, DWORD share) {
    return CreateFileW(widePath(path).c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file an existing symbolic link leads to, so that writing replaces that file and the
// link stays; any other path as it is.
std::string throughLinks(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return path;
    auto resolved = resolvedPath(path);
    return resolved ? resolved.value() : path;
}

// When dst cannot be renamed over (another program holds it open with sharing, but not for
// deleting), its content is written over in place from the complete bytes.
Result<void> overwriteInPlace(const std::string& dst, const std::string& bytes) {
    HANDLE file = openForWriting(dst, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file == INVALID_HANDLE_VALUE) return systemError("open", dst, GetLastError());
    LARGE_INTEGER zero{};
    Result<void> written;
    if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        written = systemError("truncate", dst, GetLastError());
    else
        written = writeAll(file, bytes, dst);
    CloseHandle(file);
    return written;
}

}  // namespace

Result<std::string> readFileBytes(const std::string& path) {
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ,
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
    std::wstring wide = widePath(path);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return systemError("open", path, GetLastError());
    auto outcome = writeAll(file, bytes, path);
    CloseHandle(file);
    if (!outcome) DeleteFileW(wide.c_str());
    return outcome;
}

Result<void> replaceDurably(const std::string& finished, const std::string& dst) {
    HANDLE file = openForWriting(finished, 0);
    if (file == INVALID_HANDLE_VALUE) return systemError("open", finished, GetLastError());
    bool flushed = FlushFileBuffers(file);
    DWORD code = GetLastError();
    CloseHandle(file);
    if (!flushed) return systemError("flush", finished, code);
    // Write-through: the call returns only once the move itself is on the disk.
    if (!MoveFileExW(widePath(finished).c_str(), widePath(dst).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return systemError("rename", dst, GetLastError());
    return {};
}

Result<void> replaceFileBytes(const std::string& path, const std::string& bytes) {
    const std::string dst = throughLinks(path);
    // Opening dst for writing first is the check that it may be written at all: a read-only
    // file, or one that a running program holds without sharing, fails here, unchanged.
    bool existed = GetFileAttributesW(widePath(dst).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (existed) {
        HANDLE check = openForWriting(dst, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (check == INVALID_HANDLE_VALUE) return systemError("open", dst, GetLastError());
        CloseHandle(check);
    }
    // What an interrupted earlier run left beside the file goes first.
    removeStaleTemporaries(parentPath(dst));
    std::string fresh = temporaryBeside(dst);
    if (auto written = writeNewFile(fresh, bytes); !written) return written;
    auto placed = replaceDurably(fresh, dst);
    if (!placed && existed) placed = overwriteInPlace(dst, bytes);
    DeleteFileW(widePath(fresh).c_str());
    return placed;
}

}  // namespace borvant::platform
