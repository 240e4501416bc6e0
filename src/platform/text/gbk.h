#pragma once
// GBK (Windows code page 936) ⇄ UTF-8: the encoding of Tdx's user.ini.
#include <string>
#include <string_view>

#include "base/result.h"

namespace borvant::platform {

// The codec's text for a character without a GBK form.
inline constexpr const char* runeNotSupported = "encoding: rune not supported by encoding.";

// Bytes below 0x80 are ASCII, 0x80 is the euro sign U+20AC, and a lead byte 0x81–0xFE takes
// one trail byte 0x40–0x7E or 0x80–0xFE. A lead byte without such a trail, the byte 0xFF and
// a pair that the table lacks each decode to U+FFFD, so a whole text always decodes; the only
// error is a system without code page 936.
Result<std::string> gbkToUtf8(std::string_view bytes);

// U+20AC becomes 0x80. A character without a GBK form (U+FFFD among them) or bytes that are
// not UTF-8 fail with runeNotSupported, and nothing is converted.
Result<std::string> utf8ToGbk(std::string_view text);

}  // namespace borvant::platform
