#pragma once
// The backup: chosen Tdx user-data files and folders copied into a new dated folder whose
// layout mirrors the Tdx directory, so that a restore can later copy them into another Tdx.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "backup/progress.h"
#include "platform/result.h"

namespace borvant::backup {

inline constexpr const char* noBackupPathText = "请先选择备份保存路径";

struct BackupServices {
    std::string toolFolder;                        // the folder of the running executable
    std::function<Result<std::string>()> tdxPath;  // GetTdxPath for this tool
    std::function<std::tm()> localNow;
    std::function<void(const std::string&)> log;   // the diagnostic log
    CopyProgress::Report progress;                 // may be empty
};

// The home folder joined with "Documents"; empty when the home folder is unknown.
std::string GetDefaultBackupPath(const std::string& homeFolder);

// "<Tdx directory name>_MMDD-hhmm".
std::string backupFolderName(const std::string& tdxName, const std::tm& when);

// Copies every item (a path relative to the tool's folder, "../T0002/pad/") that exists into
// a new folder inside backupPath and returns that folder's path. Per-item problems go to the
// diagnostic log only; the backup still succeeds.
Result<std::string> PerformBackup(const std::string& backupPath,
                                  const std::vector<std::string>& items,
                                  const BackupServices& services);

}  // namespace borvant::backup
