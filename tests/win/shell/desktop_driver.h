#pragma once
// Driving real programs under Wine from a test: start them, find their windows, read what
// they recorded, wait for their end. Every wait has a limit, so a test never hangs.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "support/eventually.h"

namespace borvant::testing_desktop {

using namespace std::chrono_literals;
using testing_support::eventually;

class Program {
public:
    // Starts `exe` with the arguments (quoted as needed) in `folder`, its standard error
    // going to `errorFile` when one is given.
    Program(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& folder,
            const std::filesystem::path& errorFile = {});
    ~Program();  // ends the program if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    std::optional<DWORD> waitForExit(std::chrono::milliseconds limit);  // the exit status

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// The first top-level window of the process with this class name (any visibility).
HWND findWindow(DWORD processId, const std::wstring& className, const std::wstring& title = {});
HWND waitForWindow(DWORD processId, const std::wstring& className, const std::wstring& title = {},
                   std::chrono::milliseconds limit = 10s);

// The texts of a window's child windows of a class ("Static", "Button").
std::vector<std::wstring> childTexts(HWND window, const std::wstring& className);
HWND childWithText(HWND window, const std::wstring& className, const std::wstring& text);

// The lines of a text file, none when it does not exist.
std::vector<std::string> readLines(const std::filesystem::path& file);
bool hasLineStarting(const std::filesystem::path& file, const std::string& prefix);
int countLines(const std::filesystem::path& file, const std::string& line);

SIZE outerSize(HWND window);
bool isTopmost(HWND window);

// An environment variable of this process, empty when it is not set.
std::wstring environmentText(const wchar_t* name);

// What Borvant.exe started from this test inherits for the stand-in runtime: its record and
// its commands under `root`, and LOCALAPPDATA there too (the log, the page's data). The old
// values come back when it goes.
class StandInEnvironment {
public:
    explicit StandInEnvironment(const std::filesystem::path& root);
    ~StandInEnvironment();
    StandInEnvironment(const StandInEnvironment&) = delete;
    StandInEnvironment& operator=(const StandInEnvironment&) = delete;

private:
    std::vector<std::pair<std::wstring, std::wstring>> saved_;
};

}  // namespace borvant::testing_desktop
