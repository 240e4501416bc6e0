#pragma once
// What the page may ask of the desktop besides the window: a folder, the screens, a browser.
#include <string>
#include <vector>

#include <windows.h>

#include "base/result.h"
#include "shell/shell.h"

namespace borvant::shell::webview2 {

// The system's folder picker (IFileOpenDialog) with the given title, owned by `owner`; on a
// thread in a single-threaded apartment. Empty text when the user cancels.
Result<std::string> chooseFolder(HWND owner, const std::string& title);

// Every screen with its rectangle in physical pixels and its own DPI as a scale.
std::vector<Screen> listScreens();

// Opens an http or https address in the default browser (ShellExecuteW). Other addresses
// are refused: through the shell they could start programs or open files.
Result<void> openInBrowser(const std::string& address);

}  // namespace borvant::shell::webview2
