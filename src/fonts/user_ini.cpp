#include "fonts/user_ini.h"

#include <set>
#include <vector>

#include "fonts/presets.h"
#include "platform/file_bytes.h"
#include "platform/gbk.h"
#include "platform/path_text.h"

namespace borvant::fonts {
namespace {

// The length of the white-space character at text[i] (Unicode white space, the full-width
// space U+3000 included), or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t i) {
    static const std::string_view wide[] = {
        "\xC2\x85", "\xC2\xA0",  // NEL, no-break space
        "\xE1\x9A\x80",          // U+1680
        "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
        "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A",                                  // U+2000..U+200A
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",  // U+2028, U+2029, U+202F
        "\xE2\x81\x9F",                                  // U+205F
        "\xE3\x80\x80",                                  // U+3000
    };
    char c = text[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto space : wide)
        if (text.substr(i, space.size()) == space) return space.size();
    return 0;
}

std::string_view trimmed(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t n = whiteSpaceAt(line, start);
        if (n == 0) break;
        start += n;
    }
    line.remove_prefix(start);
    // From the end: step back over whole characters, testing each.
    for (;;) {
        std::size_t begin = line.size();
        if (begin == 0) break;
        do --begin;
        while (begin > 0 && (static_cast<unsigned char>(line[begin]) & 0xC0) == 0x80);
        if (whiteSpaceAt(line, begin) != line.size() - begin) break;
        line.remove_suffix(line.size() - begin);
    }
    return line;
}

// Upper case for the comparison with the ASCII keys. Besides a-z, only two characters have
// an ASCII capital: dotless ı (I) and long ſ (S); every other byte is kept as it is.
std::string upperCased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') out += char(c - 'a' + 'A');
        else if (text.substr(i, 2) == "\xC4\xB1") out += 'I', ++i;
        else if (text.substr(i, 2) == "\xC5\xBF") out += 'S', ++i;
        else out += c;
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
        std::string upper = upperCased(trimmed(line));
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
