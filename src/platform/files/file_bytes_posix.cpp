#include "platform/files/file_bytes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/files/files.h"

namespace borvant::platform {
namespace {

Result<void> syncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return systemError("open", path, errno);
    Result<void> synced;
    if (::fsync(fd) != 0) synced = systemError("sync", path, errno);
    ::close(fd);
    return synced;
}

// The file an existing link leads to, so that writing replaces that file and the link stays.
std::string throughLinks(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

Result<std::string> readFileBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemError("open", path, errno);
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return systemError("read", path, code);
        }
        if (n == 0) break;
        bytes.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return bytes;
}

Result<void> writeNewFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return systemError("open", path, errno);
    Result<void> outcome;
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            outcome = systemError("write", path, errno);
            break;
        }
        done += std::size_t(n);
    }
    if (outcome && ::fsync(fd) != 0) outcome = systemError("sync", path, errno);
    if (::close(fd) != 0 && outcome) outcome = systemError("close", path, errno);
    if (!outcome) ::unlink(path.c_str());
    return outcome;
}

Result<void> replaceDurably(const std::string& finished, const std::string& dst) {
    if (auto synced = syncPath(finished, O_RDONLY); !synced) return synced;
    if (::rename(finished.c_str(), dst.c_str()) != 0) return systemError("rename", dst, errno);
    // The rename is only on the disk once the folder that holds both names is.
    return syncPath(parentPath(dst), O_RDONLY | O_DIRECTORY);
}

Result<void> replaceFileBytes(const std::string& path, const std::string& bytes) {
    const std::string dst = throughLinks(path);
    // Opening dst for writing first is the check that it may be written at all: a read-only
    // file fails here, unchanged.
    struct stat old {};
    bool existed = ::stat(dst.c_str(), &old) == 0;
    if (existed) {
        int fd = ::open(dst.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return systemError("open", dst, errno);
        ::close(fd);
    }
    // What an interrupted earlier run left beside the file goes first.
    removeStaleTemporaries(parentPath(dst));
    std::string fresh = temporaryBeside(dst);
    if (auto written = writeNewFile(fresh, bytes); !written) return written;
    if (existed) ::chmod(fresh.c_str(), old.st_mode & 07777);
    auto placed = replaceDurably(fresh, dst);
    if (!placed) ::unlink(fresh.c_str());
    return placed;
}

}  // namespace borvant::platform
