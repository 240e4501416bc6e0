#include "platform/net/origin_address.h"

#include <algorithm>
#include <initializer_list>

#include <boost/asio/ip/address.hpp>

#include "base/environment.h"
#include "platform/net/http_text.h"

namespace borvant::platform {

namespace {

namespace ip = boost::asio::ip;

bool isLocalV4(const ip::address_v4& a) {
    auto b = a.to_bytes();
    return b[0] == 127 || b[0] == 0 || b[0] == 10 || (b[0] == 169 && b[1] == 254) ||
           (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 100 && (b[1] & 0xC0) == 64);  // shared address space (carrier NAT)
}

bool isLocalV6(const ip::address_v6& a) {
    if (a.is_v4_mapped()) return isLocalV4(ip::make_address_v4(ip::v4_mapped, a));
    auto b = a.to_bytes();
    bool v4Compatible = std::all_of(b.begin(), b.begin() + 12, [](unsigned char c) { return c == 0; });
    if (v4Compatible) return true;  // ::, ::1 and the old IPv4-compatible form
    return a.is_link_local() || (b[0] & 0xFE) == 0xFC;  // fe80::/10, unique local fc00::/7
}

std::string firstSet(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto v = environmentValue(name); v && !v->empty()) return *v;
    return {};
}

// no_proxy's entries, comma separated: a name (with or without a leading dot) covers itself
// and its sub-domains; "*" covers every host.
bool bypassesProxy(std::string_view host, std::string_view list) {
    while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string entry = trimmed(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry == "*") return true;
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (sameName(host, entry)) return true;
        if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
            sameName(host.substr(host.size() - entry.size()), entry))
            return true;
    }
    return false;
}

}  // namespace

bool isLocalNetworkAddress(std::string_view text) {
    boost::system::error_code ec;
    std::string bare(text);
    if (std::size_t zone = bare.find('%'); zone != std::string::npos) bare.erase(zone);
    ip::address a = ip::make_address(bare, ec);
    if (ec) return true;
    return a.is_v4() ? isLocalV4(a.to_v4()) : isLocalV6(a.to_v6());
}

std::string proxyFor(const std::string& scheme, const std::string& host, bool upperCaseHttpProxy) {
    std::string proxy = scheme == "https" ? firstSet({"https_proxy", "HTTPS_PROXY"})
                        : upperCaseHttpProxy ? firstSet({"http_proxy", "HTTP_PROXY"})
                                             : firstSet({"http_proxy"});
    if (proxy.empty()) proxy = firstSet({"all_proxy", "ALL_PROXY"});
    if (proxy.empty() || bypassesProxy(host, firstSet({"no_proxy", "NO_PROXY"}))) return {};
    return proxy;
}

}  // namespace borvant::platform
