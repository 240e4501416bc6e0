#include "shell/view_policy.h"

#include <algorithm>

#include "base/text.h"
#include "shell/browser_address.h"
#include "shell/page_resource.h"

namespace borvant::shell {

std::string originOf(std::string_view address) {
    auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::string(address);
    return asciiLowered(address.substr(0, address.find_first_of("/?#", scheme + 3)));
}

NavigationAnswer answerTopNavigation(std::string_view address, std::string_view pageOrigin) {
    auto scheme = address.find("://");
    if (scheme != std::string_view::npos && originOf(address) == originOf(pageOrigin)) {
        // Only the page itself: any other path of its origin is "not found", which would then
        // be all the window shows.
        std::string_view rest = address.substr(std::min(address.size(), address.find_first_of("/?#", scheme + 3)));
        std::string_view path = rest.substr(0, rest.find_first_of("?#"));
        return path.empty() || isPagePath(path) ? NavigationAnswer::Proceed : NavigationAnswer::Cancel;
    }
    if (checkBrowserAddress(address)) return NavigationAnswer::OpenInBrowser;
    return NavigationAnswer::Cancel;
}

NewWindowAnswer answerNewWindow(std::string_view address) {
    return checkBrowserAddress(address) ? NewWindowAnswer::OpenInBrowser : NewWindowAnswer::Ignore;
}

PermissionAnswer answerPermission(PermissionKind kind, std::string_view requestingAddress, std::string_view pageOrigin,
                                  const std::vector<std::string>& trustedOrigins) {
    switch (kind) {
    case PermissionKind::LocalNetwork: return PermissionAnswer::Deny;
    case PermissionKind::LoopbackNetwork: {
        std::string origin = originOf(requestingAddress);
        if (origin == originOf(pageOrigin)) return PermissionAnswer::Allow;
        bool trusted = std::any_of(trustedOrigins.begin(), trustedOrigins.end(),
                                   [&](const std::string& t) { return originOf(t) == origin; });
        // An origin of no one we know gets the engine's own answer (a prompt), not a refusal.
        return trusted ? PermissionAnswer::Allow : PermissionAnswer::Default;
    }
    case PermissionKind::Other: break;
    }
    return PermissionAnswer::Default;
}

Recovery recoveryFor(ProcessFailure failure, int reportsInARow) {
    switch (failure) {
    case ProcessFailure::RenderExited: return Recovery::ReloadPage;
    case ProcessFailure::RenderUnresponsive: return reportsInARow >= 2 ? Recovery::ReloadPage : Recovery::LogOnly;
    case ProcessFailure::BrowserExited: return Recovery::RecreateView;
    case ProcessFailure::Other: break;
    }
    return Recovery::LogOnly;
}

const char* describe(ProcessFailure failure) {
    switch (failure) {
    case ProcessFailure::RenderExited: return "the page's renderer ended";
    case ProcessFailure::RenderUnresponsive: return "the page's renderer stopped answering";
    case ProcessFailure::BrowserExited: return "the browser process ended";
    case ProcessFailure::Other: break;
    }
    return "a helper process of the view failed";
}

const char* describe(PermissionAnswer answer) {
    switch (answer) {
    case PermissionAnswer::Allow: return "allowed";
    case PermissionAnswer::Deny: return "denied";
    case PermissionAnswer::Default: break;
    }
    return "left to the engine";
}

}  // namespace borvant::shell
