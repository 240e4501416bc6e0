// One table of cases for the GBK codec, run natively (iconv) and under Wine (code page 936):
// both must give the same bytes.
#include "platform/text/gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace borvant::platform {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    std::string gbk;
    std::string utf8;
};

TEST(Gbk, DecodeTable) {
    const DecodeCase cases[] = {
        {"", ""},
        {"[Font]\r\nFONTNAME1=Arial\r\n", "[Font]\r\nFONTNAME1=Arial\r\n"},
        {"\xD6\xD0\xCE\xC4", "中文"},
        {"\xB5\xC8\xBE\xE0\xB8\xFC\xC9\xB4\xBA\xDA\xCC\xE5-\xBD\xF0\xC5\xA3\xB0\xE6 \xCF\xB8\xCC\xE5",
         "等距更纱黑体-金牛版 细体"},
        {"\xA1\xA1", "\u3000"},
        {"\x80", "€"},
        {"a\x80" "b", "a€b"},
        {"\xD6\xD0\x80", "中€"},
        {"\x81\x80", "\u4E90"},           // 0x80 after a lead byte is its trail, not a euro sign
        {"\xFF", fffd},
        {"\x81", fffd},                   // a lead byte cut off at the end
        {"\xD6\xD0\xD6", "中" + fffd},
        {"\x81 x", fffd + " x"},          // no trail: the lead alone, then the next byte anew
        {"\x81\x7F", fffd + "\x7F"},
        {"\xFE\xFF", fffd + fffd},
        {"\xD6\xD0\xFF\xCE\xC4", "中" + fffd + "文"},
    };
    for (const auto& c : cases) {
        auto utf8 = gbkToUtf8(c.gbk);
        ASSERT_TRUE(utf8.ok()) << utf8.error();
        EXPECT_EQ(utf8.value(), c.utf8) << testing::PrintToString(c.gbk);
    }
}

// The user-defined areas of code page 936: Windows maps them to private-use characters,
// glibc's table lacks them, and a pair the table lacks is one U+FFFD.
TEST(Gbk, UserDefinedAreaFollowsTheSystemTable) {
    auto utf8 = gbkToUtf8("\xA2\xE3" "x");
    ASSERT_TRUE(utf8.ok());
#ifdef _WIN32
    EXPECT_EQ(utf8.value(), "\uE76Cx");
#else
    EXPECT_EQ(utf8.value(), fffd + "x");
#endif
}

struct EncodeCase {
    std::string utf8;
    std::optional<std::string> gbk;  // nothing: refused with the codec's message
};

TEST(Gbk, EncodeTable) {
    const EncodeCase cases[] = {
        {"", ""},
        {"FONTNAME1=System\r\n", "FONTNAME1=System\r\n"},
        {"中文", "\xD6\xD0\xCE\xC4"},
        {"鸿蒙黑体", "\xBA\xE8\xC3\xC9\xBA\xDA\xCC\xE5"},
        {"€", "\x80"},
        {"价€5", "\xBC\xDB\x80" "5"},
        {"·\u3000", "\xA1\xA4\xA1\xA1"},
        {fffd, std::nullopt},
        {"FONTNAME1=" + fffd, std::nullopt},
        {"😀", std::nullopt},             // outside the code page
        {"é", "\xA8\xA6"},               // a pinyin letter
        {"\u00E4", std::nullopt},         // ä has none: no look-alike "a" either
        {"\xC3", std::nullopt},           // not UTF-8: cut short
        {"\xE4\xB8", std::nullopt},
        {"\xC0\x80", std::nullopt},       // overlong
        {"\xED\xA0\x80", std::nullopt},   // a surrogate
        {"a\xFFz", std::nullopt},
    };
    for (const auto& c : cases) {
        auto gbk = utf8ToGbk(c.utf8);
        if (c.gbk) {
            ASSERT_TRUE(gbk.ok()) << c.utf8 << ": " << gbk.error();
            EXPECT_EQ(gbk.value(), *c.gbk) << c.utf8;
        } else {
            ASSERT_FALSE(gbk.ok()) << c.utf8;
            EXPECT_EQ(gbk.error(), "encoding: rune not supported by encoding.");
        }
    }
}

// Every pair the system's table knows comes back as the same two bytes.
TEST(Gbk, EveryKnownPairRoundTrips) {
    int known = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string pair{char(lead), char(trail)};
            auto utf8 = gbkToUtf8(pair);
            ASSERT_TRUE(utf8.ok());
            if (utf8.value() == fffd) continue;
            ++known;
            auto back = utf8ToGbk(utf8.value());
            ASSERT_TRUE(back.ok()) << std::hex << lead << trail;
            ASSERT_EQ(back.value(), pair) << std::hex << lead << trail;
        }
    }
    EXPECT_GE(known, 21791);  // GBK's own characters; Windows adds the user-defined areas
}

}  // namespace
}  // namespace borvant::platform
