#include "base/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/environment.h"
#include "base/path_text.h"

namespace borvant {

std::string defaultLogFilePath() {
    auto state = environmentValue("XDG_STATE_HOME");
    if (state && isAbsolutePath(*state)) return joinPath({*state, "borvant", "borvant.log"});
    auto home = environmentValue("HOME");
    if (home && isAbsolutePath(*home)) return joinPath({*home, ".local", "state", "borvant", "borvant.log"});
    return {};
}

namespace {

// The log's folder and the missing ones above it, private to the user like the log itself.
// Made here rather than by the files group, which builds on base.
bool makeLogFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    std::string parent = parentPath(path);
    return parent != path && makeLogFolder(parent) && (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

}  // namespace

std::uint64_t appendToFile(const std::string& path, std::string_view line) {
    int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0 && errno == ENOENT && makeLogFolder(parentPath(path)))
        file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return 0;
    ssize_t written = ::write(file, line.data(), line.size());
    struct stat info {};
    bool sized = ::fstat(file, &info) == 0;
    ::close(file);
    return written > 0 && sized ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void replaceWith(const std::string& from, const std::string& to) { std::rename(from.c_str(), to.c_str()); }

}  // namespace borvant
