#pragma once
// Tdx's settings file user.ini (GBK, CRLF lines) rewritten with one font preset. Every
// other line of the file keeps its text.
#include <functional>
#include <string>

#include "base/result.h"

namespace borvant::fonts {

// The file access the rewrite needs; systemUserIniServices() gives the real ones.
struct UserIniServices {
    std::function<Result<std::string>(const std::string& path)> read;
    // Replaces the whole content in one step: a failure leaves the old content whole.
    std::function<Result<void>(const std::string& path, const std::string& bytes)> replace;
};

UserIniServices systemUserIniServices();

// Sets the preset's 31 keys in folder\user.ini. A line is a preset key's when, trimmed and
// upper-cased, it begins with that key upper-cased followed at once by "="; every such line
// is replaced by key=value, and the keys no line had are appended after the last line.
// Errors: "未知字体类型: <name>" before the file is read; the read or write error unchanged;
// "编码转换失败: <codec message>" with the file untouched.
Result<void> updateUserIni(const std::string& folder, const std::string& name,
                           const UserIniServices& files);

}  // namespace borvant::fonts
