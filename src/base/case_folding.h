#pragma once
// Names compared under Unicode's simple case folding (one code point to one code point),
// as the system compares executable and file names: "TDXW.EXE" equals "tdxw.exe", and
// letters outside ASCII fold as well ("Ä" equals "ä", the Kelvin sign equals "k").
#include <cstddef>
#include <string_view>

namespace borvant {

char32_t simpleFold(char32_t c);

// UTF-8 texts equal after folding every code point. Bytes that are not valid UTF-8 are
// compared as they are.
bool equalFold(std::string_view a, std::string_view b);

namespace detail {
struct CaseFoldPair {
    char32_t from;
    char32_t to;
};
extern const CaseFoldPair caseFoldPairs[];  // sorted by `from`; generated at build time
extern const std::size_t caseFoldPairCount;
}  // namespace detail

}  // namespace borvant
