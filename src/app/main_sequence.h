#pragma once
// From the process's first instruction to the running shell.
#include <string>

#include "app/app.h"
#include "shell/shell.h"

namespace borvant {

// The browser arguments the web view is started with, the user agent first.
std::string browserArguments();

// Declares DPI awareness and sets WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, replacing any
// inherited value, before anything else runs.
void initialiseProcess();

// "Borvant Lite.26.925 _ <folder>"
std::string windowTitle(const std::string& toolFolder);

// The window options of the main window: title, size, the single-instance lock, the page,
// the methods and the App's hooks.
shell::Options windowOptions(App& app, const shell::MethodTable& methods);

// The main sequence: runtime check, App, window options, shell. Returns the exit status.
int runMainSequence();

}  // namespace borvant
