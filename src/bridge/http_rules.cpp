#include "bridge/http_rules.h"

#include <algorithm>
#include <string_view>

namespace borvant::bridge {

bool isBodyless(int status, bool toHeadRequest) {
    return toHeadRequest || status < 200 || status == 204 || status == 304;
}

ContentLength contentLength(const Fields& fields) {
    ContentLength length;
    std::optional<std::string_view> value;
    bool oneNumber = true;
    for (const Field& f : fields) {
        if (!sameFieldName(f.name, "Content-Length")) continue;
        ++length.lines;
        bool digits = !f.value.empty() && f.value.size() <= 18 &&
                      std::all_of(f.value.begin(), f.value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || (value && *value != f.value)) oneNumber = false;
        value = f.value;
    }
    if (!value || !oneNumber) return length;
    std::uint64_t n = 0;
    for (char c : *value) n = n * 10 + std::uint64_t(c - '0');
    length.size = n;
    return length;
}

}  // namespace borvant::bridge
