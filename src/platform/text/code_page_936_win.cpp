#include "platform/text/code_page_936.h"

#include "base/utf16_win.h"

namespace borvant::platform {

Result<std::optional<std::string>> decodeCodePage936(std::string_view bytes) {
    if (bytes.empty()) return std::optional<std::string>(std::string());
    // MB_ERR_INVALID_CHARS: a byte or pair outside the table fails the call instead of
    // turning silently into a default character.
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
                                nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION) return std::optional<std::string>();
        return fail("code page 936 is not available");
    }
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), wide.data(), n);
    return std::optional<std::string>(narrow(wide));
}

Result<std::optional<std::string>> encodeCodePage936(std::string_view utf8) {
    if (utf8.empty()) return std::optional<std::string>(std::string());
    std::wstring wide = widen(utf8);
    // WC_NO_BEST_FIT_CHARS: a character without its own form counts as missing rather than
    // being replaced by a look-alike.
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr,
                                0, nullptr, &usedDefault);
    if (n == 0) return fail("code page 936 is not available");
    if (usedDefault) return std::optional<std::string>();
    std::string bytes(std::size_t(n), '\0');
    WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), bytes.data(), n,
                        nullptr, nullptr);
    return std::optional<std::string>(bytes);
}

}  // namespace borvant::platform
