#include "fonts/user_ini.h"

#include <set>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "fonts/presets.h"
#include "platform/files/file_bytes.h"
#include "platform/text/gbk.h"

namespace borvant::fonts {
namespace {

// Upper case for the comparison with the ASCII keys. Besides a-z, only two characters have
// an ASCII capital: dotless ı (I) and long ſ (S); every other byte is kept as it is.
std::string upperCased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\xC4\xB1") out += 'I', ++i;
        else if (text.substr(i, 2) == "\xC5\xBF") out += 'S', ++i;
        else out += asciiUpper(text[i]);
    }
    return out;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // CRLF ends the line like LF; a lone CR stays inside its line.
        } else {
            line += text[i];
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

}  // namespace

UserIniServices systemUserIniServices() { return {platform::readFileBytes, platform::replaceFileBytes}; }

Result<void> updateUserIni(const std::string& folder, const std::string& name,
                           const UserIniServices& files) {
    std::string path = joinPath({folder, "user.ini"});
    auto preset = getFontConfig(name);
    if (!preset) return fail("未知字体类型: " + name);

    auto bytes = files.read(path);
    if (!bytes) return bytes.failure();
    auto decoded = platform::gbkToUtf8(bytes.value());
    std::vector<std::string> lines = splitLines(decoded ? decoded.value() : bytes.value());

    std::set<std::string> found;
    for (std::string& line : lines) {
        std::string upper = upperCased(trimWhiteSpace(line));
        for (const auto& [key, value] : *preset) {
            if (upper.starts_with(upperCased(key) + "=")) {
                line = key + "=" + value;
                found.insert(key);
                break;
            }
        }
    }
    for (const auto& [key, value] : *preset)
        if (!found.count(key)) lines.push_back(key + "=" + value);

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    auto encoded = platform::utf8ToGbk(text);
    if (!encoded) return wrap("编码转换失败: ", encoded.error());
    return files.replace(path, encoded.value());
}

}  // namespace borvant::fonts
