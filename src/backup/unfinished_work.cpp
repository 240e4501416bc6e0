#include "backup/unfinished_work.h"

#include <sstream>

#include "backup/backup_record.h"
#include "backup/item_path.h"
#include "backup/restore_record.h"
#include "base/log.h"
#include "base/path_text.h"
#include "platform/files/file_bytes.h"
#include "platform/files/files.h"

namespace borvant::backup {
namespace {

// Every folder below (and with) the given one, for the temporaries a backup left anywhere.
void removeStaleTemporariesBelow(const std::string& folder) {
    platform::removeStaleTemporaries(folder);
    auto entries = platform::listFolder(folder);
    if (!entries) return;
    for (const auto& entry : entries.value())
        if (entry.isFolder) removeStaleTemporariesBelow(joinPath({folder, entry.name}));
}

void cleanUpBackup(const WorkNote& note, std::vector<std::string>& lines) {
    if (!platform::anythingAt(note.folder)) return;
    removeStaleTemporariesBelow(note.folder);
    auto record = readBackupRecord(note.folder);
    if (record && record->state == BackupRecord::State::finished) return;
    if (!record) {
        // Ended before its mark was in place: nothing was copied yet, and the folder goes.
        if (auto entries = platform::listFolder(note.folder); entries && entries.value().empty())
            (void)platform::removeTree(note.folder);
        return;
    }
    lines.push_back("上次的备份没有完成（被中断）：" + note.folder +
                    "。未写完的临时文件已清理；这个备份不完整，恢复时会提示。");
}

// The note's items joined to the target and the archive, then moved: a note edited by hand
// that names a place outside the target (or the target itself) moves nothing at all.
bool itemsStayInside(const WorkNote& note, const std::string& work, std::vector<std::string>& lines) {
    for (const auto& rel : note.items) {
        if (isRecordedPlaceInside(rel)) continue;
        lines.push_back("上次的" + work + "没有完成（被中断）：" + note.folder + "。记录里的项目“" + rel +
                        "”不在目标位置之内，没有移动任何文件；原来的内容仍在 " + note.archive);
        return false;
    }
    return true;
}

// Every item whose place in the target is empty gets the archive's version back; the items
// that got it. A temporary beside the place (a staged copy, or an item moved aside) goes.
std::vector<std::string> putBackMissingItems(const WorkNote& note) {
    std::vector<std::string> putBack;
    for (const auto& rel : note.items) {
        std::string dst = joinPath({note.folder, rel});
        platform::removeStaleTemporaries(parentPath(dst));
        std::string arc = joinPath({note.archive, rel});
        if (!platform::anythingAt(dst) && platform::anythingAt(arc) &&
            platform::moveWithoutReplacing(arc, dst))
            putBack.push_back(rel);
    }
    return putBack;
}

std::string putBackText(const std::vector<std::string>& putBack) {
    if (putBack.empty()) return {};
    std::string text = "已放回原来的：";
    for (std::size_t i = 0; i < putBack.size(); ++i) text += (i ? "、" : "") + putBack[i];
    return text + "。";
}

void cleanUpRestore(const WorkNote& note, std::vector<std::string>& lines) {
    platform::removeStaleTemporaries(note.archive);  // a record being rewritten
    // Ended after its last step: nothing to put right.
    if (auto record = readRestoreRecord(note.archive); record && record->state == RestoreRecord::State::finished)
        return;
    if (!itemsStayInside(note, "恢复", lines)) return;
    // Moved into the archive, the new one not yet in: the old one goes back.
    auto putBack = putBackMissingItems(note);
    markRestoreRecordInterrupted(note.archive);
    lines.push_back("上次的恢复没有完成（被中断）：" + note.folder +
                    "。未复制完的临时内容已清理，每一项要么是原来的，要么是恢复后的。" + putBackText(putBack));
}

// Moved aside, the archived one not yet moved back: the archived one goes back.
void cleanUpUndo(const WorkNote& note, std::vector<std::string>& lines) {
    // Ended after its last step (the archive gone, or its record marked undone).
    auto record = readRestoreRecord(note.archive);
    if (!record || record->state == RestoreRecord::State::undone) return;
    if (!itemsStayInside(note, "撤销恢复", lines)) return;
    auto putBack = putBackMissingItems(note);
    std::string line = "上次的撤销恢复没有完成（被中断）：" + note.folder + "。" + putBackText(putBack) +
                       "其余项目保持中断时的样子；存档 " + note.archive + " 保留。";
    lines.push_back(line);
}

}  // namespace

std::string defaultWorkNotePath() {
    std::string log = logFilePath();
    if (log.empty()) return {};
    return joinPath({parentPath(log), "unfinished-work.txt"});
}

std::string workNoteText(const WorkNote& note) {
    std::string text = note.kind == WorkNote::Kind::backup    ? "backup\n"
                       : note.kind == WorkNote::Kind::restore ? "restore\n"
                                                              : "undo\n";
    text += escapedRecordField(note.folder) + "\n" + escapedRecordField(note.archive) + "\n";
    for (const auto& item : note.items) text += escapedRecordField(item) + "\n";
    return text;
}

bool parseWorkNote(const std::string& text, WorkNote& note) {
    std::istringstream lines(text);
    std::string kind, folder, archive;
    if (!std::getline(lines, kind) || !std::getline(lines, folder) || !std::getline(lines, archive))
        return false;
    if (kind == "backup") note.kind = WorkNote::Kind::backup;
    else if (kind == "restore") note.kind = WorkNote::Kind::restore;
    else if (kind == "undo") note.kind = WorkNote::Kind::undo;
    else return false;
    note.folder = unescapedRecordField(folder);
    note.archive = unescapedRecordField(archive);
    note.items.clear();
    for (std::string item; std::getline(lines, item);)
        if (!item.empty()) note.items.push_back(unescapedRecordField(item));
    return !note.folder.empty();
}

Result<void> noteWork(const std::string& notePath, const WorkNote& note) {
    if (notePath.empty()) return {};
    if (auto made = platform::makeFolders(parentPath(notePath), 0700); !made) return made;
    return platform::replaceFileBytes(notePath, workNoteText(note));
}

void clearWorkNote(const std::string& notePath) {
    if (!notePath.empty()) (void)platform::removeTree(notePath);
}

std::vector<std::string> cleanUpUnfinishedWork(const std::string& notePath) {
    std::vector<std::string> lines;
    if (notePath.empty()) return lines;
    auto text = platform::readFileBytes(notePath);
    if (!text) return lines;
    WorkNote note;
    if (parseWorkNote(text.value(), note)) {
        if (note.kind == WorkNote::Kind::backup) cleanUpBackup(note, lines);
        else if (note.kind == WorkNote::Kind::restore) cleanUpRestore(note, lines);
        else cleanUpUndo(note, lines);
    }
    clearWorkNote(notePath);
    return lines;
}

}  // namespace borvant::backup
