// A stock code as any web page may write it: the normalised form is empty or the one
// market-prefixed shape, normalising it again keeps it, and its number follows from it; the
// input as a box shows it is UTF-8 without controls, and short.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "tdx/stock_code.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace borvant::tdx;
    using borvant::trimWhiteSpace;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string trimmed = trimWhiteSpace(input);
    check(trimWhiteSpace(trimmed) == trimmed);

    const std::string shown = printableInput(input);
    // Each of the 32 input characters shown takes at most six bytes ("\uHHHH"), "…" three.
    check(shown.size() <= shownInputLength * 6 + 3);
    for (std::size_t i = 0; i < shown.size();) {
        const unsigned char lead = static_cast<unsigned char>(shown[i]);
        check(lead >= 0x20 && lead != 0x7F);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        check(lead < 0x80 || lead >= 0xC2);
        check(i + length <= shown.size());
        for (std::size_t k = 1; k < length; ++k) check((static_cast<unsigned char>(shown[i + k]) & 0xC0) == 0x80);
        i += length;
    }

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
