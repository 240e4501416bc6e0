#include "backup/restore.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "backup/backup_record.h"
#include "backup/copy.h"
#include "backup/item_path.h"
#include "backup/item_workers.h"
#include "backup/restore_record.h"
#include "backup/unfinished_work.h"
#include "base/case_folding.h"
#include "base/local_time.h"
#include "base/page_text.h"
#include "base/path_text.h"
#include "base/text.h"
#include "platform/files/files.h"

namespace borvant::backup {

RestoreServices systemRestoreServices(const std::string& toolFolder) {
    RestoreServices services;
    services.localNow = localTimeNow;
    services.toolFolder = toolFolder;
    return services;
}

std::string GetDefaultRestoreTargetPath(const Result<std::string>& tdxPath) {
    if (!tdxPath) return {};
    return parentPath(tdxPath.value());
}

bool containsTdxExecutable(const std::string& folder) {
    auto entries = tdx::Installation(folder).entries();
    return entries && entries.value().executable;
}

Result<void> validateRestoreTargetDir(const std::string& folder) {
    auto entries = tdx::Installation(folder).entries();
    if (!entries || !entries.value().executable) return fail(targetWithoutTdxText);
    if (!entries.value().dataFolder) return fail(notATdxDirectoryText);
    return {};
}

std::optional<std::string> restoreTdxRunningQuestion(const std::string& target,
                                                     const tdx::ProcessListServices& processes) {
    std::string folder = trimPathSpace(target);
    if (folder.empty()) return std::nullopt;
    tdx::Installation installation(cleanPath(folder));
    if (!installation.tdxRunsFromDirectory(processes)) return std::nullopt;
    return "目标位置的通达信正在运行：<br />" + escapedForPage(installation.executable()) +
           "<br />在运行中的通达信下替换文件可能失败，或被它退出时写回的内容覆盖。"
           "<br />请先关闭该通达信，再点“确定”继续恢复；点“取消”则不恢复。";
}

bool isSameRestorePath(const std::string& a, const std::string& b) {
    auto absoluteA = platform::absolutePath(a);
    auto absoluteB = platform::absolutePath(b);
    if (!absoluteA || !absoluteB) return equalFold(cleanPath(a), cleanPath(b));
    return equalFold(absoluteA.value(), absoluteB.value());
}

namespace {

// The path text or one of its parents is the folder, by text (letter case ignored) or by
// what it is on disk.
bool underByParents(const std::string& inner, const std::string& outer,
                    const Result<platform::PathInfo>& outerInfo) {
    for (std::string p = inner;;) {
        if (equalFold(p, outer)) return true;
        if (outerInfo) {
            auto info = platform::lookUp(p);
            if (info && info.value().volume == outerInfo.value().volume &&
                info.value().index == outerInfo.value().index)
                return true;
        }
        std::string parent = parentPath(p);
        if (parent == p || parent.empty()) return false;
        p = parent;
    }
}

}  // namespace

bool liesWithin(const std::string& path, const std::string& folder) {
    auto inner = platform::absolutePath(path);
    auto outer = platform::absolutePath(folder);
    if (!inner || !outer) return false;
    auto outerInfo = platform::lookUp(outer.value());
    if (underByParents(inner.value(), outer.value(), outerInfo)) return true;
    // A path through a link lies where the link leads.
    auto resolved = platform::resolvedPath(inner.value());
    return resolved && underByParents(resolved.value(), outer.value(), outerInfo);
}

std::vector<Overlap> itemsOverlappingSource(const std::string& source, const std::string& target,
                                            const std::vector<std::string>& items) {
    std::vector<Overlap> overlapping;
    for (const auto& item : items) {
        std::string rel = normalizeRestorePath(item);
        if (rel.empty() || !staysInside(rel)) continue;
        std::string src = joinPath({source, rel}), dst = joinPath({target, rel});
        if (liesWithin(src, dst))
            overlapping.push_back({rel, "数据来源就在目标的这一项之内，替换它会把数据来源本身移进存档"});
        else if (liesWithin(dst, src))
            overlapping.push_back({rel, "目标的这一项位于数据来源的同一项之内，复制会遇到自己的输出"});
    }
    return overlapping;
}

bool isRunningToolFolder(const std::string& path, const std::string& toolFolder) {
    if (toolFolder.empty()) return false;
    std::string clean = cleanPath(path);
    auto a = platform::absolutePath(clean), b = platform::absolutePath(toolFolder);
    if (a && b && equalFold(a.value(), b.value())) return true;
    auto infoA = platform::lookUp(clean), infoB = platform::lookUp(toolFolder);
    return infoA && infoB && infoA.value().volume == infoB.value().volume &&
           infoA.value().index == infoB.value().index;
}

std::string ValidateRestorePaths(const std::string& source, const std::string& target,
                                 const std::vector<std::string>& items) {
    std::string from = trimPathSpace(source), to = trimPathSpace(target);
    if (from.empty() || to.empty()) return {};
    from = cleanPath(from);
    to = cleanPath(to);
    auto entries = platform::listFolder(from);
    if (!entries || entries.value().empty()) return "数据来源位置没有数据，请重新选择！";
    if (isSameRestorePath(from, to)) return "数据源和目标位置相同，请修正位置！";
    if (!containsTdxExecutable(to)) return targetWithoutTdxText;
    if (auto overlapping = itemsOverlappingSource(from, to, items); !overlapping.empty()) {
        std::string text = "数据来源与目标里的以下项目重叠，不能恢复：";
        for (const auto& o : overlapping)
            text += "<br />" + escapedForPage(o.rel) + "：" + o.reason;
        return text + "<br />请把备份移到别处，或不选这些项目。";
    }
    return {};
}

std::string restoreWarnings(const std::string& source, const std::string& target,
                            const std::vector<std::string>& items, const std::string& toolFolder) {
    std::string from = trimPathSpace(source), to = trimPathSpace(target);
    std::vector<std::string> warnings;
    if (!from.empty()) {
        auto record = readBackupRecord(cleanPath(from));
        if (record && record->state == BackupRecord::State::unfinished)
            warnings.push_back(std::string(unfinishedBackupText) + "仍要从它恢复吗？");
    }
    if (!to.empty()) {
        for (const auto& item : items) {
            std::string rel = normalizeRestorePath(item);
            if (!rel.empty() && staysInside(rel) && isRunningToolFolder(joinPath({cleanPath(to), rel}), toolFolder))
                warnings.push_back("目标里的 " + escapedForPage(rel) +
                                   " 是正在运行的 Borvant 工具自己的文件夹，恢复时会跳过这一项，其余项目照常恢复。");
        }
    }
    std::string text;
    for (const auto& w : warnings) text += (text.empty() ? "" : "<br />") + w;
    return text;
}

std::string archiveFolderName(const std::tm& when) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d-%02d%02d", when.tm_year % 100,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min);
    return std::string("_存档.") + stamp;
}

