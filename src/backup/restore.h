#pragma once
// The restore: chosen items copied from a backup folder (or another Tdx) into a target Tdx
// directory. An item that already exists in the target is first copied into an archive
// folder inside the target, then replaced, so its previous version is never lost.
#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/progress.h"
#include "base/result.h"
#include "tdx/installation.h"

namespace borvant::backup {

inline constexpr const char* targetWithoutTdxText =
    "恢复失败：<br />所选的目标文件夹里没有找到通达信主程序！<br />请选择通达信软件安装目录，"
    "<br />不要选备份文件夹也不要选T0002目录。";
inline constexpr const char* notATdxDirectoryText = "目标目录不是有效的通达信目录";

struct RestoreServices {
    std::function<std::tm()> localNow;
    CopyProgress::Report progress;  // may be empty
    std::string workNote;                     // the note of unfinished work; may be empty
    const std::atomic<bool>* stop = nullptr;  // set by 停止; may be empty
    std::string toolFolder;                   // the running tool's folder, never replaced
    bool unfinishedConfirmed = false;         // the user confirmed restoring an unfinished backup
    // The post-restore set-up of the target; adds its lines to the report.
    std::function<void(const std::string& target, std::vector<std::string>& report)> setUp;
};

// The real services for a tool in toolFolder. The post-restore set-up needs tdx/'s display-scaling
// services, which the composition root (app/system_services) makes once, so it sets it; the progress, the note, the
// stop flag and the confirmation belong to one restore and are set by its caller.
RestoreServices systemRestoreServices(const std::string& toolFolder);

// The parent of the Tdx data path, or empty when the tool is not inside a Tdx.
std::string GetDefaultRestoreTargetPath(const Result<std::string>& tdxPath);

// True when the folder lists a non-folder entry named TdxW.exe in any letter case.
bool containsTdxExecutable(const std::string& folder);

// A Tdx directory (tdx::TdxEntries::isTdxDirectory), each lack with its own text.
Result<void> validateRestoreTargetDir(const std::string& folder);

// The page's question before a restore into a running Tdx (or the undo of one); nothing when
// the target's Tdx does not run (tdx::Installation::tdxRunsFromDirectory).
std::optional<std::string> restoreTdxRunningQuestion(const std::string& target,
                                                     const tdx::ProcessListServices& processes);

// The same folder, compared as absolute paths without regard to letter case; links are not
// resolved.
bool isSameRestorePath(const std::string& a, const std::string& b);

// The page's check before it asks for confirmation: empty when nothing is wrong, else a
// message for the common dialog (with "<br />" line breaks). With the items, it also refuses
// an item whose source and target overlap.
std::string ValidateRestorePaths(const std::string& source, const std::string& target,
                                 const std::vector<std::string>& items = {});

// What the confirmation says before anything moves (with "<br />" line breaks), empty when
// nothing: that the source is an unfinished backup (confirming is then the consent the
// restore needs), and that the target's tool folder is the running tool's own (skipped).
std::string restoreWarnings(const std::string& source, const std::string& target,
                            const std::vector<std::string>& items, const std::string& toolFolder);

// True when the path is the folder or lies below it, by path text (letter case ignored) or
// because one of its parents is that very folder on disk (reached through a link).
bool liesWithin(const std::string& path, const std::string& folder);

// An item whose source and place in the target overlap, and why that cannot be restored.
struct Overlap {
    std::string rel;     // normalised
    std::string reason;  // the true consequence, for the user
};

// The items whose source lies inside their place in the target (replacing it would move the
// source itself into the archive) or whose place in the target lies inside their source (the
// copy would meet its own output). A target inside the source folder is fine.
std::vector<Overlap> itemsOverlappingSource(const std::string& source, const std::string& target,
                                            const std::vector<std::string>& items);

// True when the path is the running tool's own folder (by path text or on disk).
bool isRunningToolFolder(const std::string& path, const std::string& toolFolder);

inline constexpr const char* runningToolSkipText = "这是正在运行的 Borvant 工具自己的文件夹，不替换";

// "_存档.YYMMDD-hhmm".
std::string archiveFolderName(const std::tm& when);

// Validates, checks the source against its backup record (sizes first, then the hash of each
// file as it is copied), stages every item beside its place in the target under a temporary
// name and only then replaces: the old item is renamed into the archive, the staged one into
// its place. A mismatch with the record names the files and changes nothing; so does an
// unfinished backup that the user has not confirmed. Returns the report, one line per item.
// A restore whose source overlaps one of the chosen target items is refused before anything
// is touched.
Result<std::string> PerformRestore(const std::string& source, const std::string& target,
                                   const std::vector<std::string>& items,
                                   const RestoreServices& services);

}  // namespace borvant::backup
