#include "backup/backup.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>

#include "backup/backup_record.h"
#include "backup/copy.h"
#include "backup/item_path.h"
#include "backup/item_workers.h"
#include "backup/unfinished_work.h"
#include "base/local_time.h"
#include "base/log.h"
#include "base/path_text.h"
#include "platform/files/file_bytes.h"
#include "platform/files/files.h"
#include "tdx/installation.h"

namespace borvant::backup {

BackupServices systemBackupServices(const std::string& toolFolder) {
    BackupServices services;
    services.toolFolder = toolFolder;
    services.tdxPath = [toolFolder] { return tdx::GetTdxPath(toolFolder); };
    services.localNow = localTimeNow;
    services.log = [](const std::string& line) { logLine(line); };
    return services;
}

std::string GetDefaultBackupPath(const Result<std::string>& documentsFolder) {
    return documentsFolder ? documentsFolder.value() : std::string();
}

// For Tdx on 5 March at 14:07 this gives Tdx_0305-1407; tm_mon counts from 0, hence the added 1.
// Year and seconds are left out, so two backups in the same minute share a folder.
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

// The files and bytes the items will bring, counted from the folder listings and shown as
// they grow, so that the progress moves from the first second.
void measureItems(const std::string& toolDir, const std::vector<std::string>& items,
                  const CopyOptions& options, CopyProgress& progress) {
    std::uint64_t files = 0, bytes = 0;
    auto counted = [&] { progress.countedSoFar(files, bytes); };
    for (const auto& item : items) {
        if (!staysInside(backupPlaceOf(item))) continue;
        std::string source = sourceOf(toolDir, item);
        auto info = platform::lookUp(source);
        if (!info) continue;
        if (!info.value().isFolder) {
            ++files;
            bytes += info.value().size;
        } else if (!isBackupFolder(source)) {
            measureFolder(source, options, files, bytes, counted);
        }
        counted();
    }
    progress.countingDone();
}

// The record's relative path of a file written into the backup folder.
std::string recordPathOf(const std::string& folder, const std::string& written) {
    std::string rel = written;
    if (written.size() > folder.size() && written.starts_with(folder)) rel = written.substr(folder.size() + 1);
    for (char& c : rel)
        if (c == '\\') c = '/';
    return rel;
}

BackupRecord recordOf(const std::string& folder, const std::vector<CopiedEntry>& copied,
                      const std::vector<CopyFailure>& failures, const std::string& tdxDirectory,
                      bool finished) {
    BackupRecord record;
    record.state = finished ? BackupRecord::State::finished : BackupRecord::State::unfinished;
    for (const auto& entry : copied)
        record.files.push_back({recordPathOf(folder, entry.destination), entry.content.size,
                                entry.content.sha256});
    for (const auto& failure : failures)
        record.failures.push_back({recordPathOf(tdxDirectory, failure.path), failure.reason});
    return record;
}

// Adds the files of an earlier backup into the same folder that this one did not write again
// and that still lie there as recorded.
void keepEarlierFiles(const std::string& folder, const std::vector<RecordedFile>& earlierFiles,
                      BackupRecord& record) {
    std::set<std::string> written;
    for (const auto& file : record.files) written.insert(file.path);
    for (const auto& file : earlierFiles) {
        if (written.contains(file.path)) continue;
        auto there = platform::lookUp(joinPath({folder, file.path}));
        if (there && !there.value().isFolder && there.value().size == file.size) record.files.push_back(file);
    }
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
    // The note comes before the folder, so that the next start finds whatever a kill leaves.
    (void)noteWork(services.workNote, {WorkNote::Kind::backup, folder, {}, {}});
    if (auto made = platform::makeFolders(folder, 0755); !made) {
        clearWorkNote(services.workNote);
        return wrap("创建备份文件夹失败: ", made.error());
    }
    // A backup of the same minute made this folder: what it copied and this one does not copy
    // again stays in the folder, so it stays in the record too.
    const std::optional<BackupRecord> earlier = readBackupRecord(folder);
    // The mark goes in first, saying "unfinished": a later backup leaves this folder out, and
    // a restore from it is warned, until the record of the finished backup replaces it.
    if (auto marked = writeBackupRecord(folder, BackupRecord{}); !marked) {
        clearWorkNote(services.workNote);
        return wrap("创建备份文件夹失败: ", marked.error());
    }

    BackupResult result{folder, {}, false};
    std::vector<CopiedEntry> copied;
    CopyProgress progress(services.progress);
    CopyOptions options;
    options.leaveOutBackups = true;  // this backup and every earlier one
    options.stop = services.stop;
    if (services.progress) options.progress = &progress;

    if (options.progress) measureItems(toolDir, items, options, progress);

    // Each item on its own: what it copied, what failed and its log lines are merged in item
    // order afterwards, so the record and the report read as if they had gone one by one.
    struct ItemOutcome {
        std::vector<CopiedEntry> copied;
        std::vector<CopyFailure> failures;
        std::vector<std::string> log;
    };
    std::vector<ItemOutcome> outcomes(items.size());
    forEachItem(items.size(), [&](std::size_t i) {
        const std::string& item = items[i];
        ItemOutcome& out = outcomes[i];
        if (stopRequested(options)) return;
        CopyOptions own = options;
        own.failures = &out.failures;
        own.copied = &out.copied;
        std::string source = sourceOf(toolDir, item);
        auto found = platform::lookUp(source);
        if (!found) {
            out.log.push_back("跳过备份 " + item + ": " + found.error());
            // Something that is there but cannot be read (no access, a broken link) is a
            // failure; an item this Tdx simply lacks is not.
            if (platform::anythingAt(source)) out.failures.push_back({source, found.error()});
            return;
        }
        // An item that would land on the backup folder itself or outside it is refused.
        std::string place = backupPlaceOf(item);
        if (!staysInside(place)) {
            out.log.push_back("跳过备份 " + item + ": 该项不在通达信目录之内");
            return;
        }
        std::string destination = joinPath({folder, place});
        if (auto made = platform::makeFolders(parentPath(destination), 0755); !made) {
            out.log.push_back("无法为上级目录创建父级文件夹 " + destination + ": " + made.error());
            out.failures.push_back({source, made.error()});
            return;
        }
        if (found.value().isFolder) {
            if (isBackupFolder(source)) return;
            (void)copyDir(source, destination, own);
            if (!out.failures.empty())
                out.log.push_back("文件夹备份失败 " + source + ": " + out.failures.front().reason);
        } else if (auto file = copyFile(source, destination, own); !file && !stopRequested(options)) {
            out.log.push_back("备份文件失败 " + source + ": " + file.error());
            out.failures.push_back({source, file.error()});
        }
    });
    for (auto& out : outcomes) {
        for (const auto& line : out.log) logLine(services, line);
        result.failures.insert(result.failures.end(), out.failures.begin(), out.failures.end());
        copied.insert(copied.end(), std::make_move_iterator(out.copied.begin()),
                      std::make_move_iterator(out.copied.end()));
    }
    if (options.progress) progress.finish();
    result.stopped = stopRequested(options);

    // The record is written last: only a backup that got this far says "完成".
    std::string tdxDirectory = parentPath(toolDir);
    auto record = recordOf(folder, copied, result.failures, tdxDirectory, !result.stopped);
    if (earlier) keepEarlierFiles(folder, earlier->files, record);
    if (auto written = writeBackupRecord(folder, record); !written)
        return wrap("备份记录写入失败，备份不完整: ", written.error());
    clearWorkNote(services.workNote);
    return result;
}

std::string backupStoppedReport(const BackupResult& result) {
    return "备份已停止：" + result.folder + " 是一个未完成的备份，已复制的文件都是完整的，"
           "记录中标为“未完成”；恢复它时会先提示。";
}

std::string backupFailureReport(const BackupResult& result, const std::string& tdxDirectory) {
    if (result.failures.empty()) return {};
    std::string report = "备份未完成：有 " + std::to_string(result.failures.size()) +
                         " 个文件或文件夹未能备份，其余内容已保存到: " + result.folder;
    // The separator at the end keeps D:\Tdx from matching a path under D:\Tdx2; paths elsewhere
    // are shown whole.
    std::string prefix = joinPath({tdxDirectory, "x"});
    prefix.pop_back();  // the directory with its separator
    for (std::size_t i = 0; i < result.failures.size() && i < reportedFailureLines; ++i) {
        std::string path = result.failures[i].path;
        if (path.starts_with(prefix)) path.erase(0, prefix.size());
        report += "\n未能备份 " + path + "：" + result.failures[i].reason;
    }
    // Three failures beyond the limit give one closing line that says 3, while the count in the
    // heading covers them all.
    if (result.failures.size() > reportedFailureLines)
        report += "\n……另有 " + std::to_string(result.failures.size() - reportedFailureLines) +
                  " 项未列出";
    return report;
}

}  // namespace borvant::backup