namespace {

// A new archive folder of its own: a second restore in the same minute gets "-2", "-3"…
// so that the first restore's archive is never written over.
Result<std::string> makeArchiveFolder(const std::string& target, const std::tm& when) {
    std::string base = joinPath({target, archiveFolderName(when)});
    for (int n = 1; n < 1000; ++n) {
        std::string folder = n == 1 ? base : base + "-" + std::to_string(n);
        auto made = platform::makeNewFolder(folder);
        if (!made) return wrap("创建目标存档目录失败: ", made.error());
        if (made.value()) return folder;
    }
    return fail("创建目标存档目录失败: 同一分钟内的存档目录过多");
}

Result<void> copyEither(const std::string& from, const std::string& to, bool isFolder,
                        const CopyOptions& options) {
    return isFolder ? copyDir(from, to, options) : copyFile(from, to, options);
}


bool belongsTo(const std::string& recordPath, const std::string& itemForm) {
    return recordPath == itemForm ||
           (recordPath.size() > itemForm.size() && recordPath.starts_with(itemForm) &&
            recordPath[itemForm.size()] == '/');
}

// One item copied beside its place in the target, waiting to replace it.
struct StagedItem {
    std::size_t position;  // in the items, for the report's order
    std::string rel, dst, stage;
    std::vector<RecordedFile> files;  // relative to the target, as in a backup record
};

// The staged files in the form of a backup record's entries.
std::vector<RecordedFile> stagedFiles(const std::string& rel, const std::string& stage,
                                      const std::vector<CopiedEntry>& copied) {
    std::string form = recordFormOf(rel);
    std::vector<RecordedFile> files;
    for (const auto& entry : copied) {
        std::string inner = entry.destination.substr(std::min(entry.destination.size(), stage.size()));
        for (char& c : inner)
            if (c == '\\') c = '/';
        files.push_back({form + inner, entry.content.size, entry.content.sha256});
    }
    return files;
}

constexpr std::size_t listedMismatches = 20;

// The record's files of the chosen items that the source lacks or holds with another size:
// found from the listing before anything is copied.
std::vector<std::string> sizeMismatches(const std::string& source, const std::vector<std::string>& rels,
                                        const BackupRecord& record) {
    std::vector<std::string> lines;
    for (const auto& rel : rels) {
        std::string form = recordFormOf(rel);
        for (const auto& file : record.files) {
            if (!belongsTo(file.path, form)) continue;
            auto info = platform::lookUp(joinPath({source, file.path}));
            if (!info || info.value().isFolder)
                lines.push_back(file.path + "：备份记录中有，数据来源里没有");
            else if (info.value().size != file.size)
                lines.push_back(file.path + "：大小不符（记录 " + std::to_string(file.size) + " 字节，现在 " +
                                std::to_string(info.value().size) + " 字节）");
        }
    }
    return lines;
}

// The staged content against the record: the hashes computed while copying.
std::vector<std::string> contentMismatches(const std::vector<StagedItem>& staged,
                                           const BackupRecord& record) {
    std::vector<std::string> lines;
    for (const auto& item : staged) {
        std::string form = recordFormOf(item.rel);
        std::map<std::string, const RecordedFile*> recorded;
        for (const auto& file : record.files)
            if (belongsTo(file.path, form)) recorded[file.path] = &file;
        for (const auto& file : item.files) {
            auto found = recorded.find(file.path);
            if (found == recorded.end()) {
                lines.push_back(file.path + "：备份记录中没有这个文件");
                continue;
            }
            if (found->second->size != file.size || found->second->sha256 != file.sha256)
                lines.push_back(file.path + "：内容与备份记录不符（SHA-256 不同）");
            recorded.erase(found);
        }
        for (const auto& [path, file] : recorded) lines.push_back(path + "：备份记录中有，数据来源里没有");
    }
    return lines;
}

Error mismatchError(const std::vector<std::string>& lines) {
    std::string text = "数据来源与它的备份记录不符，恢复已取消，没有改动任何文件：";
    for (std::size_t i = 0; i < lines.size() && i < listedMismatches; ++i) text += "\n" + lines[i];
    if (lines.size() > listedMismatches)
        text += "\n……另有 " + std::to_string(lines.size() - listedMismatches) + " 处不符未列出";
    return fail(text);
}

void removeStages(const std::vector<StagedItem>& staged, std::size_t from = 0) {
    for (std::size_t i = from; i < staged.size(); ++i) (void)platform::removeTree(staged[i].stage);
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text.push_back('\n');
        text += lines[i];
    }
    return text;
}

