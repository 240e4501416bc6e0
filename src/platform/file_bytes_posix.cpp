#include "platform/file_bytes.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace borvant::platform {
namespace {

Error systemError(const char* operation, const std::string& path, int code) {
    return fail(std::string(operation) + " " + path + ": " + std::strerror(code));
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

}  // namespace borvant::platform
