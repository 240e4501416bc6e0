#pragma once
// Where the relay may connect: an allowed site's name can still resolve to this machine or its
// local network (the bridge's own /link among the services there), so the address actually
// connected to is checked on every hop. A proxy from the environment is the user's own choice,
// often a program on this machine: connecting to it stays allowed, and the proxy resolves the
// origin itself.
#include <string>
#include <string_view>

namespace borvant::platform {

// Loopback, unspecified, link-local and private addresses (IPv4, IPv6, and IPv4 within IPv6),
// and any text that is not an address at all.
bool isLocalNetworkAddress(std::string_view address);

// The proxy the environment names for a request to `host` by `scheme` ("host:port" or an
// address), or empty when the request goes to the origin itself: http_proxy (HTTP_PROXY only
// where the platform reads it), https_proxy or HTTPS_PROXY, then all_proxy or ALL_PROXY;
// no_proxy or NO_PROXY lists the hosts (and their sub-domains) reached directly, "*" all.
std::string proxyFor(const std::string& scheme, const std::string& host, bool upperCaseHttpProxy);

}  // namespace borvant::platform
