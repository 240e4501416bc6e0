#include "shell/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/log.h"
#include "base/text.h"
#include "shell/second_launch.h"

namespace borvant::shell::gtk {
namespace {

constexpr std::size_t maxHandOver = 1 << 20;
constexpr int handOverTimeoutMs = 5000;

bool isFolder(const char* path) {
    struct stat st {};
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads until the peer closes its side, within the time limit and the size limit.
bool readAll(int fd, std::string& out) {
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handOverTimeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > maxHandOver) return false;
    }
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

sockaddr_un socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// Hands this launch to the copy that holds the lock. That copy may be between taking the
// lock and listening, so connecting is retried for a while.
bool handOver(const std::string& socketPath, const SecondLaunch& mine) {
    const std::string message = encodeLaunch(mine);
    auto address = socketAddress(socketPath);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(handOverTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            bool ok = writeAll(fd, message) &&
                      shutdown(fd, SHUT_WR) == 0;
            std::string reply;
            ok = ok && readAll(fd, reply) && reply == "ok";
            close(fd);
            return ok;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

std::string SingleInstance::folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (isFolder(runtime)) return runtime;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (isFolder(cache)) return cache;
    const char* home = std::getenv("HOME");
    std::string fallback = std::string(home ? home : "/tmp") + "/.cache";
    mkdir(fallback.c_str(), 0700);
    return fallback;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& id, const SecondLaunch& mine,
                                                        std::function<void(const SecondLaunch&)> onSecond) {
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    const std::string base = folder() + "/" + id;
    self->socketPath_ = base + ".sock";
    self->onSecond_ = std::move(onSecond);

    self->lockFd_ = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (self->lockFd_ < 0) {
        // Without a lock file there is nothing to share; never refuse to start for it.
        logLine("Single-instance lock unavailable: " + systemErrorText(errno));
        return self;
    }
    if (flock(self->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (!handOver(self->socketPath_, mine)) logLine("Could not reach the running copy");
        return nullptr;
    }

    // The lock is ours: a socket file left by a copy that crashed is stale.
    unlink(self->socketPath_.c_str());
    self->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = socketAddress(self->socketPath_);
    mode_t before = umask(0077);
    bool listening = self->listenFd_ >= 0 &&
                     bind(self->listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(self->listenFd_, 8) == 0;
    umask(before);
    if (!listening) {
        logLine("Single-instance socket unavailable: " + systemErrorText(errno));
        if (self->listenFd_ >= 0) close(self->listenFd_);
        self->listenFd_ = -1;
        return self;
    }
    self->listener_ = std::thread([raw = self.get()] { raw->listen(); });
    return self;
}

void SingleInstance::listen() {
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the socket was shut down
        }
        // Only a copy run by the same user may hand over.
        ucred peer{};
        socklen_t length = sizeof peer;
        std::string text;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid() ||
            !readAll(fd, text)) {
            close(fd);
            continue;
        }
        auto launch = decodeLaunch(text);
        if (!launch) {
            close(fd);
            continue;
        }
        writeAll(fd, "ok");
        close(fd);
        if (onSecond_) onSecond_(*launch);
    }
}

SingleInstance::~SingleInstance() {
    if (listenFd_ >= 0) {
        shutdown(listenFd_, SHUT_RDWR);
        if (listener_.joinable()) listener_.join();
        close(listenFd_);
        unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) close(lockFd_);
}

SecondLaunch thisLaunch() {
    SecondLaunch launch;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        if (!first) launch.args.push_back(all.substr(start, end - start));
        first = false;
        start = end + 1;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) launch.workingDirectory = cwd;
    return launch;
}

}  // namespace borvant::shell::gtk
