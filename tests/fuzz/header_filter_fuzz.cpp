// An origin's answer head of any bytes through the relay's header filter: what it keeps is
// well-formed, holds no line end, no framing or connection header, one usable length at most
// and "*" as the one allowed origin, within the size limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/relayed_fields.h"

namespace {

using namespace borvant;
using namespace borvant::bridge;

void check(bool condition) {
    if (!condition) std::abort();
}

bool has(const platform::HttpFields& fields, std::string_view name) {
    for (const auto& f : fields)
        if (sameFieldName(f.name, name)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    platform::HttpResponseHead head;
    head.status = (data[0] << 8 | data[1]) % 1100;
    head.decoded = data[2] & 1;
    std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        head.fields.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
    }
    const Fields base = {{"Access-Control-Allow-Origin", "https://borvant.example"},
                         {"Content-Type", "application/json; charset=utf-8"}};

    auto relayed = relayedFields(base, head);
    if (!relayed) return 0;
    std::size_t bytes = 0, lengths = 0, origins = 0;
    for (const auto& f : relayed.value()) {
        check(isFieldName(f.name));
        for (char c : f.value) check(c != '\r' && c != '\n' && c != '\0');
        for (const char* never : {"X-Frame-Options", "Content-Security-Policy", "Frame-Options",
                                  "X-Content-Security-Policy", "Transfer-Encoding", "Connection", "Keep-Alive"})
            check(!sameFieldName(f.name, never));
        if (sameFieldName(f.name, "Content-Length")) {
            ++lengths;
            check(!f.value.empty() && f.value.find_first_not_of("0123456789") == std::string::npos);
            check(!head.decoded && !has(head.fields, "Transfer-Encoding"));
        }
        if (sameFieldName(f.name, "Access-Control-Allow-Origin")) {
            ++origins;
            check(f.value == "*");
        }
        bytes += f.name.size() + f.value.size() + 4;
    }
    check(lengths <= 1);
    check(origins == 1);
    check(bytes <= relayedHeadLimit + 256);
    return 0;
}
