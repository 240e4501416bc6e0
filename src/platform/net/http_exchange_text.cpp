#include "platform/net/http_exchange_text.h"

namespace borvant::platform {

std::string winHttpProxyName(std::string_view proxy) {
    if (std::size_t scheme = proxy.find("://"); scheme != std::string_view::npos) proxy = proxy.substr(scheme + 3);
    return std::string(proxy.substr(0, proxy.find('/')));
}

HttpFields parseRawHeaders(std::string_view raw) {
    HttpFields fields;
    std::size_t start = raw.find("\r\n");  // past the status line
    while (start != std::string_view::npos && start + 2 < raw.size()) {
        start += 2;
        std::size_t end = raw.find("\r\n", start);
        std::string_view line = raw.substr(start, (end == std::string_view::npos ? raw.size() : end) - start);
        start = end;
        std::size_t colon = line.find(':');
        if (line.empty() || colon == std::string_view::npos) continue;
        fields.push_back({trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))});
    }
    return fields;
}

std::optional<std::uint64_t> declaredLength(const HttpFields& fields) {
    std::optional<std::uint64_t> length;
    for (const HttpField& f : fields) {
        if (sameName(f.name, "Transfer-Encoding")) return std::nullopt;
        if (!sameName(f.name, "Content-Length")) continue;
        std::string v = trimmed(f.value);
        if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        if (length && *length != std::stoull(v)) return std::nullopt;
        length = std::stoull(v);
    }
    return length;
}

bool asksToClose(const HttpFields& fields) {
    for (const HttpField& f : fields) {
        if (!sameName(f.name, "Connection")) continue;
        std::string_view rest = f.value;
        while (!rest.empty()) {
            std::size_t comma = rest.find(',');
            if (sameName(trimmed(rest.substr(0, comma)), "close")) return true;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return false;
}

}  // namespace borvant::platform
