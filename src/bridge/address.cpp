#include "base/text.h"
#include "bridge/address.h"

#include <algorithm>
#include <cctype>

namespace borvant::bridge {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Every "%" starts a two-digit hexadecimal escape.
bool escapesWellFormed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
        i += 2;
    }
    return true;
}

// Letters, digits, "-", ".", "_" and "~": what the names of the sites the relay fetches are
// made of. Anything else (escapes, user-info, backslashes, sub-delimiters, non-ASCII) would
// let another parser see another host.
bool isHostNameChar(char c) {
    return isAsciiLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isIpv6LiteralChar(char c) { return hexValue(c) >= 0 || c == ':' || c == '.'; }

Result<void> parseAuthority(std::string_view authority, Address& address) {
    if (authority.find('@') != std::string_view::npos) return fail("user-info in the address");
    std::string_view hostPart = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.rfind(']');
        if (close == std::string_view::npos) return fail("missing ']' in host");
        std::string_view literal = authority.substr(1, close - 1);
        if (literal.empty() || !std::all_of(literal.begin(), literal.end(), isIpv6LiteralChar))
            return fail("invalid IPv6 literal");
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return fail("invalid port");
            port = rest.substr(1);
        }
        address.host = std::string(literal);
    } else {
        std::size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            hostPart = authority.substr(0, colon);
        }
        if (!std::all_of(hostPart.begin(), hostPart.end(), isHostNameChar))
            return fail("invalid character in host name");
        address.host = std::string(hostPart);
    }
    if (!std::all_of(port.begin(), port.end(), isDigit)) return fail("invalid port");
    address.port = std::string(port);
    return {};
}

bool isUnreservedOrKept(unsigned char c) {
    // Kept as written on the request line: letters, digits and the characters that carry
    // meaning in a path or query. "%" is kept too: escapes were checked or belong to the query.
    if (isAsciiLetter(char(c)) || isDigit(char(c))) return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':':
    case '@': case '/': case '?': case '%': case '[': case ']': case '#':
        return true;
    default:
        return false;
    }
}

void appendEscaped(std::string& out, std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (isUnreservedOrKept(c)) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
}

// RFC 3986 5.2.4: "." and ".." segments of a merged path.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    bool leadingSlash = !path.empty() && path.front() == '/';
    bool trailingSlash = false;
    std::size_t start = leadingSlash ? 1 : 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        bool last = end == path.size();
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
            trailingSlash = last;
        } else {
            kept.push_back(segment);
            trailingSlash = false;
        }
        start = end + 1;
    }
    std::string out = leadingSlash ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    if (trailingSlash && (out.empty() || out.back() != '/')) out += '/';
    return out;
}

}  // namespace

namespace {

std::optional<std::string> decodeEscapes(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> decodeQueryComponent(std::string_view text) { return decodeEscapes(text, true); }

std::optional<std::string> decodePath(std::string_view text) { return decodeEscapes(text, false); }

FormFields parseFormFields(std::string_view text) {
    FormFields fields;
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        std::size_t eq = pair.find('=');
        auto name = decodeQueryComponent(pair.substr(0, eq));
        auto value = decodeQueryComponent(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (!name || !value) continue;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

std::string firstValue(const FormFields& fields, std::string_view name) {
    for (const auto& [n, v] : fields)
        if (n == name) return v;
    return {};
}

Result<Address> parseAddress(std::string_view text) {
    for (unsigned char c : text)
        if (isControl(c)) return fail("control character in the address");

    // The fragment is never sent; its escapes must still be well formed.
    std::string_view rest = text;
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        if (!escapesWellFormed(rest.substr(hash + 1))) return fail("invalid escape in the address");
        rest = rest.substr(0, hash);
    }

    Address address;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (isAsciiLetter(c)) continue;
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return fail("missing protocol scheme");
            address.scheme = asciiLowered(rest.substr(0, i));
            rest = rest.substr(i + 1);
        }
        break;
    }

    if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
        address.hasQuery = true;
        address.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }

    if (rest.empty() || rest.front() != '/') {
        if (!address.scheme.empty()) {
            address.opaque = std::string(rest);
            return address;
        }
        std::string_view firstSegment = rest.substr(0, rest.find('/'));
        if (firstSegment.find(':') != std::string_view::npos)
            return fail("first path segment in the address holds a colon");
    }

    if (rest.substr(0, 2) == "//" && (!address.scheme.empty() || rest.substr(0, 3) != "///")) {
        std::string_view authority = rest.substr(2);
        std::size_t slash = authority.find('/');
        rest = slash == std::string_view::npos ? std::string_view{} : authority.substr(slash);
        authority = authority.substr(0, slash);
        address.hasAuthority = true;
        if (auto parsed = parseAuthority(authority, address); !parsed) return parsed.failure();
    }

    if (!escapesWellFormed(rest)) return fail("invalid escape in the path");
    address.path = std::string(rest);
    return address;
}

Result<Address> resolveReference(const Address& base, std::string_view reference) {
    auto parsed = parseAddress(reference);
    if (!parsed) return parsed;
    Address ref = std::move(parsed.value());
    if (!ref.scheme.empty()) return ref;

    Address out;
    out.scheme = base.scheme;
    if (ref.hasAuthority) {
        ref.scheme = base.scheme;
        ref.path = removeDotSegments(ref.path);
        return ref;
    }
    out.hasAuthority = base.hasAuthority;
    out.host = base.host;
    out.port = base.port;
    out.opaque = base.opaque;
    if (ref.path.empty()) {
        out.path = base.path;
        out.hasQuery = ref.hasQuery || base.hasQuery;
        out.query = ref.hasQuery ? ref.query : base.query;
        return out;
    }
    if (ref.path.front() == '/') {
        out.path = removeDotSegments(ref.path);
    } else {
        std::string merged;
        if (base.hasAuthority && base.path.empty()) merged = "/" + ref.path;
        else merged = base.path.substr(0, base.path.rfind('/') + 1) + ref.path;
        out.path = removeDotSegments(merged);
    }
    out.hasQuery = ref.hasQuery;
    out.query = ref.query;
    return out;
}

std::string requestTarget(const Address& address) {
    std::string target;
    // push_back, not assigning "/": GCC 12 reports a false overlap in the inlined assignment.
    if (address.path.empty()) target.push_back('/');
    else appendEscaped(target, address.path);
    if (address.hasQuery) {
        target.push_back('?');
        appendEscaped(target, address.query);
    }
    return target;
}

std::string wireText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

}  // namespace borvant::bridge
