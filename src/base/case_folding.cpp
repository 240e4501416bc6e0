#include "base/case_folding.h"

#include <algorithm>

namespace borvant {
namespace {

// Decodes one code point at `i` and advances past it. A byte that does not start a valid
// sequence comes back as a value above the Unicode range, so that it folds to itself and
// equals only the same byte.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const char32_t invalid = 0x110000 + lead;
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                       : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return invalid;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return invalid;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return invalid;
    }
    i += length;
    return c;
}

}  // namespace

char32_t simpleFold(char32_t c) {
    const auto* begin = detail::caseFoldPairs;
    const auto* end = begin + detail::caseFoldPairCount;
    const auto* found = std::lower_bound(
        begin, end, c, [](const detail::CaseFoldPair& pair, char32_t value) { return pair.from < value; });
    return found != end && found->from == c ? found->to : c;
}

bool equalFold(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (simpleFold(nextCodePoint(a, i)) != simpleFold(nextCodePoint(b, j))) return false;
    }
    return i == a.size() && j == b.size();
}

}  // namespace borvant
