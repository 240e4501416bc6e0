// Which pages may use the relay, which hosts it may fetch, and the user agent it sends, with
// the values the program ships with.
#include <gtest/gtest.h>

#include "bridge/access_rules.h"
#include "bridge/settings.h"

namespace borvant::bridge {
namespace {

TEST(ShippedSettings, HoldEightOriginsFifteenDomainsAndAMobileAgentOf66Characters) {
    const Settings& s = shippedSettings();
    EXPECT_EQ(s.allowedOrigins.size(), 8u);
    EXPECT_EQ(s.allowedDomains.size(), 15u);
    ASSERT_EQ(s.userAgentRules.size(), 3u);
    EXPECT_EQ(s.userAgentRules[0].userAgent, s.userAgentRules[1].userAgent);
    EXPECT_EQ(s.userAgentRules[0].userAgent.size(), 66u);
    EXPECT_EQ(s.port, 8796);
}

TEST(IsAllowedOrigin, MatchesWholeOriginsAndRefererPaths) {
    const Settings& s = shippedSettings();
    struct Case {
        const char* origin;
        const char* referer;
        bool allowed;
    } cases[] = {
        {"https://borvant.example", "", true},
        {"http://www.borvant.example", "", true},
        {"", "", true},  // neither header: a program on this machine
        {"https://borvant.example.evil.test", "", false},  // begins with an entry, goes on
        {"https://borvant.examplex", "", false},
        {"https://borvant.example/", "", false},           // an Origin has no path
        {"https://borvant.example:8443", "", false},
        {"HTTPS://BORVANT.EXAMPLE", "", false},
        {"", "https://borvant.example/quote/600000?x=1", true},  // entry, "/" and a path
        {"", "https://borvant.example", true},
        {"", "https://borvant.examplex/page", false},
        {"", "https://borvant.example.evil.test/", false},
        {"https://evil.test", "", false},
        {"null", "", false},
        // an allowed Referer is enough, as an allowed Origin is
        {"https://evil.test", "https://m.borvant.example/x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAllowedOrigin(s, c.origin, c.referer), c.allowed) << c.origin << " | " << c.referer;
}

TEST(IsAllowedHost, AcceptsDomainsAndSubDomainsByteForByte) {
    const Settings& s = shippedSettings();
    struct Case {
        const char* host;
        bool allowed;
    } cases[] = {
        {"eastmoney.com", true},
        {"push2.eastmoney.com", true},
        {"a.b.c.eastmoney.com", true},
        {"evileastmoney.com", false},       // same ending without the dot
        {"eastmoney.com.evil.test", false},
        {"Quote.Eastmoney.com", false},     // upper case
        {"EASTMONEY.COM", false},
        {".eastmoney.com", true},           // empty label: still ends with "." and an entry
        {"", false},
        {"127.0.0.1", false},
        {"localhost", false},
        {"borvant-cdn.example", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isAllowedHost(s, c.host), c.allowed) << c.host;
}

TEST(GetUA, ChoosesByTheHostsEndingInOrder) {
    const Settings& s = shippedSettings();
    const std::string& mobile = s.userAgentRules[0].userAgent;
    struct Case {
        const char* host;
        const std::string* agent;
    } cases[] = {
        {"basic.10jqka.com.cn", &mobile},
        {"x10jqka.com.cn", &mobile},  // no dot boundary for the agent rules
        {"d.hexin.cn", &mobile},
        {"www.cls.cn", &s.userAgentRules[2].userAgent},
        {"push2.eastmoney.com", &s.defaultUserAgent},
        {"HEXIN.CN", &s.defaultUserAgent},
    };
    for (const Case& c : cases) EXPECT_EQ(getUA(s, c.host), *c.agent) << c.host;
    EXPECT_EQ(s.userAgentRules[2].userAgent, "开盘红/0 CFNetwork/3860.400.51 Darwin/25.3.0");
    EXPECT_NE(s.defaultUserAgent.find("TdxW Borvant"), std::string::npos);
}

TEST(IsBridgeHost, AcceptsOnlyTheBridgesOwnAddressAndPort) {
    struct Case {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8796", true},
        {"localhost:8796", true},
        {"LocalHost:8796", true},
        {"127.0.0.1:8797", false},
        {"127.0.0.1", false},
        {"evil.test:8796", false},      // a name re-bound to 127.0.0.1
        {"127.0.0.1.evil.test:8796", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isBridgeHost(c.host, 8796), c.allowed) << c.host;
}

}  // namespace
}  // namespace borvant::bridge
