#pragma once
// A shortcut on the user's desktop: a shell link made by PowerShell with WScript.Shell on
// Windows, a .desktop launcher elsewhere.
#include <string>

#include "base/result.h"

namespace borvant::platform {

struct ShortcutValues {
    std::string file;           // the shortcut file itself
    std::string target;         // the program it starts
    std::string workingFolder;
    std::string description;
    std::string icon;
};

// The ending of a shortcut file's name: ".lnk" on Windows, ".desktop" elsewhere.
extern const char* const desktopShortcutSuffix;

// Writes the shortcut file; waits until it is written.
Result<void> writeDesktopShortcut(const ShortcutValues& values);

}  // namespace borvant::platform
