// What the Windows exchange makes of WinHTTP's text: the proxy's name, the raw head's lines,
// the body's declared length and an origin's wish to close. Built for both targets, so these
// run natively as well as under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_exchange_text.h"

namespace borvant::platform {
namespace {

TEST(WinHttpProxyName, IsTheHostAndPortOfTheProxyVariable) {
    struct Case {
        const char* variable;
        const char* name;
    };
    const Case cases[] = {
        {"http://proxy.example:3128/", "proxy.example:3128"},
        {"http://proxy.example:3128", "proxy.example:3128"},
        {"proxy.example:8080", "proxy.example:8080"},
        {"https://[2001:db8::1]:443/path", "[2001:db8::1]:443"},
    };
    for (const Case& c : cases) EXPECT_EQ(winHttpProxyName(c.variable), c.name) << c.variable;
}

std::string lines(const HttpFields& fields) {
    std::string out;
    for (const HttpField& f : fields) out += "[" + f.name + "|" + f.value + "]";
    return out;
}

TEST(ParseRawHeaders, GivesEachLineAfterTheStatusLineTrimmed) {
    struct Case {
        const char* what;
        std::string raw;
        std::string fields;
    };
    const Case cases[] = {
        {"two lines", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12\r\n\r\n",
         "[Content-Type|text/html][Content-Length|12]"},
        {"blanks around name and value", "HTTP/1.1 200 OK\r\n X-Quote :  1.5 \t\r\n\r\n", "[X-Quote|1.5]"},
        {"a colon inside the value", "HTTP/1.1 302 Found\r\nLocation: http://a.example:81/b\r\n\r\n",
         "[Location|http://a.example:81/b]"},
        {"an empty value", "HTTP/1.1 200 OK\r\nX-Empty:\r\n\r\n", "[X-Empty|]"},
        {"a line without a colon is passed over", "HTTP/1.1 200 OK\r\nno colon here\r\nX-A: 1\r\n\r\n", "[X-A|1]"},
        {"the last line without its line end", "HTTP/1.1 200 OK\r\nX-A: 1\r\nX-B: 2", "[X-A|1][X-B|2]"},
        {"repeated names stay apart", "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n",
         "[Set-Cookie|a=1][Set-Cookie|b=2]"},
        {"only the status line", "HTTP/1.1 204 No Content\r\n\r\n", ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lines(parseRawHeaders(c.raw)), c.fields) << c.what;
}

TEST(DeclaredLength, IsOneNumberWithoutATransferCoding) {
    struct Case {
        const char* what;
        HttpFields fields;
        std::optional<std::uint64_t> length;
    };
    const std::vector<Case> cases = {
        {"none", {{"Content-Type", "text/plain"}}, std::nullopt},
        {"one number", {{"Content-Length", "12"}}, 12},
        {"any letter case", {{"content-length", "0"}}, 0},
        {"blanks around it", {{"Content-Length", " 7 "}}, 7},
        {"eighteen digits", {{"Content-Length", "999999999999999999"}}, 999999999999999999ULL},
        {"nineteen digits", {{"Content-Length", "1000000000000000000"}}, std::nullopt},
        {"not a number", {{"Content-Length", "12a"}}, std::nullopt},
        {"a sign", {{"Content-Length", "-1"}}, std::nullopt},
        {"empty", {{"Content-Length", ""}}, std::nullopt},
        {"a list", {{"Content-Length", "5, 5"}}, std::nullopt},
        {"twice the same", {{"Content-Length", "5"}, {"Content-Length", "5"}}, 5},
        {"twice, different", {{"Content-Length", "5"}, {"Content-Length", "6"}}, std::nullopt},
        {"beside a transfer coding", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, std::nullopt},
        {"before a transfer coding", {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(declaredLength(c.fields), c.length) << c.what;
}

TEST(AsksToClose, FindsCloseInAnyConnectionLine) {
    struct Case {
        const char* what;
        HttpFields fields;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"no Connection line", {{"Content-Length", "2"}}, false},
        {"close", {{"Connection", "close"}}, true},
        {"any letter case and blanks", {{"connection", " Close "}}, true},
        {"in a list", {{"Connection", "keep-alive, close"}}, true},
        {"in the second line", {{"Connection", "keep-alive"}, {"Connection", "close"}}, true},
        {"keep-alive", {{"Connection", "keep-alive"}}, false},
        {"a longer word", {{"Connection", "closed"}}, false},
        {"in another field", {{"X-Connection", "close"}}, false},
        {"empty", {{"Connection", ""}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(asksToClose(c.fields), c.closes) << c.what;
}

}  // namespace
}  // namespace borvant::platform
