#pragma once
// One copy per logon session: a named mutex in the session's namespace marks the running copy,
// and a hidden message window of that copy, published in a shared block named after the mutex,
// receives later launches by WM_COPYDATA.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

#include "base/result.h"
#include "shell/shell.h"

namespace borvant::shell::webview2 {

class SingleInstance {
public:
    enum class Role { First, HandedOver };

    // Takes the lock named `id`. The first copy keeps it for the life of the process and
    // from then on calls `onLaunch` on this thread (through its message loop) for every later
    // launch. A later copy hands `launch` to the first one and gets Role::HandedOver.
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& id, const SecondLaunch& launch,
                                                           std::function<void(const SecondLaunch&)> onLaunch);
    ~SingleInstance();

    Role role() const { return role_; }

private:
    SingleInstance() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);

    Role role_ = Role::First;
    HANDLE mutex_ = nullptr;
    HWND window_ = nullptr;
    HANDLE published_ = nullptr;  // the shared block that names window_ to later copies
    std::function<void(const SecondLaunch&)> onLaunch_;
    std::deque<SecondLaunch> waiting_;   // taken over, not yet delivered (window thread only)
};

// This process's own launch: its arguments without the program name and its working folder.
SecondLaunch currentLaunch();

}  // namespace borvant::shell::webview2
