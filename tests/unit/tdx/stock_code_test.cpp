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
        {"512880", "bj512880", 4512880},   // every six digits not starting with 0, 3 or 6 is Beijing
        {"100000", "bj100000", 4100000},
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

TEST(StockCode, SixDigitsAreAsciiOnly) {
    EXPECT_TRUE(isSixDigits("012345"));
    EXPECT_FALSE(isSixDigits("01234"));
    EXPECT_FALSE(isSixDigits("01234５"));
    EXPECT_FALSE(isSixDigits("01234a"));
}

}  // namespace
}  // namespace borvant::tdx
