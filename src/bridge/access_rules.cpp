#include "bridge/access_rules.h"

#include <algorithm>

#include "base/text.h"

namespace borvant::bridge {

namespace {

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

bool isAllowedOrigin(const Settings& settings, std::string_view origin, std::string_view referer) {
    if (origin.empty() && referer.empty()) return true;
    for (const std::string& allowed : settings.allowedOrigins) {
        if (origin == allowed) return true;
        if (referer == allowed) return true;
        if (referer.size() > allowed.size() && referer.substr(0, allowed.size()) == allowed &&
            referer[allowed.size()] == '/')
            return true;
    }
    return false;
}

bool isAllowedHost(const Settings& settings, std::string_view host) {
    for (const std::string& domain : settings.allowedDomains) {
        if (host == domain) return true;
        if (host.size() > domain.size() && endsWith(host, domain) &&
            host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

const std::string& getUA(const Settings& settings, std::string_view host) {
    for (const UserAgentRule& rule : settings.userAgentRules)
        if (endsWith(host, rule.ending)) return rule.userAgent;
    return settings.defaultUserAgent;
}

bool isBridgeHost(std::string_view hostHeader, int port) {
    std::string suffix = ":" + std::to_string(port);
    if (!endsWith(hostHeader, suffix)) return false;
    std::string_view name = hostHeader.substr(0, hostHeader.size() - suffix.size());
    return name == "127.0.0.1" || equalsIgnoringAsciiCase(name, "localhost");
}

}  // namespace borvant::bridge
