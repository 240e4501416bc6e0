#pragma once
// One copy per user session: a lock file held with flock (released by the system when the
// holder ends, so a crash never leaves a lock that blocks) and a Unix socket beside it in
// XDG_RUNTIME_DIR, through which a second copy hands its arguments and working directory to
// the first one.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/shell.h"

namespace borvant::shell::gtk {

class SingleInstance {
public:
    // Takes the lock named `id`. When another copy holds it, hands `mine` over to that copy
    // and gives nothing: the caller ends. Otherwise listens for later copies and calls
    // onSecond on the listening thread for each one; it should return soon. The lock lasts
    // as long as the object.
    static std::unique_ptr<SingleInstance> acquire(const std::string& id, const SecondLaunch& mine,
                                                   std::function<void(const SecondLaunch&)> onSecond);
    ~SingleInstance();

    // The folder of the lock and the socket: XDG_RUNTIME_DIR, or the user's cache folder.
    static std::string folder();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    SingleInstance() = default;
    void listen();

    int lockFd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
    std::function<void(const SecondLaunch&)> onSecond_;
    std::thread listener_;
};

// This process's own arguments (without the program name) and working directory.
SecondLaunch thisLaunch();

}  // namespace borvant::shell::gtk
