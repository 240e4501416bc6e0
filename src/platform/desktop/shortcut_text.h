#pragma once
// The texts that make a desktop shortcut, built so that no character of a path or name can
// change their meaning: the PowerShell script for Windows, the .desktop entry elsewhere, and
// the quoting of one argument on a Windows command line.
#include <string>
#include <string_view>

#include "platform/desktop/desktop_shortcut.h"

namespace borvant::platform {

// A PowerShell single-quoted literal. PowerShell takes the typographic single quotes
// (U+2018, U+2019, U+201A, U+201B) as quotes too, so each of them is doubled like "'".
std::string powerShellLiteral(std::string_view value);

// One statement per line: creates WScript.Shell, CreateShortcut, the four properties, Save.
std::string powerShellShortcutScript(const ShortcutValues& values);

// One argument as the Windows C runtime splits a command line back into arguments.
std::string windowsCommandLineArgument(std::string_view argument);

// A .desktop launcher; runThroughWine starts the target with wine (a Windows program).
std::string desktopEntryText(const ShortcutValues& values, const std::string& name,
                             bool runThroughWine);

}  // namespace borvant::platform
