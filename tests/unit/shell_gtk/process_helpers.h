#pragma once
// Real processes and X11 windows for the shell's tests: a private set of XDG folders,
// starting programs in it, finding a process's top-level window and its state.
#include <sys/types.h>
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/temp_folder.h"

namespace borvant::testing {

using testing_support::eventually;

// A temporary HOME with its XDG folders, removed at the end.
class PrivateSession {
public:
    PrivateSession();
    const std::string& runtimeFolder() const { return runtime_; }
    std::vector<std::string> environment() const;  // this process's, with the folders replaced

private:
    testing_support::TempFolder home_;
    std::string runtime_;
};

pid_t startProgram(const std::string& program, const std::vector<std::string>& environment,
                   const std::string& stdoutFile = "");
// The exit status, or nothing when the process did not end in time (it is then left running).
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit);
void killProgram(pid_t pid);
// Kills the program when the test leaves, an assertion's early return included: one left
// running keeps ctest waiting on its output and meets the next test's tray and windows.
struct KillAtEnd {
    const pid_t& pid;
    ~KillAtEnd() { killProgram(pid); }
};

// Starts openbox when no window manager runs; ends it on destruction.
class WindowManager {
public:
    explicit WindowManager(Display* display);
    ~WindowManager();

private:
    pid_t started_ = 0;
};

// Top-level client windows whose _NET_WM_PID is pid.
std::vector<Window> windowsOf(Display* display, pid_t pid);
// WM_STATE: 1 normal, 3 iconic, 0 withdrawn or none.
long wmState(Display* display, Window window);
// The size of the window with the window manager's frame around it, as the user sees it.
struct OuterSize {
    int width = 0, height = 0;
    bool operator==(const OuterSize&) const = default;
};
OuterSize outerSize(Display* display, Window window);
// The same frame's place and size in root coordinates.
struct Area {
    long x = 0, y = 0, width = 0, height = 0;
};
Area frameOf(Display* display, Window window);
// Asks the window manager to maximise the window or to restore it; whether it then is.
bool setMaximised(Display* display, Window window, bool maximised);
// Mapped override-redirect windows of the process (menus and other pop-ups).
std::vector<Window> popUpsOf(Display* display, pid_t pid);

// Sends the window a _NET_WM_PING and waits for the answer: the program has then handled
// every event that reached the window before it.
bool answersPing(Display* display, Window window, std::chrono::milliseconds limit = std::chrono::seconds(20));
// The window shows a drawn page rather than an empty view: many colours (text, boxes), not one.
bool showsPage(Display* display, Window window);

std::string readFile(const std::string& path);

}  // namespace borvant::testing
