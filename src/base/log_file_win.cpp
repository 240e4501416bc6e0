#include "base/log_file.h"

#include <filesystem>

#include "base/environment.h"
#include "base/path_text.h"
#include "base/utf16_win.h"

namespace borvant {

std::string defaultLogFilePath() {
    auto local = environmentValue("LOCALAPPDATA");
    if (!local || !isAbsolutePath(*local)) return {};
    return joinPath({*local, "borvant", "logs", "borvant.log"});
}

namespace {

// The log's folder and the missing ones above it. Made here rather than by the files group,
// which builds on base.
bool makeLogFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(widen(path)), error);
    return !error;
}

}  // namespace

std::uint64_t appendToFile(const std::string& path, std::string_view line) {
    std::wstring widePath = widen(path);
    // Shared for reading, writing and deleting: another copy may append, a viewer may read,
    // and the rotation of another copy may rename the file meanwhile.
    auto open = [&] {
        return CreateFileW(widePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE file = open();
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND && makeLogFolder(parentPath(path)))
        file = open();
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    BOOL wrote = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    LARGE_INTEGER size{};
    BOOL sized = GetFileSizeEx(file, &size);
    CloseHandle(file);
    return wrote && written > 0 && sized ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

void replaceWith(const std::string& from, const std::string& to) {
    MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace borvant
