#include "backup/undo_restore.h"

#include <map>

#include "backup/backup_record.h"
#include "backup/item_path.h"
#include "backup/restore_record.h"
#include "backup/unfinished_work.h"
#include "base/path_text.h"
#include "base/text.h"
#include "platform/files/files.h"

namespace borvant::backup {
namespace {

using FileList = std::map<std::string, std::pair<std::uint64_t, std::string>>;

// The files now at an item's place, in the record's form ("/" separators, from the target).
void currentFiles(const std::string& path, const std::string& form, FileList& files) {
    auto info = platform::lookUp(path);
    if (!info) return;
    if (!info.value().isFolder) {
        auto content = platform::hashFileContent(path);
        files[form] = content ? std::make_pair(content.value().size, content.value().sha256)
                              : std::make_pair(std::uint64_t(0), std::string("unreadable"));
        return;
    }
    auto entries = platform::listFolder(path);
    if (!entries) return;
    for (const auto& entry : entries.value())
        currentFiles(joinPath({path, entry.name}), form + "/" + entry.name, files);
}

bool unchangedSinceRestore(const std::string& target, const RestoredItem& item) {
    FileList now, then;
    currentFiles(joinPath({target, item.rel}), recordFormOf(item.rel), now);
    for (const auto& file : item.files) then[file.path] = {file.size, file.sha256};
    return now == then;
}

// Removes the folders left empty below the folder (its items went back); true when it holds
// nothing else, but for a file of the given name.
bool removeEmptyFolders(const std::string& folder, const std::string& kept = {}) {
    auto entries = platform::listFolder(folder);
    if (!entries) return false;
    bool empty = true;
    for (const auto& entry : entries.value()) {
        std::string path = joinPath({folder, entry.name});
        if (entry.isFolder && removeEmptyFolders(path)) (void)platform::removeTree(path);
        else if (entry.isFolder || entry.name != kept) empty = false;
    }
    return empty;
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : "、") + name;
    return text;
}

}  // namespace

std::string lastRestoreArchive(const std::string& target) {
    auto entries = platform::listFolder(target);
    if (!entries) return {};
    std::string last;
    // Archive names sort by time: "_存档.251014-1507" < "_存档.251014-1507-2" < "_存档.251014-1508".
    for (const auto& entry : entries.value()) {
        if (!entry.isFolder || !entry.name.starts_with("_存档.")) continue;
        std::string archive = joinPath({target, entry.name});
        if (readRestoreRecord(archive)) last = archive;
    }
    return last;
}

Result<std::string> UndoLastRestore(const std::string& targetText, const std::string& workNote) {
    std::string target = trimPathSpace(targetText);
    if (target.empty()) return fail("请先选择要撤销恢复的目标位置");
    target = cleanPath(target);
    std::string archive = lastRestoreArchive(target);
    if (archive.empty()) return fail("目标位置没有可以撤销的恢复（没有找到带恢复记录的存档）");
    auto record = readRestoreRecord(archive);
    if (!record) return fail("无法读取恢复记录: " + archive);
    if (record->state == RestoreRecord::State::undone) return fail("上次恢复已经撤销过了: " + archive);
    if (record->state != RestoreRecord::State::finished)
        return fail("上次恢复没有完成（被中断或正在进行），不能一步撤销；被替换的原内容在 " + archive);

    // Everything is checked before anything moves. Each item is joined to the target and the
    // archive and then moved or removed: a record edited to name a place outside the target,
    // or the target itself, undoes nothing.
    for (const auto& item : record->items)
        if (!isRecordedPlaceInside(item.rel))
            return fail("无法撤销上次恢复：恢复记录里的项目“" + item.rel +
                        "”不在目标位置之内。没有改动任何文件；原来的内容仍在 " + archive);
    std::vector<std::string> changed, missing;
    for (const auto& item : record->items) {
        if (!unchangedSinceRestore(target, item)) changed.push_back(item.rel);
        if (item.replaced && !platform::anythingAt(joinPath({archive, item.rel}))) missing.push_back(item.rel);
    }
    if (!changed.empty())
        return fail("无法撤销上次恢复：以下项目在恢复之后被改动过：" + joinedNames(changed) +
                    "。没有改动任何文件；原来的内容仍在 " + archive);
    if (!missing.empty())
        return fail("无法撤销上次恢复：存档里缺少 " + joinedNames(missing) + "。没有改动任何文件。");

    // Two renames per item: a kill between them leaves the place empty, and the next start puts
    // the archived version there.
    std::vector<std::string> rels;
    for (const auto& item : record->items) rels.push_back(item.rel);
    (void)noteWork(workNote, {WorkNote::Kind::undo, target, archive, rels});

    std::vector<std::string> report = {"撤销上次恢复: " + archive};
    bool allBack = true;
    for (auto it = record->items.rbegin(); it != record->items.rend(); ++it) {
        std::string dst = joinPath({target, it->rel});
        std::string aside = platform::temporaryBeside(dst);
        if (auto moved = platform::moveWithoutReplacing(dst, aside); !moved) {
            report.push_back("撤销失败 " + it->rel + "：" + moved.error());
            allBack = false;
            continue;
        }
        if (it->replaced) {
            if (auto back = platform::moveWithoutReplacing(joinPath({archive, it->rel}), dst); !back) {
                (void)platform::moveWithoutReplacing(aside, dst);
                report.push_back("撤销失败 " + it->rel + "：" + back.error());
                allBack = false;
                continue;
            }
        }
        (void)platform::removeTree(aside);
        report.push_back(it->replaced ? "已放回 " + it->rel + " 恢复前的内容"
                                      : "已删除 " + it->rel + "（恢复前没有这一项）");
    }
    if (allBack) {
        // Nothing of the restore is left: the target is as before it, archive folder and all.
        // An archive that holds anything else keeps its record, marked as undone.
        if (removeEmptyFolders(archive, restoreRecordName)) {
            (void)platform::removeTree(archive);
        } else {
            record->state = RestoreRecord::State::undone;
            (void)writeRestoreRecord(archive, *record);
        }
        report.push_back("撤销完成，共 " + std::to_string(record->items.size()) + " 项，目标已回到恢复之前的样子。");
    } else {
        report.push_back("撤销没有全部完成，见上面的行；存档 " + archive + " 保留。");
    }
    clearWorkNote(workNote);
    std::string text;
    for (const auto& line : report) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace borvant::backup
