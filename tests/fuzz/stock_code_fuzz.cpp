// A stock code as any web page may write it: the normalised form is empty or the one
// market-prefixed shape, normalising it again keeps it, and its number follows from it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tdx/stock_code.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace borvant::tdx;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string trimmed = trimWhiteSpace(input);
    check(trimWhiteSpace(trimmed) == trimmed);

    const std::string code = normalizeStockCode(input);
    auto number = encodeTdxStockMessage(std::string(input));
    check(number.ok() == !code.empty());
    if (code.empty()) return 0;

    check(code.size() == 8);
    const std::string prefix = code.substr(0, 2);
    check(prefix == "sh" || prefix == "sz" || prefix == "bj");
    check(isSixDigits(code.substr(2)));
    check(normalizeStockCode(code) == code);
    const std::uint32_t market = prefix == "sh" ? 7 : prefix == "sz" ? 6 : 4;
    check(number.value() == market * 1000000u + std::uint32_t(std::stoul(code.substr(2))));
    return 0;
}
