// What a page sends the relay: the site and its query fields, the form body, and the Location
// of a redirect. Whatever parses is safe to put on a request line, and the host rule lets
// through only the allowed domains and their sub-domains.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/access_rules.h"
#include "bridge/address.h"
#include "bridge/form_data.h"

namespace {

using namespace borvant::bridge;

void check(bool condition) {
    if (!condition) std::abort();
}

bool onRequestLine(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

const Settings& settings() {
    static const Settings s = [] {
        Settings t;
        t.allowedOrigins = {"https://borvant.example", "http://borvant.example"};
        t.allowedDomains = {"borvant.example", "eastmoney.com", "cls.cn"};
        t.userAgentRules = {{"cls.cn", "reader"}};
        t.defaultUserAgent = "desktop";
        return t;
    }();
    return s;
}

void checkAddress(const Address& a) {
    check(onRequestLine(requestTarget(a)));
    for (char c : a.host) check(c != '/' && c != '?' && c != '#' && c != '@' && c != '\\' && static_cast<unsigned char>(c) > 0x20);
    for (char c : a.port) check(c >= '0' && c <= '9');
    if (!isAllowedHost(settings(), a.host)) return;
    bool inside = false;
    for (const auto& d : settings().allowedDomains)
        inside = inside || a.host == d ||
                 (a.host.size() > d.size() && a.host.compare(a.host.size() - d.size() - 1, std::string::npos, "." + d) == 0);
    check(inside);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Up to the first line feed: the address; after it: a Location, a form body and its type.
    std::size_t cut = input.find('\n');
    std::string_view first = input.substr(0, cut);
    std::string_view rest = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    check(onRequestLine(wireText(first)));
    std::string site = decodeQueryComponent(first).value_or("");
    auto parsed = parseAddress(site);
    if (parsed) {
        checkAddress(parsed.value());
        auto next = resolveReference(parsed.value(), rest);
        if (next) checkAddress(next.value());
    }
    (void)firstValue(parseFormFields(rest), "site");
    std::size_t typeEnd = rest.find('\n');
    std::string_view type = rest.substr(0, typeEnd);
    std::string_view body = typeEnd == std::string_view::npos ? std::string_view() : rest.substr(typeEnd + 1);
    for (const auto& [name, value] : bodyFields(type, body)) check(name.size() + value.size() <= body.size());
    (void)isAllowedOrigin(settings(), first, rest);
    (void)getUA(settings(), first);
    return 0;
}
