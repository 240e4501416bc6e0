#include "bridge/relayed_fields.h"

#include <algorithm>
#include <string>

#include "bridge/http_rules.h"

namespace borvant::bridge {

namespace {

// Headers of the fetched answer that would keep a page from showing it in a frame.
const char* const framingFields[] = {"X-Frame-Options", "Content-Security-Policy", "Frame-Options",
                                     "X-Content-Security-Policy"};
// Headers that describe one connection, not the answer: never relayed.
const char* const hopByHopFields[] = {"Connection", "Keep-Alive", "Proxy-Connection", "Transfer-Encoding",
                                      "TE", "Trailer", "Upgrade", "Proxy-Authenticate", "Proxy-Authorization"};

bool hasField(const platform::HttpFields& fields, std::string_view name) {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return sameFieldName(f.name, name); });
}

// Names listed in a Connection header are hop-by-hop as well.
bool listedInConnection(const platform::HttpFields& fields, std::string_view name) {
    for (const auto& f : fields) {
        if (!sameFieldName(f.name, "Connection")) continue;
        std::string_view list = f.value;
        while (!list.empty()) {
            std::size_t comma = list.find(',');
            std::string_view token = list.substr(0, comma);
            while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
            while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
            if (sameFieldName(token, name)) return true;
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return false;
}

bool isRelayed(const platform::HttpResponseHead& head, std::string_view name) {
    if (!isFieldName(name)) return false;
    for (const char* f : framingFields)
        if (sameFieldName(name, f)) return false;
    for (const char* f : hopByHopFields)
        if (sameFieldName(name, f)) return false;
    if (listedInConnection(head.fields, name)) return false;
    // A decompressed body is no longer the coded one the origin measured.
    if (head.decoded && (sameFieldName(name, "Content-Encoding") || sameFieldName(name, "Content-Length")))
        return false;
    // A body sent in a transfer coding arrives decoded, whatever length the origin claimed
    // beside it: that length is not the body's.
    if (sameFieldName(name, "Content-Length") && hasField(head.fields, "Transfer-Encoding")) return false;
    return true;
}

// Line ends, NUL and the other controls (tab aside) have no place in a value: each becomes a
// space, so that no caller can read a line end into it.
std::string cleanValue(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F) c = ' ';
    }
    return out;
}

void removeField(Fields& fields, std::string_view name) {
    std::erase_if(fields, [&](const Field& f) { return sameFieldName(f.name, name); });
}

}  // namespace

bool isFieldName(std::string_view name) {
    static const std::string_view punctuation = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

Result<Fields> relayedFields(const Fields& base, const platform::HttpResponseHead& head) {
    if (head.status < 200 || head.status > 999) return fail("the answer's status " + std::to_string(head.status) + " is not a final one");
    Fields fields = base;
    for (const auto& f : head.fields)
        if (isRelayed(head, f.name)) removeField(fields, f.name);

    Fields lengths;  // the origin's Content-Length lines, relayed last as one
    std::size_t size = 0;
    for (const auto& f : head.fields) {
        if (!isRelayed(head, f.name)) continue;
        size += f.name.size() + f.value.size() + 4;  // ": " and the line end
        if (size > relayedHeadLimit) return fail("the answer's header lines exceed " + std::to_string(relayedHeadLimit / 1024) + " KiB");
        if (sameFieldName(f.name, "Content-Length")) lengths.push_back({f.name, f.value});
        else fields.push_back({f.name, cleanValue(f.value)});
    }
    // One size or none: lines that repeat one size count as one; conflicting or malformed
    // sizes are not passed on.
    if (contentLength(lengths).size) fields.push_back({"Content-Length", lengths.front().value});
    removeField(fields, "Access-Control-Allow-Origin");
    fields.push_back({"Access-Control-Allow-Origin", "*"});
    return fields;
}

}  // namespace borvant::bridge
