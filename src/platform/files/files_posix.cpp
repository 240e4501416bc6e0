#include "platform/files/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/files/content_hash.h"

namespace borvant::platform {
namespace {

// Closes a descriptor when it goes out of scope; errors of closing are ignored.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Streams everything from in to out. Without a hash, copy_file_range keeps the bytes inside
// the kernel; with one (and where the kernel cannot), the bytes pass through a buffer that
// the hash reads as they go.
Result<void> streamContent(int in, int out, const std::string& src, const std::string& dst,
                           const BytesCopied& onBytes, ContentHash* hash = nullptr) {
    bool kernelCopy = hash == nullptr;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, 64 << 20, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EPERM)) {
                kernelCopy = false;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return systemError("copy", dst, errno);
        } else {
            static thread_local std::vector<char> buffer(1 << 20);
            n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return systemError("read", src, errno);
            if (hash && n > 0) hash->add(buffer.data(), std::size_t(n));
            for (ssize_t done = 0; done < n;) {
                ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return systemError("write", dst, errno);
                done += w;
            }
        }
        if (n == 0) return {};
        if (onBytes) onBytes(std::uint64_t(n));
    }
}

// Opens src for reading when it is a regular file, with its permission bits. The open does
// not wait: a pipe would otherwise block until some writer came, and the copy with it.
Result<int> openSource(const std::string& src, mode_t* mode = nullptr) {
    int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return systemError("open", src, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int code = errno;
        ::close(fd);
        return systemError("stat", src, code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return systemError("read", src, EISDIR);
        return fail("open " + src + ": 不是普通文件（管道、设备或套接字），不复制");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (mode) *mode = st.st_mode;
    return fd;
}

// The file an existing link leads to, so that writing replaces that file and the link stays;
// any other path as it is.
std::string throughLinks(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return path;
    return resolved;
}

// Puts a finished temporary file at dst unless something is there already.
Result<bool> placeWithoutReplacing(const std::string& temporary, const std::string& dst) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return systemError("rename", dst, errno);
    // File systems without that rename: a hard link cannot replace anything either.
    if (::link(temporary.c_str(), dst.c_str()) != 0)
        return errno == EEXIST ? Result<bool>(false) : Result<bool>(systemError("link", dst, errno));
    ::unlink(temporary.c_str());
    return true;
}

}  // namespace

Result<PathInfo> lookUp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return systemError("stat", path, errno);
    PathInfo info;
    info.isFolder = S_ISDIR(st.st_mode);
    info.mode = st.st_mode & 07777;
    info.size = std::uint64_t(st.st_size);
    info.volume = std::uint64_t(st.st_dev);
    info.index = std::uint64_t(st.st_ino);
    return info;
}

bool anythingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

Result<std::vector<FolderEntry>> listFolder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return systemError("open", path, errno);
    std::vector<FolderEntry> entries;
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = e->d_type == DT_DIR;
        std::uint64_t size = 0;
        if (!isFolder) {  // the size, and the kind where the file system does not say
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                isFolder = S_ISDIR(st.st_mode);
                if (!isFolder) size = std::uint64_t(st.st_size);
            }
        }
        entries.push_back({std::move(name), isFolder, size});
        errno = 0;
    }
    int readError = errno;
    ::closedir(dir);
    if (readError != 0) return systemError("readdir", path, readError);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

Result<void> makeFolders(const std::string& path, unsigned mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return systemError("mkdir", path, ENOTDIR);
    }
    std::string parent = parentPath(path);
    if (parent != path && parent != "." && parent != "/") {
        auto made = makeFolders(parent, mode);
        if (!made) return made;
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        int code = errno;
        // Someone else may have made it meanwhile.
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return systemError("mkdir", path, code);
    }
    return {};
}

Result<bool> makeNewFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    if (errno == EEXIST) return false;
    return systemError("mkdir", path, errno);
}

Result<void> removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // removes links themselves, never their targets
    if (ec) return fail("remove " + path + ": " + ec.message());
    return {};
}

Result<void> copyFileContent(const std::string& src, const std::string& dstOrLink,
                             const BytesCopied& onBytes, CopiedContent* copied) {
    mode_t sourceMode = 0;
    auto opened = openSource(src, &sourceMode);
    if (!opened) return opened.failure();
    Descriptor in(opened.value());
    const std::string dst = throughLinks(dstOrLink);

    // An existing dst keeps its permission bits; opening it for writing first is the check
    // that it may be written at all. A new one gets the executable bits of src (the umask
    // applies), so that a copied program still starts.
    mode_t mode = 0666 | (sourceMode & 0111);
    bool keepOldMode = false;
    if (anythingAt(dst)) {
        Descriptor target(::open(dst.c_str(), O_RDWR | O_CLOEXEC));
        if (target.fd < 0) return systemError("open", dst, errno);
        struct stat old {};
        if (::fstat(target.fd, &old) == 0) {
            mode = old.st_mode & 07777;
            keepOldMode = true;
        }
    }

    std::string temporary = temporaryBeside(dst);
    Descriptor out(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (out.fd < 0) return systemError("open", temporary, errno);
    ContentHash hash;
    auto streamed = streamContent(in.fd, out.fd, src, dst, onBytes, copied ? &hash : nullptr);
    if (streamed) {
        if (keepOldMode) ::fchmod(out.fd, mode);
        if (::rename(temporary.c_str(), dst.c_str()) != 0)
            streamed = systemError("rename", dst, errno);
    }
    if (!streamed) {
        ::unlink(temporary.c_str());
        return streamed;
    }
    if (copied) {
        struct stat done {};
        ::fstat(out.fd, &done);
        copied->size = std::uint64_t(done.st_size);
        copied->sha256 = hash.hex();
    }
    return {};
}

Result<CopiedContent> hashFileContent(const std::string& path, const BytesCopied& onBytes) {
    auto opened = openSource(path);
    if (!opened) return opened.failure();
    Descriptor in(opened.value());
    ContentHash hash;
    CopiedContent content;
    static thread_local std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemError("read", path, errno);
        if (n == 0) break;
        hash.add(buffer.data(), std::size_t(n));
        content.size += std::uint64_t(n);
        if (onBytes) onBytes(std::uint64_t(n));
    }
    content.sha256 = hash.hex();
    return content;
}

Result<void> moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return systemError("rename", to, errno);
    // File systems without that rename: look first (nothing else writes here meanwhile).
    if (anythingAt(to)) return systemError("rename", to, EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return systemError("rename", to, errno);
    return {};
}

Result<bool> copyToNewFile(const std::string& src, const std::string& dst) {
    auto opened = openSource(src);
    if (!opened) return opened.failure();
    Descriptor in(opened.value());
    if (anythingAt(dst)) return false;
    std::string temporary = temporaryBeside(dst);
    Descriptor out(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.fd < 0) return systemError("open", temporary, errno);
    Result<bool> placed = false;
    if (auto streamed = streamContent(in.fd, out.fd, src, dst, {}); !streamed)
        placed = streamed.failure();
    else
        placed = placeWithoutReplacing(temporary, dst);
    if (!placed || !placed.value()) ::unlink(temporary.c_str());
    return placed;
}

Result<std::string> resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return systemError("realpath", path, errno);
    return std::string(resolved);
}

Result<std::string> absolutePath(const std::string& path) {
    if (isAbsolutePath(path)) return cleanPath(path);
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return systemError("getwd", path, errno);
    return joinPath({buffer, path});
}

}  // namespace borvant::platform
