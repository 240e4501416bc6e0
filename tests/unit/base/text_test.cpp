#include "base/text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace borvant {
namespace {

struct TrimCase {
    const char* in;
    const char* whiteSpace;  // trimWhiteSpace: stock codes, user.ini lines
    const char* pathSpace;   // trimPathSpace: backup and restore folders and items
};

// The two rules agree on every white space character and differ only in U+FEFF.
TEST(Text, TheTwoTrimRulesDifferOnlyInTheByteOrderMark) {
    const TrimCase cases[] = {
        {" \t600519\r\n", "600519", "600519"},
        {"\u3000600519\u3000", "600519", "600519"},               // full-width space
        {"\u00A0\u2007\u202F a \u205F\u2028\u2029\u0085", "a", "a"},  // no-break spaces, separators, NEL
        {"\uFEFF600519", "\uFEFF600519", "600519"},                 // a byte-order mark in front
        {"C:\\Tdx\uFEFF", "C:\\Tdx\uFEFF", "C:\\Tdx"},
        {"\u200B600519", "\u200B600519", "\u200B600519"},           // a zero-width space is no white space
        {"a b", "a b", "a b"},                                      // inside stays
        {"\xE3\x80 x", "\xE3\x80 x", "\xE3\x80 x"},                 // a cut character is not a space
        {"\t\u3000 ", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhiteSpace(c.in), c.whiteSpace) << c.in;
        EXPECT_EQ(trimPathSpace(c.in), c.pathSpace) << c.in;
    }
}

TEST(Text, AsciiCaseChangesOnlyAsciiLetters) {
    EXPECT_EQ(asciiLowered("TDXW.EXE Ä ı [Z]"), "tdxw.exe Ä ı [z]");
    EXPECT_TRUE(equalsIgnoringAsciiCase("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("Ä", "ä"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("I", "ı"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`"));  // one apart from A and a, not letters
    EXPECT_FALSE(equalsIgnoringAsciiCase("abc", "abcd"));
    EXPECT_EQ(asciiUpper('q'), 'Q');
    EXPECT_EQ(asciiUpper('{'), '{');
}

TEST(Text, AnIpv6HostStandsInBrackets) {
    EXPECT_EQ(bracketedHost("::1"), "[::1]");
    EXPECT_EQ(bracketedHost("fe80::1%eth0"), "[fe80::1%eth0]");
    EXPECT_EQ(bracketedHost("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(bracketedHost("example.com"), "example.com");
}

TEST(Text, AFileErrorNamesTheOperationThePathAndTheSystemsText) {
    const std::string text = systemErrorText(ENOENT);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(systemError("open", "/no/such", ENOENT).text, "open /no/such: " + text);
}

}  // namespace
}  // namespace borvant
