// A user.ini of any bytes rewritten with a preset: the rewrite either writes GBK text that
// holds every key of the preset, or fails with the codec's error and writes nothing. The
// GBK codec on its own: every byte string decodes, and what decodes without a replacement
// character encodes back to the same text.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fonts/presets.h"
#include "fonts/user_ini.h"
#include "platform/text/gbk.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkCodec(std::string_view bytes) {
    auto text = borvant::platform::gbkToUtf8(bytes);
    check(text.ok());
    if (text.value().find("\xEF\xBF\xBD") != std::string::npos) return;
    auto back = borvant::platform::utf8ToGbk(text.value());
    check(back.ok());
    auto again = borvant::platform::gbkToUtf8(back.value());
    check(again.ok() && again.value() == text.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace borvant;
    if (size == 0) return 0;
    const char* presets[] = {fonts::classicPreset, fonts::yaheiPreset, fonts::harmonyPreset, fonts::sarasaPreset};
    const std::string preset = presets[data[0] % 4];
    const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    checkCodec(file);

    std::optional<std::string> written;
    fonts::UserIniServices files{
        [&](const std::string&) -> Result<std::string> { return file; },
        [&](const std::string&, const std::string& bytes) -> Result<void> {
            written = bytes;
            return {};
        },
    };
    auto updated = fonts::updateUserIni("/tdx/T0002", preset, files);
    if (!updated) {
        check(updated.error().rfind("编码转换失败: ", 0) == 0);
        check(!written);
        return 0;
    }
    check(written.has_value());
    auto text = platform::gbkToUtf8(*written);
    check(text.ok());
    const std::string lines = "\r\n" + text.value() + "\r\n";
    const auto table = fonts::getFontConfig(preset);
    for (const auto& [key, value] : *table)
        check(lines.find("\r\n" + key + "=" + value + "\r\n") != std::string::npos);
    return 0;
}
