#pragma once
// The backup: chosen Tdx user-data files and folders copied into a new dated folder whose
// layout mirrors the Tdx directory, so that a restore can later copy them into another Tdx.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "backup/copy.h"
#include "backup/progress.h"
#include "base/result.h"

namespace borvant::backup {

inline constexpr const char* noBackupPathText = "请先选择备份保存路径";

struct BackupServices {
    std::string toolFolder;                        // the folder of the running executable
    std::function<Result<std::string>()> tdxPath;  // GetTdxPath for this tool
    std::function<std::tm()> localNow;
    std::function<void(const std::string&)> log;   // the diagnostic log
    CopyProgress::Report progress;                 // may be empty
    std::string workNote;                          // the note of unfinished work; may be empty
    const std::atomic<bool>* stop = nullptr;       // set by 停止; may be empty
};

// The real services for a tool in toolFolder; the progress, the note and the stop flag belong
// to one backup and are set by its caller.
BackupServices systemBackupServices(const std::string& toolFolder);

// The user's documents folder as the system names it (platform/known_folders); empty when
// it cannot be named.
std::string GetDefaultBackupPath(const Result<std::string>& documentsFolder);

// "<Tdx directory name>_MMDD-hhmm".
std::string backupFolderName(const std::string& tdxName, const std::tm& when);

struct BackupResult {
    std::string folder;                 // the backup folder
    std::vector<CopyFailure> failures;  // what could not be backed up, in item order
    bool stopped = false;               // ended by 停止: the record says unfinished
};

// How many failures the report lists one per line; the total is always given.
inline constexpr std::size_t reportedFailureLines = 20;

// Copies every item (a path relative to the tool's folder, "../T0002/pad/") that exists into
// a new folder inside backupPath. A file or folder that fails does not stop the backup: the
// rest (of its folder too) is copied, and the failure is listed in the result. Items this Tdx
// lacks are only written to the diagnostic log. Folders of earlier backups are left out.
// Every file is written under a temporary name and renamed when complete; the folder's record
// says "unfinished" from the start and becomes the list of every file (size and hash) and
// failure as the last step. A stop ends the copy before the next file and leaves the record
// unfinished.
Result<BackupResult> PerformBackup(const std::string& backupPath,
                                   const std::vector<std::string>& items,
                                   const BackupServices& services);

// The text the page shows after a stop.
std::string backupStoppedReport(const BackupResult& result);

// The text the page shows when something could not be backed up: a first line with the
// total and the folder, then one line per failure (at most reportedFailureLines, and a line
// with how many more). Empty when everything was backed up.
std::string backupFailureReport(const BackupResult& result, const std::string& tdxDirectory);

}  // namespace borvant::backup
