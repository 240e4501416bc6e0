#pragma once
// Timestamped safety copies of Tdx files, made in the folder's "_备份" before a change:
// user.ini becomes _备份\user.20261214_0905.ini.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace borvant::fonts {

struct SafetyCopyFiles {
    std::function<Result<void>(const std::string& folder)> makeFolders;
    std::function<bool(const std::string& path)> canExamine;  // its status can be read
    std::function<Result<void>(const std::string& src, const std::string& dst)> copyFile;
    std::function<std::tm()> localTime;
};

const SafetyCopyFiles& systemSafetyCopyFiles();

// "20261214_0905": year, month, day, an underscore, hour and minute.
std::string safetyCopyStamp(const std::tm& time);

// The name of a copy: the stem, a dot, the stamp, then the extension (from the last dot
// after the last separator; none when there is no such dot).
std::string safetyCopyName(const std::string& name, const std::string& stamp);

// Copies each of folder\name that exists into folder\_备份 under its safety-copy name,
// replacing a copy of the same minute. Missing files and failed copies are skipped; only a
// "_备份" folder that cannot be created is an error.
Result<void> backupFiles(const std::string& folder, const std::vector<std::string>& names,
                         const SafetyCopyFiles& files = systemSafetyCopyFiles());

}  // namespace borvant::fonts
