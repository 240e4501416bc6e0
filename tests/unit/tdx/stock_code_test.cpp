#include "tdx/stock_code.h"

#include <gtest/gtest.h>

namespace borvant::tdx {
namespace {

struct CodeCase {
    const char* input;
    const char* normalized;      // "" when the input is not a stock code
    std::uint32_t stockNumber;   // read when normalized is not empty
};

TEST(StockCode, NormalizeAndEncodeTable) {
    const CodeCase cases[] = {
        {"600519", "sh600519", 7600519},
        {"  SZ000001  ", "sz000001", 6000001},
        {"\tsh688981\n", "sh688981", 7688981},
        {"300750", "sz300750", 6300750},
        {"000001", "sz000001", 6000001},
        {"830799", "bj830799", 4830799},
        {"430047", "bj430047", 4430047},
        {"sh600519", "sh600519", 7600519},
        {"BJ830799", "bj830799", 4830799},
        {"sz600519", "sz600519", 6600519},  // a given prefix is not checked against the digits
        {"\u3000600519\u3000", "sh600519", 7600519},  // ideographic spaces round it
        {"sh60051", "", 0},
        {"600519.SH", "", 0},
        {"hk00700", "", 0},
        {"hk000700", "", 0},
        {"６００５１９", "", 0},           // full-width digits
        {"sh６００５１９", "", 0},
        {"", "", 0},
        {"   ", "", 0},
        {"60051", "", 0},
        {"6005190", "", 0},
        {"sh 600519", "", 0},
        {"60o519", "", 0},
        {"shsh6005", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeStockCode(c.input), c.normalized) << "[" << c.input << "]";
        auto number = encodeTdxStockMessage(c.input);
        if (*c.normalized) {
            ASSERT_TRUE(number.ok()) << c.input;
            EXPECT_EQ(number.value(), c.stockNumber) << c.input;
        } else {
            ASSERT_FALSE(number.ok()) << c.input;
            EXPECT_EQ(number.error(), std::string("股票代码格式不正确: ") + c.input);
        }
    }
}

// The market of a bare six-digit code by its leading digits: each range with one case at each
// end of it, and the digits around it that are not in it.
TEST(StockCode, MarketOfABareCodeTable) {
    struct MarketCase {
        const char* code;
        const char* market;
        const char* what;
    };
    const MarketCase cases[] = {
        // Shares, as the simple rule has them.
        {"000001", "sz", "Shenzhen main board"}, {"002594", "sz", "Shenzhen"}, {"300750", "sz", "ChiNext"},
        {"301000", "sz", "ChiNext"}, {"399001", "sz", "a Shenzhen index"},
        {"600519", "sh", "Shanghai main board"}, {"688981", "sh", "STAR market"},
        // Shanghai funds, ETFs and REITs: every code that begins with 5.
        {"500000", "sh", "Shanghai fund"}, {"510300", "sh", "沪深300ETF"}, {"530000", "sh", "Shanghai ETF"},
        {"588000", "sh", "科创50ETF"}, {"599999", "sh", "Shanghai fund"},
        // Shanghai B shares.
        {"900901", "sh", "Shanghai B share"}, {"900000", "sh", "Shanghai B share"}, {"900999", "sh", "Shanghai B share"},
        {"901000", "bj", "not a B share"},
        // Shanghai convertible bonds.
        {"110000", "sh", "Shanghai convertible"}, {"110999", "sh", "Shanghai convertible"},
        {"111000", "sh", "Shanghai convertible"}, {"111999", "sh", "Shanghai convertible"},
        {"113050", "sh", "Shanghai convertible"}, {"113999", "sh", "Shanghai convertible"},
        {"118000", "sh", "STAR convertible"}, {"118999", "sh", "STAR convertible"},
        {"112000", "bj", "not a convertible range"}, {"114000", "bj", "not a convertible range"},
        {"117999", "bj", "not a convertible range"}, {"119000", "bj", "not a convertible range"},
        // Shenzhen ETFs, LOFs and closed funds.
        {"150000", "sz", "Shenzhen fund"}, {"159915", "sz", "创业板ETF"}, {"159999", "sz", "Shenzhen ETF"},
        {"160000", "sz", "Shenzhen LOF"}, {"169999", "sz", "Shenzhen LOF"},
        {"180000", "sz", "Shenzhen closed fund"}, {"184801", "sz", "Shenzhen closed fund"}, {"189999", "sz", "Shenzhen fund"},
        {"149999", "bj", "below the fund ranges"}, {"170000", "bj", "between the fund ranges"},
        {"190000", "bj", "above the fund ranges"},
        // Shenzhen convertible bonds (127 also holds Shanghai enterprise bonds, which pages do not show).
        {"123000", "sz", "ChiNext convertible"}, {"123999", "sz", "ChiNext convertible"},
        {"128000", "sz", "Shenzhen convertible"}, {"128999", "sz", "Shenzhen convertible"},
        {"127045", "sz", "牧原转债"}, {"122000", "bj", "not a convertible range"},
        {"124000", "bj", "not a convertible range"}, {"129000", "bj", "not a convertible range"},
        // Shenzhen B shares.
        {"200000", "sz", "Shenzhen B share"}, {"200999", "sz", "Shenzhen B share"}, {"201000", "bj", "not a B share"},
        // Beijing, and every code no exchange gives to one market.
        {"430047", "bj", "Beijing"}, {"830799", "bj", "Beijing"}, {"870000", "bj", "Beijing"},
        {"920000", "bj", "Beijing"}, {"920999", "bj", "Beijing"}, {"100000", "bj", "no exchange alone"},
        {"700000", "bj", "no exchange alone"}, {"999999", "bj", "no exchange alone"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeStockCode(c.code), std::string(c.market) + c.code) << c.code << " (" << c.what << ")";
        const std::uint32_t digit = std::string(c.market) == "sh" ? 7 : std::string(c.market) == "sz" ? 6 : 4;
        auto number = encodeTdxStockMessage(c.code);
        ASSERT_TRUE(number.ok()) << c.code;
        EXPECT_EQ(number.value(), digit * 1000000u + std::uint32_t(std::stoul(c.code))) << c.code;
    }
}

// The worked forms of the stock number, with b to f as 1 to 5.
TEST(StockCode, WorkedFormsTable) {
    const CodeCase cases[] = {
        {"612345", "sh612345", 7612345},
        {"  SZ012345  ", "sz012345", 6012345},
        {"312345", "sz312345", 6312345},
        {"812345", "bj812345", 4812345},
        {"sh612345", "sh612345", 7612345},
        {"sz612345", "sz612345", 6612345},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeStockCode(c.input), c.normalized) << c.input;
        auto number = encodeTdxStockMessage(c.input);
        ASSERT_TRUE(number.ok()) << c.input;
        EXPECT_EQ(number.value(), c.stockNumber) << c.input;
    }
}

// A rejected input as its box shows it: readable whatever it holds, and never longer than
// 32 characters and "…".
TEST(StockCode, RejectedInputIsShownPrintableAndCut) {
    struct ShownCase {
        std::string input;
        std::string shown;
    };
    const ShownCase cases[] = {
        {std::string("600519\0", 7), "600519\\x00"},
        {std::string("\0", 1), "\\x00"},
        {"60\x01\x1B[2J\x7F", "60\\x01\\x1B[2J\\x7F"},
        {"\xFF\xFE" "600519", "\\xFF\\xFE600519"},
        {"60\xE4\xB8", "60\\xE4\\xB8"},            // a character cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                 // an overlong form
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},        // a surrogate
        {"600\u202E915", "600\\u202E915"},          // a direction override
        {"a\u2028b\u0085c", "a\\u2028b\\x85c"},
        {"贵州茅台", "贵州茅台"},
        {"６００５１９", "６００５１９"},
        {std::string(32, '7'), std::string(32, '7')},
        {std::string(33, '7'), std::string(32, '7') + "…"},
        {std::string(60000, '9'), std::string(32, '9') + "…"},
        {std::string(40, '\0'), [] {
             std::string s;
             for (int i = 0; i < 32; ++i) s += "\\x00";
             return s + "…";
         }()},
        {[] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += "股";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 32; ++i) s += "股";
             return s + "…";
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printableInput(c.input), c.shown);
        auto number = encodeTdxStockMessage(c.input);
        ASSERT_FALSE(number.ok());
        EXPECT_EQ(number.error(), "股票代码格式不正确: " + c.shown);
    }
}

TEST(StockCode, SixDigitsAreAsciiOnly) {
    EXPECT_TRUE(isSixDigits("012345"));
    EXPECT_FALSE(isSixDigits("01234"));
    EXPECT_FALSE(isSixDigits("01234５"));
    EXPECT_FALSE(isSixDigits("01234a"));
}

}  // namespace
}  // namespace borvant::tdx
