#pragma once
// Who may use the relay and what it may fetch, and as whom it asks.
#include <string>
#include <string_view>

#include "bridge/settings.h"

namespace borvant::bridge {

// An Origin equal to an allowed origin, or a Referer equal to one or going on with "/",
// or neither header at all (a program on this machine rather than a page).
bool isAllowedOrigin(const Settings& settings, std::string_view origin, std::string_view referer);

// The host equals an allowed domain or ends with "." and one, byte for byte: upper-case
// letters and look-alike suffixes do not match.
bool isAllowedHost(const Settings& settings, std::string_view host);

// The user agent for a request to `host`: the first rule whose ending the host has.
const std::string& getUA(const Settings& settings, std::string_view host);

// The Host header of a request to the bridge names the bridge itself: 127.0.0.1 or localhost
// with the bridge's port. A page of another site whose name was re-bound to 127.0.0.1 sends
// its own name and is refused.
bool isBridgeHost(std::string_view hostHeader, int port);

}  // namespace borvant::bridge
