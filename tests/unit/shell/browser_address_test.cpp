// Only web addresses reach the default browser.
#include "shell/browser_address.h"

#include <gtest/gtest.h>

namespace borvant::shell {
namespace {

TEST(BrowserAddress, OnlyHttpAndHttpsInAnyLetterCase) {
    struct Case { const char* address; bool allowed; };
    for (Case c : {Case{"https://www.example.com/a?b=1", true}, Case{"http://127.0.0.1:8796/status", true},
                   Case{"HTTPS://EXAMPLE.COM", true}, Case{"file:///etc/passwd", false},
                   Case{"javascript:alert(1)", false}, Case{"ssh://host", false}, Case{"mailto:a@b", false},
                   Case{"/usr/bin/xterm", false}, Case{"http:/missing-slash", false}, Case{" https://lead.space", false},
                   Case{"", false}}) {
        auto checked = checkBrowserAddress(c.address);
        EXPECT_EQ(bool(checked), c.allowed) << c.address;
        if (!c.allowed && !checked) {
            EXPECT_EQ(checked.error(), std::string("只能在浏览器中打开 http 或 https 地址: ") + c.address);
        }
    }
}

}  // namespace
}  // namespace borvant::shell
