#include "backup/backup.h"

#include <cstdio>

#include "backup/copy.h"
#include "backup/item_path.h"
#include "platform/file_bytes.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace borvant::backup {

std::string GetDefaultBackupPath(const Result<std::string>& documentsFolder) {
    return documentsFolder ? documentsFolder.value() : std::string();
}

std::string backupFolderName(const std::string& tdxName, const std::tm& when) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%02d%02d-%02d%02d", when.tm_mon + 1, when.tm_mday,
                  when.tm_hour, when.tm_min);
    return tdxName + "_" + stamp;
}

namespace {

void logLine(const BackupServices& services, const std::string& line) {
    if (services.log) services.log(line);
}

std::string sourceOf(const std::string& toolDir, const std::string& item) {
    return joinPath({toolDir, withForwardSlashes(item)});
}

// The files and bytes the items will bring, for the progress figures.
void measureItems(const std::string& toolDir, const std::vector<std::string>& items,
                  const CopyOptions& options, CopyProgress& progress) {
    for (const auto& item : items) {
        if (!staysInside(backupPlaceOf(item))) continue;
        std::uint64_t files = 0, bytes = 0;
        measureCopy(sourceOf(toolDir, item), options, files, bytes);
        progress.addTotal(files, bytes);
    }
}

// Marks a new backup folder as one, so that no later backup copies it. An existing mark (a
// second backup in the same minute) is fine.
Result<void> markBackupFolder(const std::string& folder) {
    std::string mark = joinPath({folder, backupMarkName});
    if (platform::anythingAt(mark)) return {};
    auto written = platform::writeNewFile(mark, backupMarkText);
    if (!written && !platform::anythingAt(mark)) return written;
    return {};
}

}  // namespace

Result<BackupResult> PerformBackup(const std::string& backupPath,
                                   const std::vector<std::string>& items,
                                   const BackupServices& services) {
    if (backupPath.empty()) return fail(noBackupPathText);
    if (auto tdx = services.tdxPath(); !tdx) return tdx.failure();

    const std::string& toolDir = services.toolFolder;
    std::string tdxName = baseName(parentPath(toolDir));
    std::string folder = joinPath({backupPath, backupFolderName(tdxName, services.localNow())});
    if (auto made = platform::makeFolders(folder, 0755); !made)
        return wrap("创建备份文件夹失败: ", made.error());
    if (auto marked = markBackupFolder(folder); !marked)
        return wrap("创建备份文件夹失败: ", marked.error());

    BackupResult result{folder, {}};
    CopyProgress progress(services.progress);
    CopyOptions options;
    options.leaveOutBackups = true;  // this backup and every earlier one
    options.failures = &result.failures;
    if (services.progress) options.progress = &progress;

    if (options.progress) measureItems(toolDir, items, options, progress);

    for (const auto& item : items) {
        std::string source = sourceOf(toolDir, item);
        auto found = platform::lookUp(source);
        if (!found) {
            logLine(services, "跳过备份 " + item + ": " + found.error());
            // Something that is there but cannot be read (no access, a broken link) is a
            // failure; an item this Tdx simply lacks is not.
            if (platform::anythingAt(source)) result.failures.push_back({source, found.error()});
            continue;
        }
        // An item that would land on the backup folder itself or outside it is refused.
        std::string place = backupPlaceOf(item);
        if (!staysInside(place)) {
            logLine(services, "跳过备份 " + item + ": 该项不在通达信目录之内");
            continue;
        }
        std::string destination = joinPath({folder, place});
        if (auto made = platform::makeFolders(parentPath(destination), 0755); !made) {
            logLine(services, "无法为上级目录创建父级文件夹 " + destination + ": " + made.error());
            result.failures.push_back({source, made.error()});
            continue;
        }
        if (found.value().isFolder) {
            if (isBackupFolder(source)) continue;
            std::size_t before = result.failures.size();
            (void)copyDir(source, destination, options);
            if (result.failures.size() > before)
                logLine(services, "文件夹备份失败 " + source + ": " + result.failures[before].reason);
        } else if (auto copied = copyFile(source, destination, options); !copied) {
            logLine(services, "备份文件失败 " + source + ": " + copied.error());
            result.failures.push_back({source, copied.error()});
        }
    }
    if (options.progress) progress.finish();
    return result;
}

std::string backupFailureReport(const BackupResult& result, const std::string& tdxDirectory) {
    if (result.failures.empty()) return {};
    std::string report = "备份未完成：有 " + std::to_string(result.failures.size()) +
                         " 个文件或文件夹未能备份，其余内容已保存到: " + result.folder;
    std::string prefix = joinPath({tdxDirectory, "x"});
    prefix.pop_back();  // the directory with its separator
    for (std::size_t i = 0; i < result.failures.size() && i < reportedFailureLines; ++i) {
        std::string path = result.failures[i].path;
        if (path.starts_with(prefix)) path.erase(0, prefix.size());
        report += "\n未能备份 " + path + "：" + result.failures[i].reason;
    }
    if (result.failures.size() > reportedFailureLines)
        report += "\n……另有 " + std::to_string(result.failures.size() - reportedFailureLines) +
                  " 项未列出";
    return report;
}

}  // namespace borvant::backup
