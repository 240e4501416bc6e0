#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace borvant::platform {

std::string defaultLogFilePath() {
    auto state = environmentValue("XDG_STATE_HOME");
    if (state && isAbsolutePath(*state)) return joinPath({*state, "borvant", "borvant.log"});
    auto home = environmentValue("HOME");
    if (home && isAbsolutePath(*home)) return joinPath({*home, ".local", "state", "borvant", "borvant.log"});
    return {};
}

std::uint64_t appendToFile(const std::string& path, std::string_view line) {
    int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0 && errno == ENOENT && makeFolders(parentPath(path), 0700))
        file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return 0;
    ssize_t written = ::write(file, line.data(), line.size());
    struct stat info {};
    bool sized = ::fstat(file, &info) == 0;
    ::close(file);
    return written > 0 && sized ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void replaceWith(const std::string& from, const std::string& to) { std::rename(from.c_str(), to.c_str()); }

}  // namespace borvant::platform
