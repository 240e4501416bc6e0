#pragma once
// The test host: the page, the same window.host script and the same method table as the
// real shells, served over HTTP on 127.0.0.1 for page tests in a headless browser. The
// window is a HeadlessWindow whose state tests read and steer.
//
// Routes (every one but the page needs the header X-Borvant-Secret with this run's secret):
//   GET  /            the page
//   GET  /host.js     the host script, for the test to inject at document start
//   POST /message     one message of the page (checked by the page channel: secret, origin)
//   POST /poll        waits up to 20 s for the application's messages; a JSON array
//   POST /control     {"action": "state" | "close" | "minimise" | "secondLaunch" |
//                      "maximise" (value) | "resize" (width, height) | "nextFolder" (path or error)}
#include <functional>
#include <string>

#include "shell/shell.h"

namespace borvant::shell::testhost {

// Serves until the process ends. `announce` gets the page's address and the secret once the
// port (0: any free one) is listening; the start-up hook runs as in the real shells.
// trayHost: whether the window's desktop has a tray (its state tells the tray's tooltip).
Result<void> run(const Options& options, int port, bool trayHost,
                 const std::function<void(const std::string& url, const std::string& secret)>& announce);

}  // namespace borvant::shell::testhost
