#include "backup/unfinished_work.h"

#include <sstream>

#include "backup/backup_record.h"
#include "backup/restore_record.h"
#include "platform/file_bytes.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/path_text.h"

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

void cleanUpRestore(const WorkNote& note, std::vector<std::string>& lines) {
    platform::removeStaleTemporaries(note.archive);  // a record being rewritten
    // Ended after its last step: nothing to put right.
    if (auto record = readRestoreRecord(note.archive); record && record->state == RestoreRecord::State::finished)
        return;
    std::vector<std::string> putBack;
    for (const auto& rel : note.items) {
        std::string dst = joinPath({note.folder, rel});
        platform::removeStaleTemporaries(parentPath(dst));  // the staged copy of the item
        std::string arc = joinPath({note.archive, rel});
        // Moved into the archive, the new one not yet in: the old one goes back.
        if (!platform::anythingAt(dst) && platform::anythingAt(arc) &&
            platform::moveWithoutReplacing(arc, dst))
            putBack.push_back(rel);
    }
    markRestoreRecordInterrupted(note.archive);
    std::string line = "上次的恢复没有完成（被中断）：" + note.folder +
                       "。未复制完的临时内容已清理，每一项要么是原来的，要么是恢复后的。";
    if (!putBack.empty()) {
        line += "已放回原来的：";
        for (std::size_t i = 0; i < putBack.size(); ++i) line += (i ? "、" : "") + putBack[i];
        line += "。";
    }
    lines.push_back(line);
}

}  // namespace

std::string defaultWorkNotePath() {
    std::string log = logFilePath();
    if (log.empty()) return {};
    return joinPath({parentPath(log), "unfinished-work.txt"});
}

std::string workNoteText(const WorkNote& note) {
    std::string text = note.kind == WorkNote::Kind::backup ? "backup\n" : "restore\n";
    text += escapedRecordField(note.folder) + "\n" + escapedRecordField(note.archive) + "\n";
    for (const auto& item : note.items) text += escapedRecordField(item) + "\n";
    return text;
}

bool parseWorkNote(const std::string& text, WorkNote& note) {
    std::istringstream lines(text);
    std::string kind, folder, archive;
    if (!std::getline(lines, kind) || !std::getline(lines, folder) || !std::getline(lines, archive))
        return false;
    if (kind != "backup" && kind != "restore") return false;
    note.kind = kind == "backup" ? WorkNote::Kind::backup : WorkNote::Kind::restore;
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
        else cleanUpRestore(note, lines);
    }
    clearWorkNote(notePath);
    return lines;
}

}  // namespace borvant::backup
