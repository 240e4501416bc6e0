#pragma once
// What the web view may do besides showing the page, decided once for every back-end: the
// back-ends report what their engine asks and obey the answer. The page never leaves the
// window, web addresses go to the default browser, and the view comes back after a crash.
#include <string>
#include <string_view>
#include <vector>

namespace borvant::shell {

// "https://Host:8080/path?q" → "https://host:8080": scheme and host in lower case, no path.
// A text without "://" is its own origin.
std::string originOf(std::string_view address);

// A navigation of the top-level document.
enum class NavigationAnswer {
    Proceed,        // the app page itself
    OpenInBrowser,  // cancelled here; a web address, handed to the default browser
    Cancel,         // cancelled; anything else (file:, javascript:, a custom handler's scheme)
};
NavigationAnswer answerTopNavigation(std::string_view address, std::string_view pageOrigin);

// A request for a new window (target="_blank", window.open): never a window of the view.
enum class NewWindowAnswer { OpenInBrowser, Ignore };
NewWindowAnswer answerNewWindow(std::string_view address);

// The permission kinds the policy tells apart; every other kind is Other.
enum class PermissionKind {
    LoopbackNetwork,  // a page reaching 127.0.0.1 (the bridge)
    LocalNetwork,     // a page reaching devices of the local network
    Other,
};
enum class PermissionAnswer { Default, Allow, Deny };
// Loopback access for the app page's origin and the trusted (maker) origins is allowed without
// a prompt; local-network access is denied; every other kind keeps the engine's default.
PermissionAnswer answerPermission(PermissionKind kind, std::string_view requestingAddress, std::string_view pageOrigin,
                                  const std::vector<std::string>& trustedOrigins);

// A process of the engine that ended or stopped answering.
enum class ProcessFailure {
    RenderExited,        // the app page's renderer ended (crash, out of memory, killed)
    RenderUnresponsive,  // the app page's renderer stopped answering
    BrowserExited,       // the engine's main process ended: every object of the view is dead
    Other,               // a frame's renderer, a helper, the GPU process: the engine recovers
};
enum class Recovery {
    ReloadPage,   // open the app page again in the same view
    RecreateView, // make the engine's environment and the view again
    LogOnly,
};
// `reportsInARow` counts the reports of this failure since the page last answered: the engine
// repeats "stopped answering" while it lasts, and a page busy for a moment comes back by itself.
Recovery recoveryFor(ProcessFailure failure, int reportsInARow = 1);

// Names for the diagnostic log.
const char* describe(ProcessFailure failure);
const char* describe(PermissionAnswer answer);

}  // namespace borvant::shell