// Moves the old item into the archive and the staged one into its place. Either both moves
// happen or the item is left as it was.
Result<bool> replaceWithStaged(const StagedItem& item, const std::string& archive) {
    bool replaced = platform::anythingAt(item.dst);
    std::string arc = joinPath({archive, item.rel});
    if (replaced) {
        if (!platform::makeFolders(parentPath(arc), 0755)) return fail("无法创建存档目录");
        if (auto moved = platform::moveWithoutReplacing(item.dst, arc); !moved)
            return fail("存档失败 " + moved.error());
    }
    if (auto moved = platform::moveWithoutReplacing(item.stage, item.dst); !moved) {
        if (replaced) (void)platform::moveWithoutReplacing(arc, item.dst);
        return fail(moved.error());
    }
    return replaced;
}

}  // namespace

Result<std::string> PerformRestore(const std::string& sourceText, const std::string& targetText,
                                   const std::vector<std::string>& items,
                                   const RestoreServices& services) {
    std::string source = trimPathSpace(sourceText), target = trimPathSpace(targetText);
    if (source.empty()) return fail("请先选择恢复来源目录");
    if (target.empty()) return fail("请先选择要导入的目标版本通达信");
    source = cleanPath(source);
    target = cleanPath(target);
    if (items.empty()) return fail("请至少选择一个恢复内容");
    auto sourceInfo = platform::lookUp(source);
    if (!sourceInfo || !sourceInfo.value().isFolder) return fail("恢复来源目录无效");
    if (auto valid = validateRestoreTargetDir(target); !valid) return valid.failure();
    if (isSameRestorePath(source, target)) return fail("恢复来源目录与目标目录不能相同");
    if (auto overlapping = itemsOverlappingSource(source, target, items); !overlapping.empty()) {
        std::string refusal;
        for (const auto& o : overlapping) refusal += "拒绝恢复 " + o.rel + "：" + o.reason + "\n";
        return fail(refusal + "恢复已取消，没有改动任何文件。请把备份移到别处，或不选上述项目。");
    }
    // A backup folder says whether it is whole; another Tdx has no record and is taken as it is.
    auto record = readBackupRecord(source);
    bool checked = record && record->state == BackupRecord::State::finished;
    if (record && record->state == BackupRecord::State::unfinished && !services.unfinishedConfirmed)
        return fail(std::string(unfinishedBackupText) + "恢复已取消，没有改动任何文件。");

    std::vector<std::string> rels;
    for (const auto& item : items) rels.push_back(normalizeRestorePath(item));
    if (checked) {
        std::vector<std::string> wanted;
        for (const auto& rel : rels)
            if (!rel.empty() && staysInside(rel)) wanted.push_back(rel);
        if (auto mismatches = sizeMismatches(source, wanted, *record); !mismatches.empty())
            return mismatchError(mismatches);
    }

    auto archive = makeArchiveFolder(target, services.localNow());
    if (!archive) return archive.failure();
    std::vector<std::string> noted;
    for (const auto& rel : rels)
        if (!rel.empty() && staysInside(rel)) noted.push_back(rel);
    (void)noteWork(services.workNote, {WorkNote::Kind::restore, target, archive.value(), noted});

    CopyProgress progress(services.progress);
    CopyOptions options;
    options.stop = services.stop;
    if (services.progress) {
        options.progress = &progress;
        std::uint64_t files = 0, bytes = 0;
        for (const auto& rel : noted) {
            measureCopy(joinPath({source, rel}), {}, files, bytes);
            progress.countedSoFar(files, bytes);
        }
        progress.countingDone();
    }

    // Every item is first copied beside its place, hashed as it goes; a few items at once.
    std::vector<std::string> itemLines(rels.size());
    std::vector<std::optional<StagedItem>> stagedAt(rels.size());
    forEachItem(rels.size(), [&](std::size_t i) {
        const std::string& rel = rels[i];
        if (rel.empty() || stopRequested(options)) return;
        // An item naming the target itself or a place above it would archive and remove the
        // whole Tdx directory.
        if (!staysInside(rel)) {
            itemLines[i] = "跳过 " + rel + "：路径不在通达信目录之内";
            return;
        }
        std::string src = joinPath({source, rel});
        auto srcInfo = platform::lookUp(src);
        if (!srcInfo) {
            itemLines[i] = "跳过 " + rel + "：来源不存在";
            return;
        }
        std::string dst = joinPath({target, rel});
        if (isRunningToolFolder(dst, services.toolFolder)) {
            itemLines[i] = "跳过 " + rel + "：" + runningToolSkipText;
            return;
        }
        if (!platform::makeFolders(parentPath(dst), 0755)) {
            itemLines[i] = "跳过 " + rel + "：无法创建目标目录";
            return;
        }
        platform::removeStaleTemporaries(parentPath(dst));
        StagedItem item{i, rel, dst, platform::temporaryBeside(dst), {}};
        std::vector<CopiedEntry> copied;
        CopyOptions own = options;
        own.copied = &copied;
        if (auto copiedIn = copyEither(src, item.stage, srcInfo.value().isFolder, own); !copiedIn) {
            (void)platform::removeTree(item.stage);
            if (!stopRequested(options)) itemLines[i] = "恢复失败 " + rel + "：" + copiedIn.error();
            return;
        }
        item.files = stagedFiles(rel, item.stage, copied);
        stagedAt[i] = std::move(item);
    });
    std::vector<StagedItem> staged;
    for (auto& item : stagedAt)
        if (item) staged.push_back(std::move(*item));
    if (options.progress) progress.finish();

    if (checked) {
        if (auto mismatches = contentMismatches(staged, *record); !mismatches.empty()) {
            removeStages(staged);
            (void)platform::removeTree(archive.value());
            clearWorkNote(services.workNote);
            return mismatchError(mismatches);
        }
    }

    // Then each item is replaced whole, by two renames inside the target.
    RestoreRecord undo{RestoreRecord::State::running, source, {}};
    (void)writeRestoreRecord(archive.value(), undo);
    int restored = 0;
    for (std::size_t k = 0; k < staged.size(); ++k) {
        const StagedItem& item = staged[k];
        if (stopRequested(options)) {
            removeStages(staged, k);
            break;
        }
        auto replaced = replaceWithStaged(item, archive.value());
        if (!replaced) {
            (void)platform::removeTree(item.stage);
            bool notMoved = replaced.error().starts_with("存档失败") || replaced.error() == "无法创建存档目录";
            itemLines[item.position] = (notMoved ? "跳过 " : "恢复失败 ") + item.rel + "：" + replaced.error();
            continue;
        }
        undo.items.push_back({item.rel, replaced.value(), item.files});
        (void)writeRestoreRecord(archive.value(), undo);
        itemLines[item.position] = "已恢复 " + item.rel;
        ++restored;
    }
    bool stopped = stopRequested(options);
    undo.state = RestoreRecord::State::finished;
    (void)writeRestoreRecord(archive.value(), undo);
    clearWorkNote(services.workNote);

    std::vector<std::string> report = {"恢复来源: " + source, "恢复目标: " + target,
                                       "目标存档: " + archive.value()};
    for (std::size_t i = 0; i < rels.size(); ++i) {
        if (!itemLines[i].empty()) report.push_back(itemLines[i]);
        else if (stopped && !rels[i].empty()) report.push_back("未恢复 " + rels[i] + "：已停止，保持原样");
    }
    if (stopped) report.push_back("恢复已停止：已恢复的项目保留，其余项目保持原样。");
    if (restored == 0) {
        report.push_back("没有成功恢复任何内容。");
    } else {
        report.push_back("恢复完成，共处理 " + std::to_string(restored) + " 项。");
        if (containsTdxExecutable(target) && services.setUp) services.setUp(target, report);
    }
    return joinedLines(report);
}

}  // namespace borvant::backup
