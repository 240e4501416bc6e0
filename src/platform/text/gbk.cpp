#include "platform/text/gbk.h"

#include "platform/text/code_page_936.h"

namespace borvant::platform {
namespace {

const std::string_view replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
const std::string_view euroSign = "\xE2\x82\xAC";              // U+20AC

bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

// Decodes a run of ASCII bytes and well-formed pairs. The whole run goes to the system in
// one call; only when the table lacks a pair in it is the run taken apart, pair by pair.
Result<void> decodeRun(std::string_view run, std::string& out) {
    auto whole = decodeCodePage936(run);
    if (!whole) return whole.failure();
    if (whole.value()) {
        out += *whole.value();
        return {};
    }
    for (std::size_t i = 0; i < run.size();) {
        if (static_cast<unsigned char>(run[i]) < 0x80) {
            out += run[i++];
            continue;
        }
        auto pair = decodeCodePage936(run.substr(i, 2));
        if (!pair) return pair.failure();
        out += pair.value() ? std::string_view(*pair.value()) : replacementCharacter;
        i += 2;
    }
    return {};
}

// The length of the UTF-8 sequence that starts at text[i], or 0 when none does.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    unsigned code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < n; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
    static const unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

Result<std::string> gbkToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t runStart = 0;
    auto flush = [&](std::size_t end) -> Result<void> {
        if (end > runStart) return decodeRun(bytes.substr(runStart, end - runStart), out);
        return {};
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
        } else if (isLeadByte(c) && i + 1 < bytes.size() &&
                   isTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            i += 2;
        } else {
            // 0x80, 0xFF or a lead byte without its trail: one byte, outside any run.
            if (auto done = flush(i); !done) return done.failure();
            out += c == 0x80 ? euroSign : replacementCharacter;
            runStart = ++i;
        }
    }
    if (auto done = flush(i); !done) return done.failure();
    return out;
}

Result<std::string> utf8ToGbk(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return fail(runeNotSupported);
        i += n;
    }
    auto bytes = encodeCodePage936(text);
    if (!bytes) return bytes.failure();
    if (!bytes.value()) return fail(runeNotSupported);
    return std::move(*bytes.value());
}

}  // namespace borvant::platform
