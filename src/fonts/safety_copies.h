#pragma once
// Timestamped safety copies of Tdx files, made in the folder's "_备份" before a change:
// user.ini becomes _备份\user.20261214_0905.ini.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace borvant::fonts {

struct SafetyCopyServices {
    std::function<Result<void>(const std::string& folder)> makeFolders;
    std::function<bool(const std::string& path)> canExamine;  // its status can be read
    // Copies src to a new file dst, written whole first; false when dst is already taken.
    std::function<Result<bool>(const std::string& src, const std::string& dst)> copyToNewFile;
    std::function<std::tm()> localTime;
};

SafetyCopyServices systemSafetyCopyServices();

// "20261214_0905": year, month, day, an underscore, hour and minute.
std::string safetyCopyStamp(const std::tm& time);

// The name of a copy: the stem, a dot, the stamp, then the extension (from the last dot
// after the last separator; none when there is no such dot). A later copy of the same minute
// (number 2, 3, ...) gets "-<number>" after the stamp: user.20261216_0730-2.ini.
std::string safetyCopyName(const std::string& name, const std::string& stamp, int number = 1);

// Copies each of folder\name that exists into folder\_备份 under its safety-copy name. An
// existing copy is never replaced: a copy of the same minute takes the next free number.
// Missing files are skipped. Errors: a "_备份" folder that cannot be created, or a file that
// exists but cannot be copied (its original would otherwise be kept nowhere).
Result<void> backupFiles(const std::string& folder, const std::vector<std::string>& names,
                         const SafetyCopyServices& files);

}  // namespace borvant::fonts
