#pragma once
// The restore: chosen items copied from a backup folder (or another Tdx) into a target Tdx
// directory. An item that already exists in the target is first copied into an archive
// folder inside the target, then replaced, so its previous version is never lost.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "backup/progress.h"
#include "platform/result.h"

namespace borvant::backup {

inline constexpr const char* targetWithoutTdxText =
    "恢复失败：<br />所选的目标文件夹里没有找到通达信主程序！<br />请选择通达信软件安装目录，"
    "<br />不要选备份文件夹也不要选T0002目录。";
inline constexpr const char* notATdxDirectoryText = "目标目录不是有效的通达信目录";

struct RestoreServices {
    std::function<std::tm()> localNow;
    CopyProgress::Report progress;  // may be empty
    // The post-restore set-up of the target; adds its lines to the report.
    std::function<void(const std::string& target, std::vector<std::string>& report)> setUp;
};

// The parent of the Tdx data path, or empty when the tool is not inside a Tdx.
std::string GetDefaultRestoreTargetPath(const Result<std::string>& tdxPath);

// True when the folder lists a non-folder entry named TdxW.exe in any letter case.
bool containsTdxExecutable(const std::string& folder);

// A Tdx directory: TdxW.exe in any letter case and a folder named exactly T0002.
Result<void> validateRestoreTargetDir(const std::string& folder);

// The same folder, compared as absolute paths without regard to letter case; links are not
// resolved.
bool isSameRestorePath(const std::string& a, const std::string& b);

// The page's check before it asks for confirmation: empty when nothing is wrong, else a
// message for the common dialog (with "<br />" line breaks). With the items, it also warns
// of an item whose place in the target holds the source or lies inside it.
std::string ValidateRestorePaths(const std::string& source, const std::string& target,
                                 const std::vector<std::string>& items = {});

// True when the path is the folder or lies below it, by path text (letter case ignored) or
// because one of its parents is that very folder on disk (reached through a link).
bool liesWithin(const std::string& path, const std::string& folder);

// The items (normalised) whose place in the target holds the source or lies inside it:
// archiving and removing such an item before its copy would delete the source itself.
std::vector<std::string> itemsOverlappingSource(const std::string& source,
                                                const std::string& target,
                                                const std::vector<std::string>& items);

// "_存档.YYMMDD-hhmm".
std::string archiveFolderName(const std::tm& when);

// Validates, archives and restores; returns the report, one line per item. A restore whose
// source lies inside (or holds) one of the chosen target items is refused before anything is
// touched.
Result<std::string> PerformRestore(const std::string& source, const std::string& target,
                                   const std::vector<std::string>& items,
                                   const RestoreServices& services);

}  // namespace borvant::backup
