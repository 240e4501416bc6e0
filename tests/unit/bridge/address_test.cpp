// Query decoding, form fields and the one parse of an address that both the host rule and
// the outgoing client rely on.
#include <gtest/gtest.h>

#include "bridge/address.h"

namespace borvant::bridge {
namespace {

TEST(DecodeQueryComponent, DecodesPlusAndEscapesAndRefusesBrokenEscapes) {
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"a+b", "a b"},
        {"a%2Bb", "a+b"},
        {"http%3A%2F%2Fx.cn%2F%3Fa%3D1", "http://x.cn/?a=1"},
        {"%E4%B8%AD", "\xE4\xB8\xAD"},
        {"%zz", std::nullopt},
        {"abc%4", std::nullopt},
        {"%", std::nullopt},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeQueryComponent(c.text), c.decoded) << c.text;
}

TEST(ParseFormFields, KeepsOrderAndSkipsPairsThatDoNotDecode) {
    FormFields fields = parseFormFields("site=a&site=b&par=%zz&x;y=1&&par=p+q&flag");
    FormFields expected = {{"site", "a"}, {"site", "b"}, {"par", "p q"}, {"flag", ""}};
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(firstValue(fields, "site"), "a");
    EXPECT_EQ(firstValue(fields, "par"), "p q");
    EXPECT_EQ(firstValue(fields, "missing"), "");
}

TEST(ParseAddress, FindsTheHostThatIsConnectedTo) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        const char* port;
        const char* target;
    } cases[] = {
        {"http://quote.eastmoney.com/api/x?a=1", "http", "quote.eastmoney.com", "", "/api/x?a=1"},
        {"HTTPS://Quote.Eastmoney.com:8443", "https", "Quote.Eastmoney.com", "8443", "/"},
        {"http://[::1]:8080/p", "http", "::1", "8080", "/p"},
        {"http://x.cn?q=1#frag", "http", "x.cn", "", "/?q=1"},
        {"http://x.cn:/", "http", "x.cn", "", "/"},
        // without a scheme and "//" there is no host at all
        {"quote.eastmoney.com/api", "", "", "", "quote.eastmoney.com/api"},
        {"//x.cn/p", "", "x.cn", "", "/p"},
        {"http:x.cn/p", "http", "", "", "/"},
        {"", "", "", "", "/"},
        // spaces, quotes and non-ASCII bytes are escaped on the request line
        {"http://x.cn/a b/\xE4\xB8\xAD?k=a b\"", "http", "x.cn", "", "/a%20b/%E4%B8%AD?k=a%20b%22"},
        {"http://x.cn/a\\b", "http", "x.cn", "", "/a%5Cb"},
    };
    for (const Case& c : cases) {
        auto parsed = parseAddress(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed.value().scheme, c.scheme) << c.text;
        EXPECT_EQ(parsed.value().host, c.host) << c.text;
        EXPECT_EQ(parsed.value().port, c.port) << c.text;
        if (parsed.value().opaque.empty()) {
            EXPECT_EQ(requestTarget(parsed.value()), c.target) << c.text;
        }
    }
}

TEST(ParseAddress, RefusesWhatAnotherParserCouldReadAsAnotherHost) {
    const char* cases[] = {
        "http://user@quote.eastmoney.com/",        // user-info
        "http://quote.eastmoney.com@evil.test/",   // user-info hiding the real host
        "http://quote.eastmoney.com\\@evil.test/", // backslash
        "http://evil.test\\.quote.eastmoney.com/",
        "http://quote%2eeastmoney.com/",           // escape in the host
        "http://quote.eastmoney.com:80x/",         // port not a number
        "http://[::1/",                            // unclosed literal
        "http://[::1]x/",
        "http://ex ample.com/",                    // space in the host
        "http://\xE4\xB8\xAD.cn/",                 // non-ASCII host
        "http://x.cn/%zz",                         // broken escape in the path
        "http://x.cn/#%zz",                        // ... or in the fragment
        "http://x.cn/\n",                          // control character
        ":x",                                      // scheme missing before ":"
        "1a:b/c",                                  // ... or a colon in the first segment
        "x.cn:80/p",
    };
    for (const char* text : cases) {
        auto parsed = parseAddress(text);
        if (std::string_view(text) == "x.cn:80/p") {
            // "x.cn" reads as a scheme here: no host, so it is refused later by the host rule.
            ASSERT_TRUE(parsed.ok());
            EXPECT_EQ(parsed.value().host, "");
            continue;
        }
        EXPECT_FALSE(parsed.ok()) << text;
    }
}

TEST(ResolveReference, ResolvesLocationsAgainstTheAnsweringAddress) {
    auto base = parseAddress("http://a.cn:81/x/y/z?q=1");
    ASSERT_TRUE(base.ok());
    struct Case {
        const char* reference;
        const char* scheme;
        const char* host;
        const char* port;
        const char* target;
    } cases[] = {
        {"/p", "http", "a.cn", "81", "/p"},
        {"p?r=2", "http", "a.cn", "81", "/x/y/p?r=2"},
        {"../p", "http", "a.cn", "81", "/x/p"},
        {"./../../../p/", "http", "a.cn", "81", "/p/"},
        {"?r=3", "http", "a.cn", "81", "/x/y/z?r=3"},
        {"", "http", "a.cn", "81", "/x/y/z?q=1"},
        {"//b.cn/p", "http", "b.cn", "", "/p"},
        {"https://c.cn:9/", "https", "c.cn", "9", "/"},
        {"/\\evil.test/p", "http", "a.cn", "81", "/%5Cevil.test/p"},
    };
    for (const Case& c : cases) {
        auto resolved = resolveReference(base.value(), c.reference);
        ASSERT_TRUE(resolved.ok()) << c.reference;
        EXPECT_EQ(resolved.value().scheme, c.scheme) << c.reference;
        EXPECT_EQ(resolved.value().host, c.host) << c.reference;
        EXPECT_EQ(resolved.value().port, c.port) << c.reference;
        EXPECT_EQ(requestTarget(resolved.value()), c.target) << c.reference;
    }
    EXPECT_FALSE(resolveReference(base.value(), "http://u@b.cn/").ok());
}

}  // namespace
}  // namespace borvant::bridge
