#pragma once
// The system's own code page 936 tables, used strictly: a text converts whole or not at all.
// gbk.h builds the GBK codec of user.ini on top of these.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace borvant::platform {

// GBK bytes to UTF-8; nothing when a byte or pair is not a character of the code page. An
// error only when the system has no code page 936 at all.
Result<std::optional<std::string>> decodeCodePage936(std::string_view bytes);

// Valid UTF-8 to GBK bytes; nothing when a character has no form in the code page.
Result<std::optional<std::string>> encodeCodePage936(std::string_view utf8);

}  // namespace borvant::platform
