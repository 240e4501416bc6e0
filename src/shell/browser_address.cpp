#include "shell/browser_address.h"

#include <string>

namespace borvant::shell {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

}  // namespace

Result<void> checkBrowserAddress(std::string_view address) {
    if (startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://")) return {};
    return fail("只能在浏览器中打开 http 或 https 地址: " + std::string(address));
}

}  // namespace borvant::shell
