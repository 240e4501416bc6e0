#include "shell/browser_address.h"

#include <string>

#include "base/text.h"

namespace borvant::shell {

Result<void> checkBrowserAddress(std::string_view address) {
    auto startsWith = [&](std::string_view scheme) { return equalsIgnoringAsciiCase(address.substr(0, scheme.size()), scheme); };
    if (startsWith("http://") || startsWith("https://")) return {};
    return fail("只能在浏览器中打开 http 或 https 地址: " + std::string(address));
}

}  // namespace borvant::shell
